#include "TessaloomApp/State/EraseAsk.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Support/KoreanParticle.hpp"
#include "TessaloomCore/Support/NameText.hpp"

#include <vector>

namespace tessaloom {
namespace {

std::string andParticle(std::string_view text) { return KoreanParticle::after(text, KoreanParticle::Kind::with); }
std::string objectParticle(std::string_view text) { return KoreanParticle::after(text, KoreanParticle::Kind::object); }

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += (i ? ", " : "") + parts[i];
    return out;
}

constexpr std::string_view kEnding = " 되돌릴 수 없어요.";

}  // namespace

std::string EraseCopy::title(std::string_view nodeTitle) {
    // A document's node bears its file's name. The particle follows the
    // name's own last letter, not an escape or a mark the sentence gave it.
    return "'" + NameText::inSentence(nodeTitle) + "'" + objectParticle(nodeTitle) + " 지울까요?";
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
