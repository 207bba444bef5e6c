// The separate judging path: every row decided by one model call or by the
// judgement service row by row, then the new work grouped, named and
// described.
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Ontology/OntologyPrompt.hpp"
#include "TessaloomCore/Ontology/Staged/StagedPipeline.hpp"
#include "TessaloomCore/Ontology/Staged/ZulAssign.hpp"
#include "TessaloomCore/LLM/ZulChoosing.hpp"
#include "TessaloomCore/Support/BoundedJSON.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <set>

namespace tessaloom::StagedPipeline {

namespace {

using nlohmann::json;

constexpr std::string_view kJudgeStage = "판단 모델";
constexpr std::string_view kNamingStage = "새 업무 이름 정리";
constexpr std::string_view kRowsHeader = "ROWS (row | time | dwell | app | type | title | uri)";
constexpr std::size_t kOptionsPerQuestion = 20;
constexpr std::size_t kMaxStateCharacters = 20000;
constexpr double kMinConfidence = 0.6;

constexpr std::string_view kChooseSystem =
    "Decide which goal each activity serves. Use the content and purpose, rather than the app name.\n"
    "Choose an existing task ID for the same goal, new for a distinct goal, off for distraction unrelated to work,\n"
    "or none if the record has too little content to establish a goal. Do not title or describe tasks.\n"
    "Reading, setup, references, and tool billing belong to the goal they help achieve.";

constexpr std::string_view kNameSystem =
    "All rows were already judged to be new work. Group rows that serve the same goal. Give each group a short "
    "Korean title and concrete goal. Include every row exactly once.";

const std::set<std::string, std::less<>>& reservedChoices() {
    static const std::set<std::string, std::less<>> choices{"new", "off", "none"};
    return choices;
}

struct Decision {
    int row = 0;
    std::string choice;
    std::string reason;
};

struct NewTask {
    std::vector<int> rows;
    std::string title;
    std::string goal;
};

JSONValue schema(JSONValue::Object itemProperties, JSONValue::Array required, const char* listKey) {
    using O = JSONValue::Object;
    using A = JSONValue::Array;
    return O{{"type", "object"},
             {"required", A{listKey}},
             {"properties",
              O{{listKey,
                 O{{"type", "array"},
                   {"items", O{{"type", "object"}, {"required", std::move(required)}, {"properties", std::move(itemProperties)}}}}}}}};
}

ToolSpec chooseTool() {
    using O = JSONValue::Object;
    return ToolSpec{"choose_activity", "Choose an existing goal, new, off, or none for each activity row.",
                    schema(O{{"row", O{{"type", "integer"}}}, {"choice", O{{"type", "string"}}}, {"reason", O{{"type", "string"}}}},
                           {"row", "choice", "reason"}, "rows")};
}

ToolSpec nameTool() {
    using O = JSONValue::Object;
    return ToolSpec{"name_new_tasks", "Group activities already judged to be new work and give each group a title and goal.",
                    schema(O{{"rows", O{{"type", "array"}, {"items", O{{"type", "integer"}}}}},
                             {"title", O{{"type", "string"}}},
                             {"goal", O{{"type", "string"}}}},
                           {"rows", "title", "goal"}, "tasks")};
}

// Strict reading: every key required with its type; anything else fails the
// whole answer.
struct StrictError {};

const json& required(const json& object, const char* key) {
    if (!object.is_object()) throw StrictError{};
    auto it = object.find(key);
    if (it == object.end()) throw StrictError{};
    return *it;
}

std::string requiredString(const json& object, const char* key) {
    const json& v = required(object, key);
    if (!v.is_string()) throw StrictError{};
    return v.get<std::string>();
}

int strictInt(const json& v) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            const auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) throw StrictError{};
            return static_cast<int>(u);
        }
        const auto i = v.get<std::int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max()) throw StrictError{};
        return static_cast<int>(i);
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (d != std::trunc(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
            throw StrictError{};
        return static_cast<int>(d);
    }
    throw StrictError{};
}

const json& requiredArray(const json& object, const char* key) {
    const json& v = required(object, key);
    if (!v.is_array()) throw StrictError{};
    return v;
}

std::vector<Decision> decodeDecisions(std::string_view arguments) {
    auto j = BoundedJSON::parse(arguments);
    if (j.is_discarded()) return {};
    try {
        std::vector<Decision> out;
        for (const auto& item : requiredArray(j, "rows"))
            out.push_back(Decision{strictInt(required(item, "row")), requiredString(item, "choice"),
                                   requiredString(item, "reason")});
        return out;
    } catch (const StrictError&) {
        return {};
    }
}

