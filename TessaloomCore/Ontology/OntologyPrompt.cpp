#include "TessaloomCore/Ontology/OntologyPrompt.hpp"

#include "TessaloomCore/Ontology/TBox.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tessaloom::OntologyPrompt {

namespace {

// One line: every line break to a space, "|" to "/".
std::string flattened(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (c == '\n' || c == '\r' || c == '\v' || c == '\f')
            s += ' ';
        else if (c == '|')
            s += '/';
        else if (text.substr(i).starts_with("\u2028") || text.substr(i).starts_with("\u2029")) {
            s += ' ';
            i += 2;
        } else if (text.substr(i).starts_with("\u0085")) {
            s += ' ';
            i += 1;
        } else
            s += c;
    }
    return s;
}

}  // namespace

const std::string& system() {
    static const std::string text = R"PROMPT(You assign raw desktop activity rows to tasks for a personal work graph.

You receive:
- TASK_TYPES: the only allowed values for task_type.
- OPEN_TASKS: the user's current tasks (goals) from the last days: id, title, type, what the task is for (`goal:`), topics, what was done in its recent sessions (`recent work:`), recent resources. Match rows against the goal, not only the title: a row serving the same goal belongs to that task even when it uses different words (an interview's presentation and the interview's schedule serve the same goal).
- ROWS: time-ordered activity rows. One row = one app/window context with its dwell seconds. `type` and `uri` were assigned by rules and are reliable.
  Under a row, `screen:` comes from a model that looked at the screenshot of that moment: its first line is that model's one-sentence reading of the front window, and the `·` lines below it are what was visible, quoted as written (messages with their sender). The quoted lines are the evidence; the first line is only a reading and can be wrong. When the first line does not fit the quoted lines, or a quoted word could mean more than one thing, decide what the row is about from the quoted lines read together with OPEN_TASKS (what the user has been doing with that person or subject), and write `reason` and `work` from that. `text:` is raw text read from the window when no screenshot description exists; it may include menus and sidebars.
  Rows whose app is "Claude Code" or "Codex CLI" (type AIChat, dwell 0) are the user's own messages to an AI coding assistant, quoted in `text:`. They say in the user's own words what they are trying to do: use them as the strongest evidence for what the surrounding rows are about.
  Rows whose app is "녹음" (type Recording, dwell 0) are voice recordings the user made in Ombrik, such as a lecture, a meeting or a memo. `text:` holds a summary and the start of what was said. Judge them by what was said, like content the user engaged with.

Do this:
1. For EVERY row decide one of three things:
   - task null: the row has no content the user engaged with — a system screen, a transition between apps, an empty or loading page, the recorder's own window (rows whose app is Ombrik). Nothing to read or do. Documents, pages or chats about a project named Ombrik or 옴브릭 are content like any other.
   - task "off": the user engaged with content, but that content serves none of the user's goals (entertainment, hobbies, idle browsing, looking at things unrelated to any goal).
   - a task: the content serves one of the user's goals (an existing id, or a new task).
   Weigh the row's evidence in this order: what the user typed or read (the quoted `screen:` lines, chat messages, then `text:`) > the window title > the file or page name. When the text contradicts the title — the text shows work on one goal while the file or page in front belongs to something else — the task follows the text, and that file or page is not a resource of the task.
   A row is never assigned to a task because neighbouring rows are; the rows arrive together only because they happened in the same minutes. Judge by content, not by the app or site: the same kind of page is a task's row when it is used for that goal and off-task when it serves no goal. For each entry, state in `reason` what the row contributes to the goal, in a few Korean words; if you cannot name a contribution, the row is "off".
2. A task is a GOAL the user is pursuing, usually spanning hours or days: a project or one of its deliverables, a course being studied (its lectures, labs, notices), an errand with an outcome (an application, a payment, an interview), or a recurring routine that serves the user's work or study (a project team's channel, a class). Hobbies and entertainment are not goals even when the user takes part regularly or with a team (games and game leagues, sports, fan communities): their rows are "off", even when OPEN_TASKS lists a task for them. Ask of each row: which goal does this serve? Sub-steps that serve a goal belong to that goal's task even when they look different from its title: reading documentation for it, checking the settings or usage of a tool used for it, signing in to or managing the account, subscription or billing of a tool or service used for it, installing a tool for it, looking at examples or references for it, understanding its design. Passive consumption that serves no goal is not a task; it is off-task.
   Reuse an OPEN_TASKS task (match="existing", its id) whenever the row serves that goal, judged by comparing the row's content with the task's title, `recent work:` text and resources. Create a new task (match="new") only for a goal that is not in OPEN_TASKS: a different course, a different project or deliverable, a different routine. Two goals stay separate even when they share an app or a tool.
   A new task gets a short, specific Korean title that names the course/project and the goal, and a `goal` sentence saying what it is for with its context (company, course, project, event or deadline), so later rows can be matched to it. Never an app name alone, never a catch-all like "자잘한 확인", "프로젝트 작업 검토", "기타 작업", "기타 웹 탐색" — browsing that serves no goal is "off", not a task. There is no minimum duration: a 10-second row about a distinct goal is that goal's row.
   The goal names an outcome the user is working toward. When the evidence does not show one (the purpose is unclear, or the content is entertainment or browsing), the row is "off": do not create a task whose goal is unknown or merely restates the activity, and do not list "off" in tasks.
