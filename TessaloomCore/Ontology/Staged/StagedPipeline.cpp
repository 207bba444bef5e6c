#include "TessaloomCore/Ontology/Staged/StagedPipeline.hpp"

#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Ontology/Staged/FlowGraphRunner.hpp"
#include "TessaloomCore/Ontology/Staged/StageSchemas.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <set>

namespace tessaloom {

std::string PipelineGraph::mermaid() const {
    std::string out = "flowchart TD\n    start([준비]) --> " + entry;
    for (const auto& n : nodes) out += "\n    " + n.id + "[\"" + n.title + "\"]";
    out += "\n    save([저장])";
    for (const auto& n : nodes)
        for (const auto& e : n.edges)
            out += "\n    " + n.id + " -->|" + e.label + "| " + (e.target == end ? std::string("save") : e.target);
    return out;
}

namespace StagedPipeline {

namespace {

std::vector<int> rowNumbers(const std::vector<ActivityRow>& rows) {
    std::vector<int> out;
    out.reserve(rows.size());
    for (const auto& r : rows) out.push_back(r.row);
    return out;
}

}  // namespace

const std::map<std::string, std::string>& titles() {
    static const std::map<std::string, std::string> map{
        {"classify", "① 업무 여부"}, {"assign", "② 업무 대입"}, {"describe", "③ 클래스 부여"}};
    return map;
}

std::string title(const std::string& stageId) {
    auto it = titles().find(stageId);
    return it == titles().end() ? stageId : it->second;
}

StageCall successRecord(std::string stage, const std::string& system, const std::string& user,
                        const LLMResult& result) {
    return StageCall{std::move(stage),
                     system,
                     user,
                     result.raw,
                     Text::isValidUTF8(result.arguments) ? result.arguments : std::string(),
                     result.model,
                     result.promptTokens,
                     result.completionTokens};
}

StageCall failureRecord(std::string stage, const std::string& system, const std::string& user,
                        const LLMClient& llm) {
    return StageCall{std::move(stage), system, user, {}, {}, llm.modelName(), 0, 0};
}

PipelineGraph graph() {
    PipelineGraph g;
    g.entry = "classify";
    g.nodes.push_back(PipelineGraph::Node{
        "classify", title("classify"),
        [](JudgeState s, LLMClient& llm, std::stop_token stop) { return classify(std::move(s), llm, stop); },
        [](const JudgeState& s) -> std::string {
            if (!s.unclassified().empty()) return s.classifyAttempts < maxAttempts ? "빠진 행" : "실패";
            return s.workRows().empty() ? "업무 행 없음" : "업무 행 있음";
        },
        {{"빠진 행", "classify"}, {"업무 행 있음", "assign"}, {"업무 행 없음", "end"}, {"실패", "end"}}});
    g.nodes.push_back(PipelineGraph::Node{
        "assign", title("assign"),
        [](JudgeState s, LLMClient& llm, std::stop_token stop) { return assign(std::move(s), llm, stop); },
        [](const JudgeState& s) -> std::string {
            if (!s.unassigned().empty()) return s.assignAttempts < maxAttempts ? "빠진 행" : "실패";
            return s.assignedRows().empty() ? "업무 없음" : "업무 있음";
        },
        {{"빠진 행", "assign"}, {"업무 있음", "describe"}, {"업무 없음", "end"}, {"실패", "end"}}});
    g.nodes.push_back(PipelineGraph::Node{
        "describe", title("describe"),
        [](JudgeState s, LLMClient& llm, std::stop_token stop) { return describe(std::move(s), llm, stop); },
        [](const JudgeState&) -> std::string { return "끝"; },
        {{"끝", "end"}}});
    return g;
}

Outcome run(const JudgeInput& input, LLMClient& llm, PipelineRunner& runner, std::stop_token stop) {
    const JudgeState final = runner.run(graph(), JudgeState(input), llm, stop);
    // The final state decides, not the route that ended the run.
    if (auto rows = final.unclassified(); !rows.empty())
        throw PipelineError::incomplete(title("classify"), rowNumbers(rows), final.calls);
    if (auto rows = final.unassigned(); !rows.empty())
        throw PipelineError::incomplete(title("assign"), rowNumbers(rows), final.calls);
    return Outcome{patch(final), final.calls};
}

JudgeState classify(JudgeState state, LLMClient& llm, std::stop_token stop) {
    const auto rows = state.unclassified();
    const std::string& system = StagePrompt::classifySystem();
    const std::string user = StagePrompt::classify(rows, state.input.openTasks, state.input.cards, state.input.now,
                                                   state.input.timeZone);
    LLMResult result;
    try {
        result = llm.callFunction(system, user, StageTool::classify(), stop);
    } catch (...) {
        state.calls.push_back(failureRecord("classify", system, user, llm));
        throw PipelineError::stageFailed(title("classify"), std::current_exception(), state.calls);
    }
    std::set<int> sent;
    for (const auto& r : rows) sent.insert(r.row);
    for (const auto& [n, verdict] : StageDecode::classify(result.arguments, state.input.lastRow()))
        if (sent.contains(n)) state.verdicts[n] = verdict;
    ++state.classifyAttempts;
    state.calls.push_back(successRecord("classify", system, user, result));
    return state;
}

std::vector<StagePrompt::Group> taskGroups(const JudgeState& state) {
    std::map<std::string, const TaskDigest*> open;
    for (const auto& t : state.input.openTasks) open.emplace(t.id, &t);

    std::vector<std::string> order;
    std::map<std::string, std::vector<ActivityRow>> rowsByRef;
    for (const auto& row : state.assignedRows()) {
        const std::string& ref = state.assignment.rows.at(row.row).task;
        auto [it, added] = rowsByRef.try_emplace(ref);
        if (added) order.push_back(ref);
        it->second.push_back(row);
    }

    std::vector<StagePrompt::Group> groups;
    for (const auto& ref : order) {
        const AssignmentPatch::TaskDef* def = nullptr;
        for (const auto& d : state.assignment.tasks)
            if (d.ref == ref) {
                def = &d;
                break;
            }
        const TaskDigest* task = nullptr;
        if (def && def->match == "existing" && def->id)
            if (auto it = open.find(*def->id); it != open.end()) task = it->second;

        StagePrompt::Group g;
        g.ref = ref;
        g.isNew = task == nullptr;
        g.title = task ? task->title : (def && def->title ? *def->title : ref);
        if (task && task->goal)
            g.goal = task->goal;
        else if (def)
            g.goal = def->goal;
        g.rows = rowsByRef[ref];
        if (task) g.topics = task->topics;
        groups.push_back(std::move(g));
    }
    return groups;
}

JudgeState describe(JudgeState state, LLMClient& llm, std::stop_token stop) {
    const std::string& system = StagePrompt::describeSystem();
    const std::string user = StagePrompt::describe(taskGroups(state), state.input.cards, state.input.now,
                                                   state.input.timeZone);
    LLMResult result;
    try {
        result = llm.callFunction(system, user, StageTool::describe(), stop);
    } catch (...) {
        state.calls.push_back(failureRecord("describe", system, user, llm));
        throw PipelineError::stageFailed(title("describe"), std::current_exception(), state.calls);
    }
    state.description = StageDecode::describe(result.arguments, state.input.lastRow());
    state.calls.push_back(successRecord("describe", system, user, result));
    return state;
}

AssignmentPatch patch(const JudgeState& state) {
    AssignmentPatch p;
    std::set<std::string> used;
    for (const auto& row : state.input.rows) {
        auto v = state.verdicts.find(row.row);
        if (v == state.verdicts.end()) continue;
        const std::string n = std::to_string(row.row);
        switch (v->second.kind) {
            case RowKind::off:
                p.rows.push_back({n, std::string(AssignmentPatch::offTask), false, v->second.reason});
                break;
            case RowKind::none: p.rows.push_back({n, std::nullopt, false, v->second.reason}); break;
            case RowKind::work: {
                auto c = state.assignment.rows.find(row.row);
                if (c == state.assignment.rows.end()) break;
                if (c->second.task == AssignmentPatch::offTask) {
                    p.rows.push_back({n, c->second.task, false, c->second.reason});
                } else {
                    std::optional<bool> resource;
                    if (auto r = state.description.resources.find(row.row); r != state.description.resources.end())
                        resource = r->second;
                    p.rows.push_back({n, c->second.task, resource, c->second.reason});
                }
                break;
            }
        }
    }
    for (const auto& ref : p.rows)
        if (ref.task) used.insert(*ref.task);
    for (auto def : state.assignment.tasks) {
        if (!used.contains(def.ref)) continue;
        if (!def.taskType)
            if (auto t = state.description.taskTypes.find(def.ref); t != state.description.taskTypes.end())
                def.taskType = t->second;
        p.tasks.push_back(std::move(def));
    }
    p.work = state.description.work;
    p.problems = state.description.problems;
    p.laterItems = state.description.laterItems;
    return p;
}

}  // namespace StagedPipeline

}  // namespace tessaloom