std::vector<NewTask> decodeNewTasks(std::string_view arguments) {
    auto j = BoundedJSON::parse(arguments);
    if (j.is_discarded()) return {};
    try {
        std::vector<NewTask> out;
        for (const auto& item : requiredArray(j, "tasks")) {
            NewTask t;
            for (const auto& n : requiredArray(item, "rows")) t.rows.push_back(strictInt(n));
            t.title = requiredString(item, "title");
            t.goal = requiredString(item, "goal");
            out.push_back(std::move(t));
        }
        return out;
    } catch (const StrictError&) {
        return {};
    }
}

void appendRowLines(std::vector<std::string>& lines, const std::vector<ActivityRow>& rows, const JudgeInput& input) {
    for (auto& l : OntologyPrompt::rowLines(rows, input.cards, input.timeZone, false)) lines.push_back(std::move(l));
}

// One forced call deciding every row.
void decideWithModel(JudgeState& state, LLMClient& llm, const std::set<std::string>& openIds,
                     std::map<int, Decision>& decisions, std::stop_token stop) {
    const JudgeInput& input = state.input;
    std::vector<std::string> lines{OntologyPrompt::nowLine(input.now, input.timeZone), "EXISTING GOALS"};
    for (const auto& t : input.openTasks) lines.push_back(t.id + ": " + ZulAssign::describe(t));
    lines.emplace_back(kRowsHeader);
    appendRowLines(lines, input.rows, input);
    const std::string system(kChooseSystem);
    const std::string user = Text::joined(lines);

    LLMResult result;
    try {
        result = llm.callFunction(system, user, chooseTool(), stop);
    } catch (...) {
        throw PipelineError::stageFailed(title("assign"), std::current_exception(),
                                         {failureRecord("assign", system, user, llm)});
    }
    state.calls = {successRecord("assign", system, user, result)};

    std::set<int> rowNumbers;
    for (const auto& r : input.rows) rowNumbers.insert(r.row);
    std::map<int, std::vector<Decision>> byRow;
    for (auto& d : decodeDecisions(result.arguments)) byRow[d.row].push_back(std::move(d));
    for (auto& [n, group] : byRow) {
        // A row answered twice stays undecided, even when the answers agree.
        if (!rowNumbers.contains(n) || group.size() != 1) continue;
        const Decision& d = group.front();
        if (openIds.contains(d.choice) || reservedChoices().contains(d.choice)) decisions[n] = d;
    }
}

// One multiple-choice question per row; the open tasks are offered 17 at a
// time beside the three reserved choices, and "new" on one page asks the
// next page before it counts.
// The service's failure, when a call failed; the rows before it keep their
// decisions.
std::exception_ptr decideWithService(JudgeState& state, ZulChoosing& judge, std::map<int, Decision>& decisions,
                                     std::stop_token stop) {
    const JudgeInput& input = state.input;
    const std::size_t perPage = kOptionsPerQuestion - reservedChoices().size();
    std::vector<std::vector<const TaskDigest*>> pages(1);
    for (const auto& t : input.openTasks) {
        if (pages.back().size() == perPage) pages.emplace_back();
        pages.back().push_back(&t);
    }

    std::exception_ptr failure;
    for (const auto& row : input.rows) {
        std::vector<std::string> lines{OntologyPrompt::nowLine(input.now, input.timeZone), std::string(kRowsHeader)};
        appendRowLines(lines, {row}, input);
        std::string state_ = Text::joined(lines);
        if (Text::graphemeCount(state_) > kMaxStateCharacters) state_ = Text::prefix(state_, kMaxStateCharacters);

        for (std::size_t page = 0; page < pages.size(); ++page) {
            ZulQuestion question{std::string(kChooseSystem),
                                 {{"new", "Work for a different goal than the listed goals."},
                                  {"off", "Distraction unrelated to work."},
                                  {"none", "Too little content to establish a goal."}}};
            for (const auto* t : pages[page]) question.options[t->id] = ZulAssign::describe(*t);

            std::map<std::string, ZulChoice> answers;
            try {
                answers = judge.choose(state_, {{"activity", question}}, stop);
            } catch (...) {
                failure = std::current_exception();  // the service is not asked again in this run
                break;
            }
            auto it = answers.find("activity");
            if (it == answers.end() || !(it->second.confidence >= kMinConfidence) ||
                !question.options.contains(it->second.choice))
                break;
            if (it->second.choice == "new" && page + 1 < pages.size()) continue;
            decisions[row.row] = Decision{row.row, it->second.choice, "Zul 판단"};
            break;
        }
        if (failure) break;
    }

    std::vector<std::string> argumentLines;
    for (const auto& [n, d] : decisions) argumentLines.push_back(std::to_string(n) + ": " + d.choice);
    std::string arguments = Text::joined(argumentLines);
    if (failure) arguments += "\n판단 모델 호출 실패";
    state.calls = {StageCall{"assign-zul", std::string(kChooseSystem), {}, {}, arguments, judge.modelName(), 0, 0}};
    return failure;
}

}  // namespace