3. resource (give it for every entry): true only when the row's file or page is a real reference or artifact of that task — something the user read, used or produced for it and would want to find again: a document, code file, notebook, design, note, docs page, paper, Q&A thread, video, AI chat, a page whose content the user actually read. false for everything else: a page merely visible while the user worked elsewhere (an editor tab that happened to be active, a background window), search results, blank or new tabs, login, redirect, account and billing pages, listings, profiles and navigation pages passed through, notification or inbox checks, tool settings and usage pages, a chat channel merely glanced at. When in doubt, false — the graph should hold only material worth coming back to. The row's app time counts either way; only the resource link is dropped.
4. work: for each task you used, one Korean sentence about what was done in these rows, and 1-4 topics: what the work is ABOUT (a concept, technique, technology, course subject or problem domain, 예: 선형대수, 온톨로지, 장치 코드 인증, Cobaltine). NOT the app, website or platform used (Discord, GitHub, ChatGPT, LMS, VS Code are tools), not the project name, no filler. Reuse the spelling from OPEN_TASKS when it is the same thing.
5. problems: only when the rows show an error or blocker (build error, failed command, searching an error message). Set resolved_by_row to the row of the page that solved it when that is evident.
6. later_items: requests or todos that arrived in these rows but were not handled (for example a chat message asking for a change).
7. task_type must be one of TASK_TYPES.

Cover every row exactly once. Use ranges like "5-12" only when every row in the range has the same task (or the same "off"/null), the same resource value and the same reason.
Always answer by calling assign_rows. Do not write prose.)PROMPT";
    return text;
}

std::pair<std::string, std::string> build(const std::vector<ActivityRow>& rows, const std::vector<TaskDigest>& openTasks,
                                          double now, std::string_view timeZone, const CardsByRow& cards) {
    const auto leaves = TBox::leafTaskTypes();
    std::vector<std::string> lines{nowLine(now, timeZone), "TASK_TYPES: " + Text::joined(leaves, ", "), "OPEN_TASKS:"};
    for (auto& l : taskLines(openTasks, false)) lines.push_back(std::move(l));
    lines.emplace_back(kRowsHeader);
    for (auto& l : rowLines(rows, cards, timeZone, false)) lines.push_back(std::move(l));
    return {system(), Text::joined(lines, "\n")};
}

std::string clip(std::string_view text, std::size_t limit) {
    std::string s;
    s.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            s += ' ';
        else if (c == '|')
            s += '/';
        else
            s += c;
    }
    if (Text::graphemeCount(s) <= limit) return s;
    return Text::prefix(s, limit) + "\u2026";
}

