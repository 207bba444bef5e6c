#include "TessaloomCore/Support/SecretText.hpp"

#include "TessaloomCore/Support/Regex.hpp"

namespace tessaloom::SecretText {

std::string masked(std::string_view text) {
    static const Regex header("(?i)(authorization\"?\\s*[:=]\\s*\"?)(?:bearer\\s+|basic\\s+)?[^\\s\",}]+");
    static const Regex bearer("(?i)(bearer\\s+)[A-Za-z0-9._~+/=-]+");
    static const Regex key("sk-[A-Za-z0-9_-]{4,}");
    // A token endpoint may echo the request it refused.
    static const Regex field(
        "(?i)(?<![A-Za-z0-9_])((?:refresh_token|access_token|id_token|client_secret|code_verifier|code)=)[^\\s&\"',}]+");
    static const Regex member(
        "(?i)(\"(?:refresh_token|access_token|id_token|client_secret|code_verifier|code)\"\\s*:\\s*\")(?:[^\"\\\\]|\\\\.)*");
    std::string out(text);
    out = field.replacingAll(out, "$1***").value_or(out);
    out = member.replacingAll(out, "$1***").value_or(out);
    out = header.replacingAll(out, "$1***").value_or(out);
    out = bearer.replacingAll(out, "$1***").value_or(out);
    out = key.replacingAll(out, "sk-***").value_or(out);
    return out;
}

}  // namespace tessaloom::SecretText
