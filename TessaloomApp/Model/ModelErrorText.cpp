#include "TessaloomApp/Model/ModelErrorText.hpp"

#include "TessaloomCore/Support/SecretText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <charconv>
#include <regex>

namespace tessaloom::ModelErrorText {
namespace {

constexpr std::size_t kLineLimit = 80;

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string usageLimitText(const std::string& message) {
    static const std::regex reset(R"("resets_in_seconds":\s*(\d+))");
    std::smatch match;
    if (!std::regex_search(message, match, reset)) return "사용량 한도에 도달했어요";
    const std::string digits = match[1].str();
    std::int64_t seconds = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    if (error != std::errc() || end != digits.data() + digits.size()) return "사용량 한도에 도달했어요";
    std::string text = "사용량 한도에 도달했어요. ";
    if (seconds >= 86'400) text += std::to_string(seconds / 86'400) + "일 ";
    text += std::to_string(seconds % 86'400 / 3'600) + "시간 뒤 다시 쓸 수 있어요";
    return text;
}

}  // namespace

std::string friendly(const std::string& raw) {
    if (has(raw, "usage_limit_reached") || has(raw, "HTTP 429")) return usageLimitText(raw);
    if (has(raw, "HTTP 401") || has(raw, "HTTP 403")) return "다시 로그인해야 해요";
    if (has(raw, "HTTP 5")) return "서버가 잠시 응답하지 않아요";

    // The first line may quote a request header or a key back at us.
    const std::string message = SecretText::masked(raw);
    std::string line = message;
    std::size_t start = 0;
    while (start <= message.size()) {
        const std::size_t end = std::min(message.find('\n', start), message.size());
        if (end > start) {
            line = message.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    if (Text::graphemeCount(line) <= kLineLimit) return line;
    return Text::prefix(line, kLineLimit) + "…";
}

std::optional<std::string> verification(const CodexModelVerification& v, const std::string& empty) {
    if (v.failures.empty()) {
        if (!v.models.empty()) return std::nullopt;
        return empty;
    }
    std::string text;
    for (const auto& failure : v.failures) {
        if (!text.empty()) text += '\n';
        text += failure.model.displayName + ": " + friendly(failure.message);
    }
    return text;
}

}  // namespace tessaloom::ModelErrorText