JudgeState decideSeparately(const JudgeInput& input, const ActivityJudging& judging, std::stop_token stop) {
    JudgeState state(input);
    std::map<int, Decision> decisions;
    std::set<std::string> openIds;
    for (const auto& t : input.openTasks) openIds.insert(t.id);

    std::exception_ptr serviceFailure;
    switch (judging.kind) {
        case ActivityJudging::Kind::unavailable: throw LLMError::backend(judging.message);
        case ActivityJudging::Kind::gpt: decideWithModel(state, *judging.llm, openIds, decisions, stop); break;
        case ActivityJudging::Kind::zul:
            serviceFailure = decideWithService(state, *judging.judge, decisions, stop);
            break;
    }

    std::vector<ActivityRow> decided;
    for (const auto& row : input.rows) {
        auto it = decisions.find(row.row);
        if (it == decisions.end()) continue;
        const Decision& d = it->second;
        const RowKind kind = d.choice == "off" ? RowKind::off : d.choice == "none" ? RowKind::none : RowKind::work;
        state.verdicts[row.row] = RowVerdict{kind, d.reason};
        if (kind == RowKind::work && d.choice != "new") {
            state.assignment.rows[row.row] = TaskChoice{d.choice, d.reason};
            bool defined = false;
            for (const auto& def : state.assignment.tasks) defined = defined || def.ref == d.choice;
            if (!defined)
                state.assignment.tasks.push_back(
                    AssignmentPatch::TaskDef{d.choice, "existing", d.choice, std::nullopt, std::nullopt, std::nullopt});
        }
        decided.push_back(row);
    }
    // A service that failed before deciding anything is unavailable, which
    // says nothing about the rows.
    if (decided.empty() && serviceFailure)
        throw PipelineError::stageFailed(std::string(kJudgeStage), serviceFailure, state.calls);
    if (decided.empty()) {
        std::vector<int> all;
        for (const auto& r : input.rows) all.push_back(r.row);
        throw PipelineError::incomplete(std::string(kJudgeStage), std::move(all), state.calls);
    }
    state.input.rows = std::move(decided);
    return state;
}

JudgeState organizeDecisions(JudgeState state, LLMClient& llm, std::stop_token stop) {
    const auto newRows = state.unassigned();
    if (!newRows.empty()) {
        std::vector<std::string> lines{std::string(kRowsHeader)};
        appendRowLines(lines, newRows, state.input);
        const std::string system(kNameSystem);
        const std::string user = Text::joined(lines);
        LLMResult result;
        try {
            result = llm.callFunction(system, user, nameTool(), stop);
        } catch (...) {
            auto calls = state.calls;
            calls.push_back(failureRecord("describe", system, user, llm));
            throw PipelineError::stageFailed(title("describe"), std::current_exception(), std::move(calls));
        }
        state.calls.push_back(successRecord("describe-new", system, user, result));

        const auto tasks = decodeNewTasks(result.arguments);
        std::set<int> expected;
        std::vector<int> newNumbers;
        for (const auto& r : newRows) {
            expected.insert(r.row);
            newNumbers.push_back(r.row);
        }
        std::set<int> listed;
        std::size_t count = 0;
        bool wellFormed = true;
        for (const auto& t : tasks) {
            listed.insert(t.rows.begin(), t.rows.end());
            count += t.rows.size();
            if (t.rows.empty() || Text::trimmed(t.title).empty()) wellFormed = false;
        }
        if (!wellFormed || listed != expected || count != newRows.size())
            throw PipelineError::incomplete(std::string(kNamingStage), std::move(newNumbers), state.calls);

        for (std::size_t i = 0; i < tasks.size(); ++i) {
            const std::string ref = "new-" + std::to_string(i + 1);
            state.assignment.tasks.push_back(
                AssignmentPatch::TaskDef{ref, "new", std::nullopt, tasks[i].title, tasks[i].goal, std::nullopt});
            for (int n : tasks[i].rows) {
                auto v = state.verdicts.find(n);
                state.assignment.rows[n] = TaskChoice{ref, v == state.verdicts.end() ? std::string() : v->second.reason};
            }
        }
    }
    if (!state.assignedRows().empty()) return describe(std::move(state), llm, stop);
    return state;
}

}  // namespace tessaloom::StagedPipeline
