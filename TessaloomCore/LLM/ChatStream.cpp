#include "TessaloomCore/LLM/ChatStream.hpp"

#include "TessaloomCore/Models/JSONValueConversion.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <cmath>
#include <exception>

namespace tessaloom {

namespace {

const JSONValue kEmptyObject = JSONValue::Object{};

const JSONValue& objectMember(const JSONValue& v, std::string_view key) {
    const JSONValue* m = v.find(key);
    return m && m->objectValue() ? *m : kEmptyObject;
}

std::optional<std::string> stringMember(const JSONValue& v, std::string_view key) {
    const JSONValue* m = v.find(key);
    return m ? m->stringValue() : std::nullopt;
}

// An index sent as a JSON number, truncated; nothing outside 64 bits.
std::optional<std::int64_t> indexOf(const JSONValue* v) {
    if (!v) return std::nullopt;
    const auto d = v->doubleValue();
    if (!d || !std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(std::trunc(*d));
}

}  // namespace

std::string ChatStreamParser::accept(std::string_view data) {
    if (data == "[DONE]") return {};
    JSONValue event = JSONValue::parse(data);
    if (!event.objectValue()) event = JSONValue::Object{};
    if (const JSONValue* error = event.find("error"); error && !error->isNull()) {
        const auto message = stringMember(*error, "message");
        throw LLMError::backend("채팅 응답 오류: " + (error->objectValue() && message ? *message : std::string("요청 실패")));
    }
    return format_ == Format::chatCompletions ? acceptChunk(event) : acceptResponseEvent(event);
}

std::string ChatStreamParser::acceptChunk(const JSONValue& event) {
    const JSONValue* choices = event.find("choices");
    const auto* list = choices ? choices->arrayValue() : nullptr;
    if (!list || list->empty() || !list->front().objectValue()) return {};
    const JSONValue& choice = list->front();
    const JSONValue& delta = objectMember(choice, "delta");

    std::string piece;
    if (auto content = stringMember(delta, "content")) piece = *content;
    else if (auto refusal = stringMember(delta, "refusal")) piece = *refusal;
    text_ += piece;

    if (const JSONValue* toolCalls = delta.find("tool_calls"); toolCalls && toolCalls->arrayValue()) {
        for (const JSONValue& raw : *toolCalls->arrayValue()) {
            const JSONValue& element = raw.objectValue() ? raw : kEmptyObject;
            const std::int64_t index = indexOf(element.find("index")).value_or(0);
            ChatToolCall& call = calls_[index];
            if (auto id = stringMember(element, "id")) call.id = *id;
            const JSONValue& function = objectMember(element, "function");
            if (auto name = stringMember(function, "name")) call.name += *name;
            if (auto arguments = stringMember(function, "arguments")) call.arguments += *arguments;
        }
    }

    if (auto reason = stringMember(choice, "finish_reason")) {
        if (*reason == "stop" || *reason == "tool_calls") finished_ = true;
        else throw LLMError::backend("응답이 중단되었습니다: " + *reason);
    }
    return piece;
}

std::string ChatStreamParser::acceptResponseEvent(const JSONValue& event) {
    const auto type = stringMember(event, "type");
    if (!type) return {};

    if (*type == "response.output_text.delta" || *type == "response.refusal.delta") {
        std::string piece = stringMember(event, "delta").value_or("");
        text_ += piece;
        return piece;
    }
    if (*type == "response.output_item.done") {
        const JSONValue* item = event.find("item");
        if (auto index = indexOf(event.find("output_index")); item && index) outputItems_[*index] = *item;
        return {};
    }
    if (*type == "response.completed") {
        const JSONValue& response = objectMember(event, "response");
        if (stringMember(response, "status") != "completed") throw LLMError::backend("응답이 완료되지 않았습니다.");
        if (const JSONValue* output = response.find("output"); output && output->arrayValue()) {
            std::int64_t position = 0;
            for (const JSONValue& item : *output->arrayValue()) outputItems_[position++] = item;
        }
        responseItems_.clear();
        for (const auto& [index, item] : outputItems_) responseItems_.push_back(item);

        for (std::size_t position = 0; position < responseItems_.size(); ++position) {
            const JSONValue& item = responseItems_[position];
            if (!item.objectValue() || stringMember(item, "type") != "function_call") continue;
            auto id = stringMember(item, "call_id");
            auto name = stringMember(item, "name");
            auto arguments = stringMember(item, "arguments");
            if (!id || !name || !arguments) throw LLMError::backend("도구 호출 형식이 올바르지 않습니다.");
            calls_[static_cast<std::int64_t>(position)] = ChatToolCall{*id, *name, *arguments};
        }

        if (text_.empty()) {
            for (const JSONValue& item : responseItems_) {
                const JSONValue* content = item.find("content");
                if (!content || !content->arrayValue()) continue;
                for (const JSONValue& part : *content->arrayValue()) {
                    if (!part.objectValue()) continue;
                    if (auto t = stringMember(part, "text")) text_ += *t;
                    else if (auto r = stringMember(part, "refusal")) text_ += *r;
                }
            }
        }
        finished_ = true;
        return {};
    }
    if (*type == "response.failed" || *type == "response.incomplete" || *type == "error") {
        const JSONValue& response = objectMember(event, "response");
        std::optional<std::string> message = stringMember(objectMember(response, "error"), "message");
        if (!message) message = stringMember(objectMember(response, "incomplete_details"), "reason");
        if (!message) message = stringMember(event, "message");
        throw LLMError::backend("응답 생성 중단: " + message.value_or("모델 설정이나 사용량을 확인하세요."));
    }
    return {};
}

ChatModelReply ChatStreamParser::result() const {
    if (!finished_) throw LLMError::transport("채팅 스트림이 완료되기 전에 연결이 종료되었습니다.");
    ChatModelReply reply{text_, {}, format_ == Format::responses ? responseItems_ : std::vector<JSONValue>{}};
    for (const auto& [index, call] : calls_) {
        if (call.id.empty() || call.name.empty()) throw LLMError::backend("도구 호출 식별자가 없습니다.");
        reply.calls.push_back(call);
    }
    return reply;
}

namespace ChatStream {

namespace {

constexpr std::size_t kErrorBodyBytes = 600;

std::string decodedLine(std::string_view bytes) {
    std::string line = Text::isValidUTF8(bytes) ? std::string(bytes) : Text::sanitizedUTF8(bytes);
    const auto isBreak = [](char c) { return c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    std::size_t b = 0, e = line.size();
    while (b < e && isBreak(line[b])) ++b;
    while (e > b && isBreak(line[e - 1])) --e;
    return line.substr(b, e - b);
}

std::string_view payloadOf(std::string_view line) {
    line.remove_prefix(5);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    return line;
}

// The reading state between the chunks the HTTP client hands over.
struct Reader {
    Reader(ChatStreamParser::Format format, const ChatTextHandler& onText, std::stop_token stop)
        : parser(format), onText(onText), stop(std::move(stop)) {}
    ChatStreamParser parser;
    const ChatTextHandler& onText;
    std::stop_token stop;
    std::string line;
    std::string pending;  // data lines of the current event, joined by LF
    bool hasPending = false;

    void dispatch() {
        if (!hasPending) return;
        const std::string piece = parser.accept(pending);
        pending.clear();
        hasPending = false;
        if (!piece.empty()) onText(piece);
    }

    void addData(std::string_view payload) {
        if (hasPending) pending.push_back('\n');
        pending.append(payload);
        hasPending = true;
    }

    // Returns false once the turn has ended.
    bool feed(std::string_view bytes) {
        while (!bytes.empty()) {
            const auto lf = bytes.find('\n');
            if (lf == std::string_view::npos) {
                line.append(bytes);
                return true;
            }
            line.append(bytes.substr(0, lf));
            bytes.remove_prefix(lf + 1);
            throwIfCancelled(stop);
            const std::string text = decodedLine(line);
            line.clear();
            if (text.starts_with("data:")) {
                addData(payloadOf(text));
            } else if (text.empty()) {
                dispatch();
                if (parser.finished()) return false;
            }
        }
        return true;
    }

    void finish() {
        const std::string text = decodedLine(line);
        line.clear();
        if (text.starts_with("data:")) addData(payloadOf(text));
        dispatch();
    }
};

}  // namespace

ChatModelReply read(const HTTPRequest& request, const HTTPClient& http, ChatStreamParser::Format format,
                    const ChatTextHandler& onText, std::stop_token stop) {
    Reader reader(format, onText, stop);
    std::string errorBody;
    long failedStatus = -1;
    std::exception_ptr failure;  // exceptions never cross the HTTP client's C callbacks

    const long status = http.stream(
        request,
        [&](long s, std::string_view bytes) {
            if (s < 200 || s > 299) {
                failedStatus = s;
                errorBody.append(bytes.substr(0, kErrorBodyBytes - std::min(errorBody.size(), kErrorBodyBytes)));
                return errorBody.size() < kErrorBodyBytes;
            }
            try {
                return reader.feed(bytes);
            } catch (...) {
                failure = std::current_exception();
                return false;
            }
        },
        stop);
    if (failure) std::rethrow_exception(failure);
    if (failedStatus >= 0 || status < 200 || status > 299)
        throw LLMError::http(failedStatus >= 0 ? failedStatus : status, Text::isValidUTF8(errorBody) ? errorBody : "");
    if (!reader.parser.finished()) reader.finish();
    return reader.parser.result();
}

}  // namespace ChatStream
}  // namespace tessaloom
