#include "TessaloomApp/State/EraseAsk.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"

#include <vector>

namespace tessaloom {
namespace {

// The last Unicode scalar of UTF-8 text; 0 for empty or broken text.
char32_t lastScalar(std::string_view text) {
    std::size_t start = text.size();
    while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80) --start;
    if (start == 0) return 0;
    --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t length = text.size() - start;
    if (lead < 0x80) return length == 1 ? lead : 0;
    const int needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (needed == 0 || static_cast<std::size_t>(needed) != length) return 0;
    char32_t value = lead & (0x7F >> needed);
    for (std::size_t i = start + 1; i < text.size(); ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return value;
}

std::string andParticle(std::string_view text) { return EraseCopy::endsInConsonant(text) ? "과" : "와"; }
std::string objectParticle(std::string_view text) { return EraseCopy::endsInConsonant(text) ? "을" : "를"; }

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += (i ? ", " : "") + parts[i];
    return out;
}

constexpr std::string_view kEnding = " 되돌릴 수 없어요.";

}  // namespace

bool EraseCopy::endsInConsonant(std::string_view text) {
    const char32_t c = lastScalar(text);
    return c >= 0xAC00 && c <= 0xD7A3 && (c - 0xAC00) % 28 != 0;
}

std::string EraseCopy::title(std::string_view nodeTitle) {
    return "'" + std::string(nodeTitle) + "'" + objectParticle(nodeTitle) + " 지울까요?";
}

std::string EraseCopy::message(std::string_view label, const TaskEraser::Report& report) {
    const bool task = label == NodeLabel::task, theme = label == NodeLabel::theme;
    std::vector<std::string> parts;
    if (theme) parts.push_back("이 분야의 업무 " + std::to_string(report.tasks.size()) + "개");
    if (report.observations > 0 || task || theme)
        parts.push_back("원시 기록 " + std::to_string(report.observations) + "행");
    if (report.cards > 0) parts.push_back("화면 카드 " + std::to_string(report.cards) + "장");
    if (report.chats > 0) parts.push_back("AI 대화 " + std::to_string(report.chats) + "건");
    if (report.recordings > 0) parts.push_back("녹음 " + std::to_string(report.recordings) + "개");
    if (report.digests > 0) parts.push_back("요약 " + std::to_string(report.digests) + "개");

    if (task || theme) {
        const std::string what = task ? " 이 업무가 들어간 정리 기록의 원문을 지워요." : " 그 업무가 들어간 정리 기록의 원문을 지워요.";
        return joined(parts, parts.size()) + andParticle(parts.back()) + what + std::string(kEnding);
    }
    if (report.nodes >= 2) parts.push_back("이 노드에서만 이어진 노드 " + std::to_string(report.nodes - 1) + "개");
    if (parts.empty()) return "이 노드와 그 연결을 지워요. 원시 기록은 따로 없어요." + std::string(kEnding);
    const std::string& last = parts.back();
    std::string head;
    if (parts.size() >= 2) {
        head = joined(parts, parts.size() - 1) + andParticle(parts[parts.size() - 2]) + " ";
    }
    return head + last + objectParticle(last) + " 지워요." + std::string(kEnding);
}

}  // namespace tessaloom
