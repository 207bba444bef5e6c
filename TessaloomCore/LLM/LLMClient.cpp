#include "TessaloomCore/LLM/LLMClient.hpp"

#include "TessaloomCore/Support/SecretText.hpp"

#include <fmt/format.h>

namespace tessaloom {

std::string LLMError::description() const {
    // An error body may quote the request back, key or token included.
    switch (case_) {
        case Case::http: return SecretText::masked(fmt::format("HTTP {}: {}", status_, text_));
        case Case::noJSON: return SecretText::masked("응답에서 JSON을 찾지 못함: " + text_);
        case Case::transport: return SecretText::masked("연결 실패: " + text_);
        case Case::auth: return SecretText::masked(text_);
        case Case::backend: return SecretText::masked("서버가 응답을 만들지 못함: " + text_);
    }
    return SecretText::masked(text_);
}

std::string LLMError::withoutBody() const {
    switch (case_) {
        case Case::http: return fmt::format("HTTP {}", status_);
        case Case::noJSON: return "응답에서 JSON을 찾지 못함";
        case Case::backend: return "서버가 응답을 만들지 못함";
        case Case::transport:
        case Case::auth: return description();
    }
    return description();
}

namespace {

// A local server may answer with its model's file path or an "owner/name"
// id: the check names the model once, by its own name.
std::string_view ownName(std::string_view model) {
    const auto slash = model.find_last_of("/\\");
    if (slash == std::string_view::npos || slash + 1 == model.size()) return model;
    return model.substr(slash + 1);
}

}  // namespace

std::expected<std::string, LLMError> selfTest(LLMClient& client, std::stop_token stop) {
    const ToolSpec pong{"pong", "Reply with ok=true",
                        JSONValue::Object{{"type", "object"},
                                          {"properties", JSONValue::Object{{"ok", JSONValue::Object{{"type", "boolean"}}}}},
                                          {"required", JSONValue::Array{"ok"}}}};
    try {
        const LLMResult r = client.callFunction("Call the pong function.", "ping", pong, stop);
        return fmt::format("{} 응답 정상 (입력 {} / 출력 {} 토큰)", ownName(r.model), r.promptTokens, r.completionTokens);
    } catch (const LLMError& e) {
        return std::unexpected(e);
    } catch (const std::exception& e) {
        return std::unexpected(LLMError::transport(e.what()));
    }
}

}  // namespace tessaloom
