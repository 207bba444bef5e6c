#include "TessaloomCore/LLM/LLMClient.hpp"

#include <fmt/format.h>

namespace tessaloom {

std::string LLMError::description() const {
    switch (case_) {
        case Case::http: return fmt::format("HTTP {}: {}", status_, text_);
        case Case::noJSON: return "응답에서 JSON을 찾지 못함: " + text_;
        case Case::transport: return "연결 실패: " + text_;
        case Case::auth: return text_;
        case Case::backend: return "서버가 응답을 만들지 못함: " + text_;
    }
    return text_;
}

std::expected<std::string, LLMError> selfTest(LLMClient& client, std::stop_token stop) {
    const ToolSpec pong{"pong", "Reply with ok=true",
                        JSONValue::Object{{"type", "object"},
                                          {"properties", JSONValue::Object{{"ok", JSONValue::Object{{"type", "boolean"}}}}},
                                          {"required", JSONValue::Array{"ok"}}}};
    try {
        const LLMResult r = client.callFunction("Call the pong function.", "ping", pong, stop);
        return fmt::format("{} 응답 정상 (입력 {} / 출력 {} 토큰)", r.model, r.promptTokens, r.completionTokens);
    } catch (const LLMError& e) {
        return std::unexpected(e);
    } catch (const std::exception& e) {
        return std::unexpected(LLMError::transport(e.what()));
    }
}

}  // namespace tessaloom
