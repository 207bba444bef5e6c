#include "TessaloomCore/Ontology/Staged/FlowGraphRunner.hpp"

#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Ontology/Staged/StateGraph.hpp"

namespace tessaloom {

namespace {

constexpr const char* kJudgeKey = "judge";

const JudgeState& judgeOf(const FlowGraphRunner::Carrier& carrier) {
    auto it = carrier.data.find(kJudgeKey);
    if (it == carrier.data.end()) throw PipelineError::lostState();
    const auto* state = std::any_cast<JudgeState>(&it->second);
    if (!state) throw PipelineError::lostState();
    return *state;
}

}  // namespace

JudgeState FlowGraphRunner::run(const PipelineGraph& graph, JudgeState state, LLMClient& llm, std::stop_token stop) {
    using Graph = StateGraph<Carrier>;
    Graph workflow([](Graph::Values values) { return Carrier{std::move(values)}; });

    for (const auto& node : graph.nodes) {
        workflow.addNode(node.id, [&node, &llm, stop](const Carrier& carrier) -> Graph::Values {
            JudgeState next = node.run(judgeOf(carrier), llm, stop);
            return {{kJudgeKey, std::any(std::move(next))}};
        });
    }
    workflow.addEdgeFromStart(graph.entry);
    for (const auto& node : graph.nodes) {
        std::map<std::string, std::string> targets;
        for (const auto& edge : node.edges)
            targets[edge.label] = edge.target == PipelineGraph::end ? std::string(Graph::end) : edge.target;
        workflow.addConditionalEdge(
            node.id, [&node](const Carrier& carrier) { return node.route(judgeOf(carrier)); }, std::move(targets));
    }

    const auto compiled = workflow.compile();
    const Carrier final = compiled.invoke({{kJudgeKey, std::any(std::move(state))}});
    return judgeOf(final);
}

}  // namespace tessaloom
