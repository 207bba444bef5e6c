#include "TessaloomCore/Ontology/Staged/ZulAssign.hpp"

#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Ontology/OntologyPrompt.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tessaloom::ZulAssign {

namespace {

constexpr std::string_view kQuestionId = "task";
constexpr std::string_view kNewLabel = "new";
constexpr std::string_view kNewText =
    "None of the other options: a different goal (another course, project or deliverable, errand or routine) that "
    "is not listed.";
constexpr std::string_view kInstructions =
    "Which goal does the user's activity row serve? Each option is one of the user's current goals, given as its "
    "title and what it is for.\n"
    "Judge by what the row's content is used for, not by the app or site. Sub-steps belong to the goal they serve: "
    "reading documentation for it, checking or managing the account, subscription or billing of a tool used for it, "
    "installing a tool for it, looking at examples or references for it.\n"
    "Choose \"new\" only when the row serves a goal that none of the other options covers.";
constexpr std::string_view kRowsHeader = "ROWS (row | time | dwell | app | type | title | uri)";

// Line feeds to spaces and "|" to "/", cut to `limit` characters with "…".
std::string cleaned(std::string_view text, std::size_t limit) { return OntologyPrompt::clip(text, limit); }

std::string joinLines(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

}  // namespace

std::string describe(const TaskDigest& task) {
    const std::string title = cleaned(task.title, 90);
    std::string detail = task.goal.value_or("");
    if (detail.empty() && !task.recentSummaries.empty()) detail = task.recentSummaries.front();
    if (detail.empty()) return title;
    return cleaned(title + ": " + detail, 140);
}

Question makeQuestion(const std::vector<TaskDigest>& openTasks) {
    Question q;
    const std::size_t offered = std::min(openTasks.size(), maxOfferedTasks);
    q.question.instructions = std::string(kInstructions);
    q.question.options[std::string(kNewLabel)] = std::string(kNewText);
    for (std::size_t i = 0; i < offered; ++i) {
        q.question.options[openTasks[i].id] = describe(openTasks[i]);
        q.candidates.push_back(openTasks[i].id);
    }
    q.truncated = offered < openTasks.size();
    return q;
}

std::string reason(const ZulDecision& decision) { return fmt::format("판단 모델(Zul) 확신 {:.2f}", decision.confidence); }

Outcome decide(const std::vector<ActivityRow>& rows, const std::vector<TaskDigest>& openTasks,
               const std::map<int, std::vector<ScreenCard>>& cards, double now, std::string_view timeZone,
               ZulChoosing& judge, std::stop_token stop) {
    const Question q = makeQuestion(openTasks);
    const std::map<std::string, ZulQuestion> questions{{std::string(kQuestionId), q.question}};
    Outcome out;
    JSONValue::Object log;
    std::vector<ActivityRow> asked;

    for (const auto& row : rows) {
        asked.push_back(row);
        std::vector<std::string> lines{OntologyPrompt::nowLine(now, timeZone), std::string(kRowsHeader)};
        for (auto& l : OntologyPrompt::rowLines({row}, cards, timeZone, false)) lines.push_back(std::move(l));
        std::string state = joinLines(lines);
        if (Text::graphemeCount(state) > maxStateCharacters) state = Text::prefix(state, maxStateCharacters);

        std::map<std::string, ZulChoice> answers;
        try {
            answers = judge.choose(state, questions, stop);
        } catch (...) {
            const std::string text = errorText(std::current_exception());
            log[std::to_string(row.row)] = JSONValue::Object{{"error", text}};
            AppLog::write("판단 모델 호출 실패, 남은 행은 LLM 이 판정: " + Text::prefix(text, 200));
            break;
        }
        auto it = answers.find(std::string(kQuestionId));
        if (it == answers.end()) {
            log[std::to_string(row.row)] = JSONValue();
            continue;
        }
        const ZulChoice& answer = it->second;
        log[std::to_string(row.row)] = JSONValue::Object{{"choice", answer.choice}, {"confidence", answer.confidence}};
        if (!(answer.confidence >= minConfidence)) continue;
        if (answer.choice == kNewLabel) {
            // A row shown only part of the open tasks cannot be declared new work.
            if (!q.truncated) out.decisions[row.row] = ZulDecision{ZulPick::newGoal(), answer.confidence};
        } else if (std::find(q.candidates.begin(), q.candidates.end(), answer.choice) != q.candidates.end()) {
            out.decisions[row.row] = ZulDecision{ZulPick::task(answer.choice), answer.confidence};
        }
    }

    if (asked.empty()) return out;

    std::string logText;
    try {
        logText = JSONValue(log).dump();
    } catch (const JSONError&) {
        logText = "{}";
    }
    std::vector<std::string> userLines{OntologyPrompt::nowLine(now, timeZone), std::string(kRowsHeader)};
    for (auto& l : OntologyPrompt::rowLines(asked, cards, timeZone, false)) userLines.push_back(std::move(l));
    std::vector<std::string> optionLines;
    for (const auto& [label, text] : q.question.options) optionLines.push_back("- " + label + ": " + text);
    const auto fresh = std::count_if(out.decisions.begin(), out.decisions.end(),
                                     [](const auto& d) { return d.second.pick.kind == ZulPick::Kind::newGoal; });
    AppLog::write(fmt::format("판단 모델: 행 {}개 중 {}개 확정 (새 업무 {}개), 나머지는 LLM 이 판정", asked.size(),
                              out.decisions.size(), fresh));
    out.call = StageCall{"assign-zul",
                         std::string(kInstructions) + "\nOPTIONS:\n" + joinLines(optionLines),
                         joinLines(userLines),
                         logText,
                         logText,
                         judge.modelName(),
                         0,
                         0};
    return out;
}

}  // namespace tessaloom::ZulAssign
