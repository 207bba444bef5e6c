#pragma once
#include "TessaloomCore/Ontology/Staged/PipelineGraph.hpp"

#include <any>
#include <map>
#include <stop_token>
#include <string>

namespace tessaloom {

// What executes a pipeline graph: graph, initial state and client in, final
// state out. Holds nothing beyond one call.
class PipelineRunner {
public:
    virtual ~PipelineRunner() = default;
    virtual JudgeState run(const PipelineGraph& graph, JudgeState state, LLMClient& llm, std::stop_token stop = {}) = 0;
};

// Runs a pipeline graph on the state-graph workflow runner, the judge state
// carried under the one key "judge".
class FlowGraphRunner : public PipelineRunner {
public:
    struct Carrier {
        std::map<std::string, std::any> data;
    };

    JudgeState run(const PipelineGraph& graph, JudgeState state, LLMClient& llm, std::stop_token stop = {}) override;
};

}  // namespace tessaloom
