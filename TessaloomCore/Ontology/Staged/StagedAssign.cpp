// The assign stage of the staged judge and the merge of each answer into the
// state.
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Ontology/Staged/StageSchemas.hpp"
#include "TessaloomCore/Ontology/Staged/StagedPipeline.hpp"
#include "TessaloomCore/Ontology/Staged/ZulAssign.hpp"

#include <set>

namespace tessaloom::StagedPipeline {

namespace {

bool hasDefinition(const AssignResult& assignment, const std::string& ref) {
    for (const auto& d : assignment.tasks)
        if (d.ref == ref) return true;
    return false;
}

AssignmentPatch::TaskDef existing(const std::string& id) {
    return AssignmentPatch::TaskDef{id, "existing", id, std::nullopt, std::nullopt, std::nullopt};
}

// One model call about `rows`. The references of new tasks get `prefix`, so
// that the calls of one batch never share one; every reference a row ends
// up with has a definition in the state.
void ask(const std::vector<ActivityRow>& rows, const std::vector<TaskDigest>& openTasks, const std::string& prefix,
         JudgeState& state, LLMClient& llm, std::stop_token stop) {
    const std::string& system = StagePrompt::assignSystem();
    const std::string user =
        StagePrompt::assign(rows, openTasks, state.input.cards, state.input.now, state.input.timeZone);
    LLMResult result;
    try {
        result = llm.callFunction(system, user, StageTool::assign(), stop);
    } catch (...) {
        state.calls.push_back(failureRecord("assign", system, user, llm));
        throw PipelineError::stageFailed(title("assign"), std::current_exception(), state.calls);
    }
    const AssignResult answer = StageDecode::assign(result.arguments, state.input.lastRow());

    std::set<std::string> newRefs;
    for (const auto& d : answer.tasks) newRefs.insert(d.ref);
    std::set<std::string> openIds;
    for (const auto& t : openTasks) openIds.insert(t.id);
    // With a judgement service in play, an "existing" definition of an
    // offered task stands for that task itself.
    std::map<std::string, std::string> judgeMap;
    if (state.input.judge)
        for (const auto& d : answer.tasks)
            if (d.match == "existing" && d.id && openIds.contains(*d.id)) judgeMap[d.ref] = *d.id;

    const auto target = [&](const std::string& ref) -> std::string {
        if (ref == AssignmentPatch::offTask) return ref;
        if (openIds.contains(ref) && !newRefs.contains(ref)) return ref;
        if (auto it = judgeMap.find(ref); it != judgeMap.end()) return it->second;
        return prefix + ref;
    };

    std::set<int> sent;
    for (const auto& r : rows) sent.insert(r.row);
    std::set<std::string> usedTargets;
    for (const auto& [n, choice] : answer.rows) {
        if (!sent.contains(n)) continue;
        if (choice.task != AssignmentPatch::offTask && !newRefs.contains(choice.task) && !openIds.contains(choice.task))
            continue;  // names a task nobody defined: the row stays for the retry
        const std::string t = target(choice.task);
        state.assignment.rows[n] = TaskChoice{t, choice.reason};
        usedTargets.insert(t);
    }

    for (auto def : answer.tasks) {
        const std::string t = target(def.ref);
        if (!usedTargets.contains(t)) continue;
        const bool mapped = judgeMap.contains(def.ref);
        def.ref = t;
        if (mapped && hasDefinition(state.assignment, t)) continue;
        state.assignment.tasks.push_back(std::move(def));
    }

    for (const auto& t : usedTargets)
        if (!newRefs.contains(t) && openIds.contains(t) && !hasDefinition(state.assignment, t))
            state.assignment.tasks.push_back(existing(t));

    state.calls.push_back(successRecord("assign", system, user, result));
}

}  // namespace

JudgeState assign(JudgeState state, LLMClient& llm, std::stop_token stop) {
    const auto rows = state.unassigned();
    const int attempts = state.assignAttempts;
    std::vector<ActivityRow> judgeNew;
    std::vector<ActivityRow> remaining;

    if (attempts == 0 && state.input.judge && !state.input.openTasks.empty()) {
        const auto outcome = ZulAssign::decide(rows, state.input.openTasks, state.input.cards, state.input.now,
                                               state.input.timeZone, *state.input.judge, stop);
        if (outcome.call) state.calls.push_back(*outcome.call);
        for (const auto& row : rows) {
            auto it = outcome.decisions.find(row.row);
            if (it == outcome.decisions.end()) {
                remaining.push_back(row);
            } else if (it->second.pick.kind == ZulPick::Kind::task) {
                const std::string& id = it->second.pick.taskId;
                state.assignment.rows[row.row] = TaskChoice{id, ZulAssign::reason(it->second)};
                if (!hasDefinition(state.assignment, id)) state.assignment.tasks.push_back(existing(id));
            } else {
                judgeNew.push_back(row);
            }
        }
    } else {
        remaining = rows;
    }

    if (!judgeNew.empty()) ask(judgeNew, {}, "j-", state, llm, stop);
    if (!remaining.empty())
        ask(remaining, state.input.openTasks, attempts == 0 ? std::string() : "r" + std::to_string(attempts + 1) + "-",
            state, llm, stop);
    ++state.assignAttempts;
    return state;
}

}  // namespace tessaloom::StagedPipeline