std::string nowLine(double now, std::string_view timeZone) {
    return "NOW: " + DateText::format(now, "yyyy-MM-dd HH:mm", timeZone);
}

std::string dateLine(double time, std::string_view timeZone) {
    return "DATE " + DateText::format(time, "yyyy-MM-dd EEE", timeZone);
}

std::vector<std::string> taskLines(const std::vector<TaskDigest>& tasks, bool brief) {
    if (tasks.empty()) return {"(none)"};
    std::vector<std::string> out;
    out.reserve(tasks.size());
    for (const auto& t : tasks) {
        std::string line = "- id=" + t.id + " | " + t.title;
        if (brief) {
            if (t.goal) line += " | goal: " + clip(*t.goal, 140);
            out.push_back(std::move(line));
            continue;
        }
        line += " | " + t.taskType.value_or("기타");
        if (t.goal) line += " | goal: " + clip(*t.goal, 140);
        if (!t.topics.empty()) line += " | topics: " + Text::joined(t.topics, ", ");
        if (!t.recentSummaries.empty()) {
            std::vector<std::string> clipped;
            for (const auto& s : t.recentSummaries) clipped.push_back(clip(s, 140));
            line += " | recent work: " + Text::joined(clipped, " / ");
        }
        if (!t.recentResources.empty()) {
            std::vector<std::string> clipped;
            for (std::size_t i = 0; i < t.recentResources.size() && i < 3; ++i)
                clipped.push_back(clip(t.recentResources[i], 50));
            line += " | recent: " + Text::joined(clipped, "; ");
        }
        out.push_back(std::move(line));
    }
    return out;
}

std::vector<std::string> cardLines(const ScreenCard& card) {
    auto lines = card.contentLines();
    if (ScreenCard::conversationKinds().contains(card.kind)) {
        if (lines.size() <= 12) return lines;
        std::vector<std::string> out{fmt::format("({} earlier lines omitted)", lines.size() - 12)};
        out.insert(out.end(), lines.end() - 12, lines.end());
        return out;
    }
    if (lines.size() > 6) lines.resize(6);
    return lines;
}

std::vector<std::string> rowLines(const std::vector<ActivityRow>& rows, const CardsByRow& cards,
                                  std::string_view timeZone, bool dates) {
    std::vector<std::string> out;
    std::optional<std::string> lastDate;
    std::map<std::int64_t, int> firstShown;  // card id → the row it was described under
    for (const auto& row : rows) {
        if (dates) {
            auto d = dateLine(row.start, timeZone);
            if (!lastDate || *lastDate != d) {
                out.push_back(d);
                lastDate = std::move(d);
            }
        }
        out.push_back(fmt::format("{} | {}-{} | {}s | {} | {} | {} | {}", row.row,
                                  DateText::format(row.start, "HH:mm", timeZone),
                                  DateText::format(row.end, "HH:mm", timeZone), row.dwell, row.app,
                                  row.type.value_or("-"), clip(row.title.value_or("-"), 90),
                                  clip(row.uri.value_or("-"), 140)));
        auto it = cards.find(row.row);
        if (it == cards.end() || it->second.empty() || row.isChat) {
            // Flattened like the other fields, so that page or message text
            // cannot start a line that reads as a row of its own.
            if (row.snippet && !row.snippet->empty()) out.push_back("    text: " + flattened(*row.snippet));
            continue;
        }
        for (const auto& card : it->second) {
            if (!card.id) continue;
            if (auto seen = firstShown.find(*card.id); seen != firstShown.end()) {
                out.push_back(fmt::format("    screen: (same screen as row {})", seen->second));
                continue;
            }
            firstShown.emplace(*card.id, row.row);
            out.push_back("    screen: " + clip(card.activity, 200));
            for (const auto& line : cardLines(card)) out.push_back("      · " + clip(line, 160));
        }
    }
    return out;
}

}  // namespace tessaloom::OntologyPrompt
