#pragma once
#include "TessaloomCore/Ontology/AssignmentPatch.hpp"
#include "TessaloomCore/Ontology/Staged/ActivityJudging.hpp"
#include "TessaloomCore/Ontology/Staged/JudgeState.hpp"
#include "TessaloomCore/Ontology/Staged/PipelineGraph.hpp"
#include "TessaloomCore/Ontology/Staged/StagePrompts.hpp"

#include <map>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaloom {

class LLMClient;
class PipelineRunner;
struct LLMResult;

// How a batch of activity rows is judged. Two paths lead to an assignment
// patch:
// - the separate path the running application uses: `decideSeparately`
//   decides every row (an open task, new work, off-task or nothing) by one
//   model call or by the judgement service row by row, then
//   `organizeDecisions` names the new tasks and has the work described;
// - the staged path of a batcher without a separate judge: `run` takes the
//   rows through classify, assign and describe as a small state graph, each
//   stage retried once for the rows it left out.
// `patch` turns the final state of either into the patch. Every model or
// service call is recorded in the state's `calls`; failures are
// PipelineError with those calls. Calls block; `stop` abandons them.
namespace StagedPipeline {

inline constexpr int maxAttempts = 2;

// Stage id → Korean title: "classify" "① 업무 여부", "assign" "② 업무 대입",
// "describe" "③ 클래스 부여".
const std::map<std::string, std::string>& titles();
// The title of a stage, or the id itself when it has none.
std::string title(const std::string& stageId);

// The staged judge's graph: classify → assign → describe with retry edges.
PipelineGraph graph();

struct Outcome {
    AssignmentPatch patch;
    std::vector<StageCall> calls;
};

// One batch through the staged graph; throws PipelineError (or the
// runner's own error).
Outcome run(const JudgeInput& input, LLMClient& llm, PipelineRunner& runner, std::stop_token stop = {});

// The stages. Each makes one forced call (assign: one per group of rows),
// records it, and throws PipelineError::stageFailed when the call fails.
JudgeState classify(JudgeState state, LLMClient& llm, std::stop_token stop = {});
JudgeState assign(JudgeState state, LLMClient& llm, std::stop_token stop = {});
JudgeState describe(JudgeState state, LLMClient& llm, std::stop_token stop = {});

// The assigned work rows grouped by task, in order of first use.
std::vector<StagePrompt::Group> taskGroups(const JudgeState& state);

// The assignment patch of a final state. Pure; cannot fail.
AssignmentPatch patch(const JudgeState& state);

// Decides every row of the input with the separate judge. The returned state
// keeps only the rows that were decided. Throws LLMError::backend for an
// unavailable judge, PipelineError otherwise.
JudgeState decideSeparately(const JudgeInput& input, const ActivityJudging& judging, std::stop_token stop = {});

// Groups and names the rows decided as new work, then describes the work of
// every assigned row. Throws PipelineError.
JudgeState organizeDecisions(JudgeState state, LLMClient& llm, std::stop_token stop = {});

// Call records: a success record from the client's result, or a failure
// record with the client's configured model.
StageCall successRecord(std::string stage, const std::string& system, const std::string& user,
                        const LLMResult& result);
StageCall failureRecord(std::string stage, const std::string& system, const std::string& user,
                        const LLMClient& llm);

}  // namespace StagedPipeline

}  // namespace tessaloom
