#include "TessaloomCore/Models/SettingsInput.hpp"

#include "TessaloomCore/Support/Text.hpp"

#include <fmt/format.h>

namespace tessaloom::SettingsInput {
namespace {

// Control characters (C0, DEL, C1) never belong in an address, a key or a
// name; a line break pasted into a key would end up in a request header.
bool hasControl(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7f) return true;
        if (c == 0xc2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) return true;
        }
    }
    return false;
}

std::optional<std::string> common(std::string_view text, std::size_t limit, std::string_view what) {
    if (text.size() > limit) return fmt::format("{} 너무 길어요. {}자 이하로 넣어 주세요.", what, limit);
    if (!Text::isValidUTF8(text)) return std::string("읽을 수 없는 글자가 들어 있어요. 다시 붙여 넣어 주세요.");
    if (hasControl(text)) return std::string("줄바꿈이나 제어 문자는 넣을 수 없어요.");
    return std::nullopt;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::optional<std::string> addressProblem(std::string_view text) {
    if (text.size() > kMaxAddress) return common(text, kMaxAddress, "주소가");
    // White space around a pasted address is dropped, never stored.
    const std::string address = trimmed(text);
    if (auto p = common(address, kMaxAddress, "주소가")) return p;
    const std::string_view rest = address;
    std::string_view afterScheme;
    if (rest.starts_with("http://")) afterScheme = rest.substr(7);
    else if (rest.starts_with("https://")) afterScheme = rest.substr(8);
    else return std::string("http:// 또는 https://로 시작하는 서버 주소를 넣어 주세요.");
    const std::string_view host = afterScheme.substr(0, afterScheme.find_first_of("/?#"));
    const auto at = host.rfind('@');
    const std::string_view bare = at == std::string_view::npos ? host : host.substr(at + 1);
    if (bare.empty() || bare.starts_with(':') || bare.find(' ') != std::string_view::npos)
        return std::string("서버 주소에 호스트 이름이 없어요.");
    return std::nullopt;
}

std::optional<std::string> keyProblem(std::string_view text) { return common(text, kMaxKey, "키가"); }

std::optional<std::string> modelProblem(std::string_view text) { return common(text, kMaxModel, "모델 이름이"); }

}  // namespace tessaloom::SettingsInput
