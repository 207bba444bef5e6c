#include "TessaloomCore/LLM/Codex/CodexResponsesClient.hpp"

#include "TessaloomCore/LLM/ChatStream.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/LLM/RequestEncoding.hpp"
#include "TessaloomCore/Models/JSONValueConversion.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Support/BoundedJSON.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Text.hpp"

namespace tessaloom {

namespace {

using json = nlohmann::json;

constexpr std::size_t kAnswerLimit = 64u << 20;

json schemaOf(const JSONValue& parameters) {
    try {
        return toNlohmann(parameters);
    } catch (const std::exception&) {
        return json::object();
    }
}

// Splits at every line break the event stream may carry: LF, CR, CR LF,
// VT, FF, NEL, LS and PS; empty lines are dropped.
template <class F>
void forEachLine(std::string_view text, F&& f) {
    std::size_t start = 0, i = 0;
    const std::size_t n = text.size();
    auto emit = [&](std::size_t end) {
        if (end > start && !f(text.substr(start, end - start))) return false;
        return true;
    };
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t width = 0;
        if (c == '\n' || c == '\v' || c == '\f') width = 1;
        else if (c == '\r') width = (i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
        else if (c == 0xC2 && i + 1 < n && static_cast<unsigned char>(text[i + 1]) == 0x85) width = 2;
        else if (c == 0xE2 && i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                 (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            width = 3;
        if (width == 0) {
            ++i;
            continue;
        }
        if (!emit(i)) return;
        i += width;
        start = i;
    }
    emit(n);
}

std::optional<std::string> stringAt(const json& j, const char* key) {
    if (!j.is_object()) return std::nullopt;
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? std::optional(it->get<std::string>()) : std::nullopt;
}

const json& objectAt(const json& j, const char* key) {
    static const json empty = json::object();
    if (!j.is_object()) return empty;
    auto it = j.find(key);
    return it != j.end() && it->is_object() ? *it : empty;
}

std::int64_t integerAt(const json& j, const char* key) {
    if (!j.is_object()) return 0;
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return 0;
    return it->is_number_float() ? static_cast<std::int64_t>(it->get<double>()) : it->get<std::int64_t>();
}

}  // namespace

const std::string CodexResponsesClient::defaultHost = "https://chatgpt.com";
const std::string CodexResponsesClient::defaultModel = "gpt-5.6-luna";

std::string CodexResponsesClient::defaultEndpoint(const std::string& host) { return host + "/backend-api/codex/responses"; }
std::string CodexResponsesClient::modelsEndpoint(const std::string& host) { return host + "/backend-api/codex/models"; }
std::string CodexResponsesClient::usageEndpoint(const std::string& host) { return host + "/backend-api/wham/usage"; }
std::string CodexResponsesClient::usagePage(const std::string& host) { return host + "/codex/settings/usage"; }

CodexResponsesClient::CodexResponsesClient(std::shared_ptr<CodexCredentialProviding> auth, std::string model,
                                           std::optional<std::string> reasoningEffort, std::string endpoint,
                                           const HTTPClient& http, double timeout)
    : auth_(std::move(auth)),
      model_(std::move(model)),
      reasoningEffort_(std::move(reasoningEffort)),
      endpoint_(std::move(endpoint)),
      http_(&http),
      timeout_(timeout) {}

HTTPRequest CodexResponsesClient::baseRequest(const CodexCredentials& credentials) const {
    HTTPRequest request;
    request.method = "POST";
    request.url = endpoint_;
    request.headers = {{"Authorization", "Bearer " + credentials.accessToken}};
    if (credentials.accountId) request.headers.emplace_back("chatgpt-account-id", *credentials.accountId);
    request.headers.insert(request.headers.end(), {{"Content-Type", "application/json"},
                                                   {"Accept", "text/event-stream"},
                                                   {"OpenAI-Beta", "responses=experimental"},
                                                   {"originator", "codex_cli_rs"}});
    request.credentialHeaders = {"chatgpt-account-id"};
    request.idleTimeout = timeout_;
    request.maxBodyBytes = kAnswerLimit;
    return request;
}

CodexResponsesClient::Exchange CodexResponsesClient::send(const std::string& system, const std::string& user,
                                                          const std::vector<LLMImage>& images, const std::string& detail,
                                                          const ToolSpec& tool, const CodexCredentials& credentials,
                                                          bool forceTool, std::stop_token stop) const {
    json content = json::array({{{"type", "input_text"}, {"text", user}}});
    for (const auto& image : images)
        content.push_back({{"type", "input_image"},
                           {"image_url", "data:" + image.mime + ";base64," + Crypto::base64(image.data)},
                           {"detail", detail}});
    json body = {
        {"model", model_},
        {"instructions", system},
        {"input", json::array({{{"type", "message"}, {"role", "user"}, {"content", std::move(content)}}})},
        {"tools", json::array({{{"type", "function"},
                                {"name", tool.name},
                                {"description", tool.description},
                                {"parameters", schemaOf(tool.parameters)},
                                {"strict", false}}})},
        {"tool_choice", forceTool ? json{{"type", "function"}, {"name", tool.name}} : json("auto")},
        {"parallel_tool_calls", false},
        {"store", false},
        {"stream", true},
    };
    if (reasoningEffort_) body["reasoning"] = {{"effort", *reasoningEffort_}};

    HTTPRequest request = baseRequest(credentials);
    request.headers.emplace_back("session_id", Crypto::uuidString());
    request.body = RequestEncoding::encoded(body);
    HTTPResponse response;
    try {
        response = http_->send(request, stop);
    } catch (const CancellationError&) {
        throw;  // a stop is no failure of the connection
    } catch (const Error& e) {
        throw LLMError::transport(e.description());
    }
    return {response.status, Text::isValidUTF8(response.body) ? std::move(response.body) : std::string()};
}

LLMResult CodexResponsesClient::callFunction(const std::string& system, const std::string& user, const ToolSpec& tool,
                                             std::stop_token stop) {
    return callFunction(system, user, {}, "auto", tool, stop);
}

LLMResult CodexResponsesClient::callFunction(const std::string& system, const std::string& user,
                                             const std::vector<LLMImage>& images, const std::string& detail,
                                             const ToolSpec& tool, std::stop_token stop) {
    CodexCredentials credentials;
    try {
        credentials = auth_->credentials(stop);
    } catch (const CodexAuthError& e) {
        throw LLMError::auth(e.description());
    }
    bool forced = true;
    bool refreshed = false;
    while (true) {
        const Exchange exchange = send(system, user, images, detail, tool, credentials, forced, stop);
        if (exchange.status >= 200 && exchange.status <= 299) return parseEvents(exchange.text, model_);
        if ((exchange.status == 400 || exchange.status == 422) && forced &&
            exchange.text.find("tool_choice") != std::string::npos) {
            forced = false;
            continue;
        }
        if (exchange.status == 401 && !refreshed) {
            try {
                credentials = auth_->refreshAfterRejection(credentials.accessToken, stop);
            } catch (const CodexAuthError& e) {
                throw LLMError::auth(e.description());
            }
            refreshed = true;
            continue;
        }
        throw LLMError::http(exchange.status, Text::prefix(exchange.text, 600));
    }
}

LLMResult CodexResponsesClient::parseEvents(std::string_view text, const std::string& fallbackModel) {
    std::vector<std::string> streamedOrder;
    std::map<std::string, std::string> streamed;
    std::vector<std::string> completedItems;
    std::string outputText;
    std::string model = fallbackModel;
    std::int64_t inputTokens = 0, outputTokens = 0;
    bool completed = false;
    std::optional<std::string> failure;

    forEachLine(text, [&](std::string_view line) {
        if (!line.starts_with("data:")) return true;
        line.remove_prefix(5);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
        if (line == "[DONE]") return false;
        const json event = BoundedJSON::parse(line);
        const auto type = stringAt(event, "type");
        if (!type) return true;

        if (*type == "response.output_text.delta") {
            outputText += stringAt(event, "delta").value_or("");
        } else if (*type == "response.function_call_arguments.delta") {
            const std::string id = stringAt(event, "item_id").value_or("_");
            auto [it, fresh] = streamed.try_emplace(id);
            if (fresh) streamedOrder.push_back(id);
            it->second += stringAt(event, "delta").value_or("");
        } else if (*type == "response.output_item.done") {
            const json& item = objectAt(event, "item");
            if (stringAt(item, "type") == "function_call")
                if (auto args = stringAt(item, "arguments"); args && !args->empty()) completedItems.push_back(*args);
        } else if (*type == "response.completed") {
            completed = true;
            const json& response = objectAt(event, "response");
            if (auto m = stringAt(response, "model")) model = *m;
            const json& usage = objectAt(response, "usage");
            inputTokens = integerAt(usage, "input_tokens");
            outputTokens = integerAt(usage, "output_tokens");
        } else if (*type == "response.failed" || *type == "response.incomplete") {
            const json& response = objectAt(event, "response");
            failure = stringAt(objectAt(response, "error"), "message");
            if (!failure) failure = stringAt(objectAt(response, "incomplete_details"), "reason");
            if (!failure) failure = *type;
        } else if (*type == "error") {
            failure = stringAt(event, "message");
            if (!failure) failure = stringAt(objectAt(event, "error"), "message");
            if (!failure) failure = "error";
        }
        return true;
    });

    if (failure) throw LLMError::backend(*failure);
    if (!completed) throw LLMError::backend("응답이 완료되기 전에 연결이 종료되었습니다.");

    std::vector<const std::string*> candidates;
    for (const auto& c : completedItems) candidates.push_back(&c);
    for (const auto& id : streamedOrder) candidates.push_back(&streamed[id]);
    candidates.push_back(&outputText);
    for (const std::string* candidate : candidates)
        if (auto object = OpenAICompatClient::extractJSON(*candidate))
            return LLMResult{*object, model, inputTokens, outputTokens, std::string(text)};
    throw LLMError::noJSON(Text::prefix(outputText.empty() ? text : std::string_view(outputText), 300));
}

ChatModelReply CodexResponsesClient::respond(const std::string& system, const std::vector<ChatModelMessage>& messages,
                                             const std::vector<ToolSpec>& tools, const ChatTextHandler& onText,
                                             std::stop_token stop) {
    CodexCredentials credentials = auth_->credentials(stop);

    json input = json::array();
    for (const auto& m : messages) {
        if (!m.responseItems.empty()) {
            for (const auto& item : m.responseItems) input.push_back(toNlohmann(item));
        } else if (m.callID) {
            input.push_back({{"type", "function_call_output"}, {"call_id", *m.callID}, {"output", m.text}});
        } else {
            input.push_back({{"role", m.role}, {"content", m.text}});
        }
    }
    json offered = json::array();
    for (const auto& t : tools)
        offered.push_back({{"type", "function"},
                           {"name", t.name},
                           {"description", t.description},
                           {"parameters", toNlohmann(t.parameters)},
                           {"strict", false}});
    json body = {{"model", model_},
                 {"instructions", system},
                 {"store", false},
                 {"stream", true},
                 {"include", json::array({"reasoning.encrypted_content"})},
                 {"input", std::move(input)},
                 {"tools", std::move(offered)}};
    if (reasoningEffort_) body["reasoning"] = {{"effort", *reasoningEffort_}};
    const std::string encoded = RequestEncoding::encoded(body);

    for (int attempt = 0;; ++attempt) {
        HTTPRequest request = baseRequest(credentials);
        request.body = encoded;
        try {
            return ChatStream::read(request, *http_, ChatStreamParser::Format::responses, onText, stop);
        } catch (const LLMError& e) {
            if (e.kase() != LLMError::Case::http || e.status() != 401 || attempt > 0) throw;
        }
        credentials = auth_->refreshAfterRejection(credentials.accessToken, stop);
    }
}

}  // namespace tessaloom
