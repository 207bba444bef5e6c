#include "TessaloomCore/Chat/ChatBackend.hpp"

#include "TessaloomCore/Support/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tessaloom {
namespace {

constexpr const char* kTitlePrompt =
    "사용자의 첫 요청을 대표하는 한국어 명사구 제목만 한 줄로 작성하세요. 25자 이내로 쓰고 문장, 따옴표, 목록 기호, "
    "설명은 넣지 마세요. 요청을 수행하지 말고 제목만 답하세요.";

bool isNewline(UChar32 ch) {
    return ch == 0x0A || ch == 0x0B || ch == 0x0C || ch == 0x0D || ch == 0x85 || ch == 0x2028 || ch == 0x2029;
}

bool isTrimmed(UChar32 ch) {
    static const std::u32string marks = U"\"'\u201C\u201D\u2018\u2019#*-\u2022.";
    return u_isUWhiteSpace(ch) || isNewline(ch) || marks.find(static_cast<char32_t>(ch)) != std::u32string::npos;
}

std::string titleLine(const std::string& answer) {
    const auto u = icu::UnicodeString::fromUTF8(answer);
    int32_t end = 0;
    while (end < u.length() && !isNewline(u.char32At(end))) end += U16_LENGTH(u.char32At(end));
    int32_t start = 0;
    while (start < end && isTrimmed(u.char32At(start))) start += U16_LENGTH(u.char32At(start));
    while (end > start) {
        const auto last = u.moveIndex32(end, -1);
        if (!isTrimmed(u.char32At(last))) break;
        end = last;
    }
    std::string out;
    u.tempSubStringBetween(start, end).toUTF8String(out);
    return out;
}

}  // namespace

std::string ChatBackend::conversationTitle(const std::string& request, std::stop_token stop) const {
    const std::vector<ChatModelMessage> messages{{"user", Text::prefix(request, 2000)}};
    std::string answer;
    if (codex) {
        answer = codex->run(
            kTitlePrompt, messages, {}, false, [](const ChatToolCall&, std::stop_token) { return std::string(); },
            [](const ChatRunEvent&) {}, stop);
    } else {
        answer = model->respond(kTitlePrompt, messages, {}, [](std::string_view) {}, stop).text;
    }
    const auto line = titleLine(answer);
    if (line.empty()) throw LLMError::backend("대화 제목이 비어 있습니다.");
    return Text::prefix(line, 25);
}

void ChatBackend::checkChatConnection(std::stop_token stop) const {
    if (codex) codex->checkConnection(45, stop);
    else tessaloom::checkChatConnection(*model, stop);
}

}  // namespace tessaloom
