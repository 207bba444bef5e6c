#include "TessaloomCore/LLM/ChatModelClient.hpp"

#include "TessaloomCore/Support/KoreanParticle.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>

namespace tessaloom {

JSONValue ChatToolCall::toJSON() const {
    return JSONValue::Object{{"id", id}, {"name", name}, {"arguments", arguments}};
}

ChatToolCall ChatToolCall::fromJSON(const JSONValue& value) {
    auto member = [&](const char* key) {
        const JSONValue* v = value.find(key);
        auto s = v ? v->stringValue() : std::nullopt;
        if (!s)
            throw JSONError(std::string("도구 호출에 문자열 \"") + key + "\"" +
                            KoreanParticle::after(key, KoreanParticle::Kind::subject) + " 없습니다");
        return *s;
    };
    return ChatToolCall{member("id"), member("name"), member("arguments")};
}

void checkChatConnection(ChatModelClient& client, std::stop_token stop) {
    const ToolSpec tool{"connection_check", "연결 확인용 도구. 인자 없이 한 번 호출한다.",
                        JSONValue::Object{{"type", "object"},
                                          {"properties", JSONValue::Object{}},
                                          {"additionalProperties", false}}};
    const std::string system =
        "연결 검사입니다. connection_check를 한 번 호출하고, 결과를 받은 뒤 '연결 확인 완료'라고 답하세요.";
    std::vector<ChatModelMessage> messages{{"user", "연결을 확인해주세요.", {}, std::nullopt, {}}};
    const auto ignore = [](std::string_view) {};

    const ChatModelReply first = client.respond(system, messages, {tool}, ignore, stop);
    const bool calledRight = !first.calls.empty() && std::all_of(first.calls.begin(), first.calls.end(), [](const auto& c) {
        return c.name == "connection_check";
    });
    if (!calledRight)
        throw LLMError::backend(
            "본문 연결은 되었지만 도구 호출을 확인하지 못했습니다. 도구 호출을 지원하는 채팅 모델을 선택하세요.");

    messages.push_back({"assistant", first.text, first.calls, std::nullopt, first.responseItems});
    for (const auto& call : first.calls) messages.push_back({"tool", "확인 성공", {}, call.id, {}});

    const ChatModelReply second = client.respond(system, messages, {tool}, ignore, stop);
    if (!second.calls.empty() || Text::trimmed(second.text).empty())
        throw LLMError::backend("도구 호출 후 최종 답변을 확인하지 못했습니다.");
}

}  // namespace tessaloom
