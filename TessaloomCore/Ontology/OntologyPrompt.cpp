#include "TessaloomCore/Ontology/OntologyPrompt.hpp"

#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tessaloom::OntologyPrompt {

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
            if (row.snippet && !row.snippet->empty()) out.push_back("    text: " + *row.snippet);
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
