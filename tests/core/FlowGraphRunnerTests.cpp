#include "JudgeTestSupport.hpp"

#include "TessaloomCore/Ontology/Staged/FlowGraphRunner.hpp"
#include "TessaloomCore/Ontology/Staged/StateGraph.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

// A node that counts its runs in `classifyAttempts` and routes by a rule.
PipelineGraph::Node counter(std::string id, std::function<std::string(const JudgeState&)> route,
                            std::vector<PipelineGraph::Edge> edges) {
    return PipelineGraph::Node{id, id,
                               [](JudgeState s, LLMClient&, std::stop_token) {
                                   ++s.classifyAttempts;
                                   return s;
                               },
                               std::move(route), std::move(edges)};
}

JudgeState fresh() { return JudgeState(JudgeInput{}); }

}  // namespace

TEST(FlowGraphRunner, followsRoutesUntilTheEnd) {
    ScriptedLLM llm;
    FlowGraphRunner runner;
    PipelineGraph once{"a", {counter("a", [](const JudgeState&) { return "done"; }, {{"done", "end"}})}};
    EXPECT_EQ(runner.run(once, fresh(), llm).classifyAttempts, 1);

    PipelineGraph loop{"a", {counter("a", [](const JudgeState& s) { return s.classifyAttempts < 3 ? "again" : "done"; },
                                     {{"again", "a"}, {"done", "b"}}),
                             counter("b", [](const JudgeState&) { return "x"; }, {{"x", "a"}, {"x", "end"}})}};
    EXPECT_EQ(runner.run(loop, fresh(), llm).classifyAttempts, 4);  // the later of two equal labels wins
}

TEST(FlowGraphRunner, errorsReachTheCallerUnchanged) {
    ScriptedLLM llm;
    FlowGraphRunner runner;
    PipelineGraph throwing{"a", {PipelineGraph::Node{"a", "a",
                                                     [](JudgeState, LLMClient&, std::stop_token) -> JudgeState {
                                                         throw LLMError::backend("나쁨");
                                                     },
                                                     [](const JudgeState&) { return "x"; }, {{"x", "end"}}}}};
    EXPECT_THROW(runner.run(throwing, fresh(), llm), LLMError);

    PipelineGraph unknownLabel{"a", {counter("a", [](const JudgeState&) { return "nowhere"; }, {{"x", "end"}})}};
    EXPECT_THROW(runner.run(unknownLabel, fresh(), llm), StateGraphError);

    int runs = 0;
    PipelineGraph noEdges{"a", {PipelineGraph::Node{"a", "a",
                                                    [&runs](JudgeState s, LLMClient&, std::stop_token) {
                                                        ++runs;
                                                        return s;
                                                    },
                                                    [](const JudgeState&) { return "x"; }, {}}}};
    EXPECT_THROW(runner.run(noEdges, fresh(), llm), StateGraphError);
    EXPECT_EQ(runs, 0);

    PipelineGraph danglingEdge{"a", {counter("a", [](const JudgeState&) { return "x"; }, {{"x", "missing"}})}};
    EXPECT_THROW(runner.run(danglingEdge, fresh(), llm), StateGraphError);
}

TEST(StateGraph, untouchedKeysStayAndBadGraphsAreRefused) {
    using Graph = StateGraph<FlowGraphRunner::Carrier>;
    Graph g([](Graph::Values v) { return FlowGraphRunner::Carrier{std::move(v)}; });
    g.addNode("a", [](const FlowGraphRunner::Carrier&) { return Graph::Values{{"other", std::any(1)}}; });
    g.addEdgeFromStart("a");
    g.addConditionalEdge("a", [](const FlowGraphRunner::Carrier&) { return std::string("x"); }, {{"x", std::string(Graph::end)}});
    const auto final = g.compile().invoke({{"judge", std::any(42)}});
    EXPECT_EQ(std::any_cast<int>(final.data.at("other")), 1);
    EXPECT_EQ(std::any_cast<int>(final.data.at("judge")), 42);  // keys a node leaves alone stay

    EXPECT_THROW(g.addNode("a", {}), StateGraphError);
    EXPECT_THROW(g.addNode(std::string(Graph::end), {}), StateGraphError);
    EXPECT_THROW(g.addConditionalEdge("b", {}, {}), StateGraphError);
}
