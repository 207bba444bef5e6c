#pragma once
#include "TessaloomCore/Ontology/Staged/JudgeState.hpp"

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class LLMClient;

// A small graph of stages over a judge state: each node runs, then its route
// names the edge to follow. An edge to `end` finishes the run.
struct PipelineGraph {
    using Run = std::function<JudgeState(JudgeState, LLMClient&, std::stop_token)>;
    using Route = std::function<std::string(const JudgeState&)>;

    struct Edge {
        std::string label;
        std::string target;  // a node id or `end`
    };

    struct Node {
        std::string id;
        std::string title;
        Run run;
        Route route;
        std::vector<Edge> edges;
    };

    static constexpr std::string_view end = "end";

    std::string entry;
    std::vector<Node> nodes;

    // The graph as a flowchart text, for inspection.
    std::string mermaid() const;
};

}  // namespace tessaloom
