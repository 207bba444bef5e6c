#include "TessaloomApp/Views/Chat/ConversationTurns.hpp"

#include <algorithm>
#include <cmath>

namespace tessaloom::ConversationTurns {

std::vector<ConversationTurn> make(const std::vector<ConversationMessage>& messages) {
    std::vector<ConversationTurn> turns;
    for (const auto& m : messages) {
        if (m.role == "user") turns.push_back({m, std::nullopt});
        else if (m.role == "assistant" && !turns.empty()) turns.back().answer = m;
    }
    return turns;
}

bool showsQuestionMarks(const std::vector<ConversationMessage>& messages) {
    return std::count_if(messages.begin(), messages.end(), [](const auto& m) { return m.role == "user"; }) > 1;
}

std::optional<std::string> selectedQuestion(const std::vector<std::pair<std::string, double>>& positions) {
    // A later report of the same id replaces the earlier one.
    std::vector<std::pair<std::string, double>> merged;
    for (const auto& [id, y] : positions) {
        auto it = std::find_if(merged.begin(), merged.end(), [&](const auto& p) { return p.first == id; });
        if (it != merged.end()) it->second = y;
        else merged.emplace_back(id, y);
    }
    if (merged.empty()) return std::nullopt;
    std::stable_sort(merged.begin(), merged.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (auto it = merged.rbegin(); it != merged.rend(); ++it)
        if (!std::isnan(it->second) && it->second <= 100) return it->first;
    return merged.front().first;
}

double Rail::cardTop(int index, double height) const {
    return std::min(std::max(barTop(index) - 24, 8.0), std::max(height - 160, 8.0));
}

Rail rail(double height, int turns) {
    if (turns <= 0) return {28};
    return {std::min(std::max((height - 36) / turns, 10.0), 28.0)};
}

std::string previewAnswer(const ConversationTurn& turn) {
    if (turn.answer && !turn.answer->text.empty()) return turn.answer->text;
    if (turn.answer && turn.answer->status == "running") return "답변 작성 중…";
    return "답변 없음";
}

}  // namespace tessaloom::ConversationTurns
