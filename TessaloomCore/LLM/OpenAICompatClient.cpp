#include "TessaloomCore/LLM/OpenAICompatClient.hpp"

#include "TessaloomCore/LLM/ChatStream.hpp"
#include "TessaloomCore/LLM/RequestEncoding.hpp"
#include "TessaloomCore/Models/JSONValueConversion.hpp"
#include "TessaloomCore/Support/BoundedJSON.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>
#include <set>

namespace tessaloom {

namespace {

using ordered = nlohmann::ordered_json;

constexpr std::size_t kModelListLimit = 2'000'000;
constexpr std::size_t kAnswerLimit = 16u << 20;

std::string excerpt(std::string_view text, std::size_t characters) { return Text::prefix(text, characters); }

std::string textOf(const std::string& bytes) { return Text::isValidUTF8(bytes) ? bytes : std::string(); }

ordered functionTool(const ToolSpec& tool) {
    return ordered{{"type", "function"},
                   {"function", ordered{{"name", tool.name},
                                        {"description", tool.description},
                                        {"parameters", ordered(toNlohmann(tool.parameters))}}}};
}

std::int64_t tokenCount(const nlohmann::json& usage, const char* key) {
    if (!usage.is_object()) return 0;
    auto it = usage.find(key);
    if (it == usage.end() || !it->is_number_integer()) return 0;
    return it->get<std::int64_t>();
}

}  // namespace

OpenAICompatClient::OpenAICompatClient(std::string baseURL, std::string model, std::optional<std::string> apiKey,
                                       double timeout, const HTTPClient& http)
    : baseURL_(std::move(baseURL)), model_(std::move(model)), apiKey_(std::move(apiKey)), timeout_(timeout), http_(&http) {}

void OpenAICompatClient::authorize(HTTPRequest& request) const {
    if (apiKey_ && !apiKey_->empty()) request.headers.emplace_back("Authorization", "Bearer " + *apiKey_);
}

LLMResult OpenAICompatClient::callFunction(const std::string& system, const std::string& user, const ToolSpec& tool,
                                           std::stop_token stop) {
    try {
        return send(system, user, tool, true, stop);
    } catch (const LLMError& e) {
        const bool rejectedChoice = e.kase() == LLMError::Case::http &&
                                    (e.status() == 422 || e.status() == 400 || e.text().find("tool_choice") != std::string::npos);
        if (!rejectedChoice) throw;
    }
    return send(system, user, tool, false, stop);
}

LLMResult OpenAICompatClient::send(const std::string& system, const std::string& user, const ToolSpec& tool,
                                   bool forceTool, std::stop_token stop) const {
    ordered body{{"model", model_},
                 {"stream", false},
                 {"messages", ordered::array({ordered{{"role", "system"}, {"content", system}},
                                              ordered{{"role", "user"}, {"content", user}}})},
                 {"tools", ordered::array({functionTool(tool)})}};
    if (forceTool) body["tool_choice"] = "required";

    HTTPRequest request;
    request.method = "POST";
    request.url = URLText::appendingPath(baseURL_, "chat/completions");
    request.headers = {{"Content-Type", "application/json"}};
    authorize(request);
    request.body = RequestEncoding::encoded(body);
    request.idleTimeout = timeout_;
    request.maxBodyBytes = kAnswerLimit;

    HTTPResponse response;
    try {
        response = http_->send(request, stop);
    } catch (const CancellationError&) {
        throw;  // a stop is no failure of the connection
    } catch (const Error& e) {
        throw LLMError::transport(e.description());
    }
    const std::string text = textOf(response.body);
    if (response.status < 200 || response.status > 299) throw LLMError::http(response.status, excerpt(text, 600));

    const auto json = BoundedJSON::parse(response.body);
    const auto noJSON = [&] { return LLMError::noJSON(excerpt(text, 300)); };
    if (json.is_discarded() || !json.is_object()) throw noJSON();
    const auto choices = json.find("choices");
    if (choices == json.end() || !choices->is_array() || choices->empty() ||
        !std::all_of(choices->begin(), choices->end(), [](const auto& c) { return c.is_object(); }))
        throw noJSON();
    const auto message = choices->front().find("message");
    if (message == choices->front().end() || !message->is_object()) throw noJSON();

    const auto usage = json.find("usage");
    const nlohmann::json noUsage;
    const nlohmann::json& u = usage == json.end() ? noUsage : *usage;
    const auto modelIt = json.find("model");
    const std::string model = modelIt != json.end() && modelIt->is_string() ? modelIt->get<std::string>() : model_;

    std::vector<std::string> candidates;
    if (auto calls = message->find("tool_calls"); calls != message->end() && calls->is_array() &&
                                                  std::all_of(calls->begin(), calls->end(), [](const auto& c) { return c.is_object(); })) {
        for (const auto& call : *calls) {
            auto function = call.find("function");
            if (function == call.end() || !function->is_object()) continue;
            auto arguments = function->find("arguments");
            if (arguments != function->end() && arguments->is_string()) candidates.push_back(arguments->get<std::string>());
        }
    }
    if (auto content = message->find("content"); content != message->end() && content->is_string())
        candidates.push_back(content->get<std::string>());

    for (const auto& candidate : candidates)
        if (auto object = extractJSON(candidate))
            return LLMResult{*object, model, tokenCount(u, "prompt_tokens"), tokenCount(u, "completion_tokens"), text};
    throw LLMError::noJSON(excerpt(candidates.empty() ? text : candidates.front(), 300));
}

ChatModelReply OpenAICompatClient::respond(const std::string& system, const std::vector<ChatModelMessage>& messages,
                                           const std::vector<ToolSpec>& tools, const ChatTextHandler& onText,
                                           std::stop_token stop) {
    ordered list = ordered::array({ordered{{"role", "system"}, {"content", system}}});
    for (const auto& m : messages) {
        ordered entry{{"role", m.role}, {"content", m.text}};
        if (m.callID) entry["tool_call_id"] = *m.callID;
        if (!m.calls.empty()) {
            ordered calls = ordered::array();
            for (const auto& c : m.calls)
                calls.push_back(ordered{{"id", c.id},
                                        {"type", "function"},
                                        {"function", ordered{{"name", c.name}, {"arguments", c.arguments}}}});
            entry["tool_calls"] = std::move(calls);
        }
        list.push_back(std::move(entry));
    }
    ordered body{{"model", model_}, {"stream", true}, {"messages", std::move(list)}};
    if (!tools.empty()) {
        ordered offered = ordered::array();
        for (const auto& t : tools) offered.push_back(functionTool(t));
        body["tools"] = std::move(offered);
    }

    HTTPRequest request;
    request.method = "POST";
    request.url = URLText::appendingPath(baseURL_, "chat/completions");
    request.headers = {{"Content-Type", "application/json"}, {"Accept", "text/event-stream"}};
    authorize(request);
    request.body = RequestEncoding::encoded(body);
    request.idleTimeout = timeout_;
    return ChatStream::read(request, *http_, ChatStreamParser::Format::chatCompletions, onText, stop);
}

bool OpenAICompatClient::ping(std::stop_token stop) const {
    HTTPRequest request;
    request.url = URLText::appendingPath(baseURL_, "models");
    // The key goes along: servers that guard their model list would
    // otherwise fail the check although every real call is accepted.
    authorize(request);
    request.idleTimeout = 5;
    request.maxBodyBytes = kModelListLimit;
    try {
        return http_->send(request, stop).status == 200;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<std::string> OpenAICompatClient::availableModels(std::stop_token stop) const {
    HTTPRequest request;
    request.url = URLText::appendingPath(baseURL_, "models");
    authorize(request);
    request.idleTimeout = 12;
    request.maxBodyBytes = kModelListLimit;
    const auto failed = [] { return LLMError::backend("API에서 모델 목록을 가져오지 못했어요."); };
    HTTPResponse response;
    try {
        response = http_->send(request, stop);
    } catch (const HTTPError& e) {
        if (e.kase() == HTTPError::Case::bodyTooLarge) throw failed();
        throw;
    }
    if (response.status != 200) throw failed();

    const auto json = BoundedJSON::parse(response.body);
    const auto data = json.is_object() ? json.find("data") : json.end();
    if (json.is_discarded() || !json.is_object() || data == json.end() || !data->is_array())
        throw JSONError("모델 목록 응답에 \"data\" 배열이 없습니다");
    std::set<std::string> ids;
    for (const auto& element : *data) {
        auto id = element.is_object() ? element.find("id") : element.end();
        if (!element.is_object() || id == element.end() || !id->is_string())
            throw JSONError("모델 목록 항목에 문자열 \"id\"가 없습니다");
        if (!id->get<std::string>().empty()) ids.insert(id->get<std::string>());
    }
    return {ids.begin(), ids.end()};
}

}  // namespace tessaloom
