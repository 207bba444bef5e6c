#include "TessaloomApp/Model/ClientFactory.hpp"

#include "TessaloomCore/LLM/ChatModelClient.hpp"
#include "TessaloomCore/LLM/Codex/CodexAppServerClient.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuth.hpp"
#include "TessaloomCore/LLM/Codex/CodexResponsesClient.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/LLM/ZulClient.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

namespace tessaloom::ClientFactory {
namespace {

constexpr double kCodexTimeout = 300;
constexpr double kOpenAITimeout = 180;
constexpr double kZulTimeout = 30;

// Stands where a client cannot be built: every call fails with the reason.
class UnusableClient : public LLMClient, public ChatModelClient {
public:
    UnusableClient(std::string model, std::string reason) : model_(std::move(model)), reason_(std::move(reason)) {}
    std::string modelName() const override { return model_; }
    LLMResult callFunction(const std::string&, const std::string&, const ToolSpec&, std::stop_token) override {
        throw LLMError::backend(reason_);
    }
    ChatModelReply respond(const std::string&, const std::vector<ChatModelMessage>&, const std::vector<ToolSpec>&,
                           const ChatTextHandler&, std::stop_token) override {
        throw LLMError::backend(reason_);
    }

private:
    std::string model_;
    std::string reason_;
};

// A setting that points at a connection the user has not set up.
class ConnectionSetupError : public Error {
public:
    explicit ConnectionSetupError(std::string text) : text_(std::move(text)) {}
    std::string description() const override { return text_; }

private:
    std::string text_;
};

// The sign-in as a role other than organizing sees it: a missing sign-in is
// the role's setting at fault, since the user organizes without ChatGPT.
class RoleCredentials : public CodexCredentialProviding {
public:
    RoleCredentials(std::shared_ptr<CodexCredentialProviding> auth, std::string unset)
        : auth_(std::move(auth)), unset_(std::move(unset)) {}
    CodexCredentials credentials(std::stop_token stop) override {
        if (!auth_) throw ConnectionSetupError(unset_);
        try {
            return auth_->credentials(stop);
        } catch (const CodexAuthError& e) {
            if (e.kase() == CodexAuthError::Case::notLoggedIn) throw ConnectionSetupError(unset_);
            throw;
        }
    }
    CodexCredentials refreshAfterRejection(const std::string& rejected, std::stop_token stop) override {
        if (!auth_) throw ConnectionSetupError(unset_);
        return auth_->refreshAfterRejection(rejected, stop);
    }

private:
    std::shared_ptr<CodexCredentialProviding> auth_;
    std::string unset_;
};

// The credentials a role on the ChatGPT account gets.
std::shared_ptr<CodexCredentialProviding> roleAuth(const AppSettings& s, std::shared_ptr<CodexCredentialProviding> auth,
                                                   const char* unset) {
    if (s.llmProvider == "codex") return auth;
    return std::make_shared<RoleCredentials>(std::move(auth), unset);
}

std::string trimSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::shared_ptr<OpenAICompatClient> openAI(const Connection& c, const HTTPClient& http, std::string* problem) {
    const std::string base = trimSpacesAndTabs(c.baseURL);
    if (auto p = baseURLProblem(base)) {
        *problem = *p;
        return nullptr;
    }
    if (auto p = keyProblem(c.apiKey)) {
        *problem = *p;
        return nullptr;
    }
    return std::make_shared<OpenAICompatClient>(base, c.model, cleanKey(c.apiKey), kOpenAITimeout, http);
}

std::shared_ptr<LLMClient> codex(std::shared_ptr<CodexCredentialProviding> auth, const std::string& model,
                                 const char* effort, const HTTPClient& http, const std::string& host) {
    return std::make_shared<CodexResponsesClient>(
        std::move(auth), model, std::string(effort),
        CodexResponsesClient::defaultEndpoint(host.empty() ? CodexResponsesClient::defaultHost : host), http,
        kCodexTimeout);
}

}  // namespace

const char* const kJudgeNeedsChatGPT =
    "판단 모델이 ChatGPT 계정으로 설정되어 있지만 ChatGPT에 로그인하지 않았어요. AI 연결 설정에서 판단 모델의 연결을 "
    "확인해 주세요.";
const char* const kChatNeedsChatGPT =
    "채팅 모델이 ChatGPT 계정으로 설정되어 있지만 ChatGPT에 로그인하지 않았어요. AI 연결 설정에서 채팅 모델의 연결을 "
    "확인해 주세요.";

void connectOrganizing(AppSettings& s, const std::string& provider, const std::string& baseURL,
                       const std::string& model, const std::string& apiKey) {
    const bool judgeFollows = s.judgeGPTProvider == s.llmProvider &&
                              (s.llmProvider == "codex" || Text::trimmed(s.judgeBaseURL) == Text::trimmed(s.llmBaseURL));
    s.llmProvider = s.chatProvider = provider;
    if (judgeFollows) s.judgeGPTProvider = provider;
    if (provider == "codex") return;
    s.llmBaseURL = s.chatBaseURL = baseURL;
    s.llmModel = s.chatModel = model;
    s.llmAPIKey = s.chatAPIKey = apiKey;
    if (!judgeFollows) return;
    s.judgeBaseURL = baseURL;
    s.judgeAPIModel = model;
    s.judgeAPIKey = apiKey;
}

Connection organizing(const AppSettings& s) {
    return {s.llmProvider, s.codexModel, s.llmBaseURL, s.llmModel, s.llmAPIKey};
}

Connection chat(const AppSettings& s) {
    if (s.chatSameAsOrganize) return organizing(s);
    return {s.chatProvider, s.chatCodexModel, s.chatBaseURL, s.chatModel, s.chatAPIKey};
}

std::optional<std::string> baseURLProblem(const std::string& baseURL) {
    const std::string text = trimSpacesAndTabs(baseURL);
    const auto url = URLParts::parse(text);
    if (!url || (url->scheme != "http" && url->scheme != "https") || !url->host || url->host->empty())
        return "연결 주소가 올바른 http(s) URL이 아니에요: " + text;
    return std::nullopt;
}

std::optional<std::string> keyProblem(const std::string& key) {
    for (unsigned char ch : Text::trimmed(key))
        if (ch < 0x20 || ch == 0x7f) return std::string("API 키에 쓸 수 없는 문자가 들어 있어요. 키를 다시 붙여 넣어 주세요.");
    return std::nullopt;
}

std::optional<std::string> cleanKey(const std::string& key) {
    std::string k = Text::trimmed(key);
    if (k.empty()) return std::nullopt;
    return k;
}

std::shared_ptr<LLMClient> makeOpenAIClient(const AppSettings& s, const HTTPClient& http) {
    std::string problem;
    const Connection c = organizing(s);
    if (auto client = openAI(c, http, &problem)) return client;
    return std::make_shared<UnusableClient>(c.model, problem);
}

std::shared_ptr<LLMClient> makeClient(const AppSettings& s, std::shared_ptr<CodexCredentialProviding> auth,
                                      const HTTPClient& http, const std::string& codexHost) {
    if (s.llmProvider == "codex") return codex(std::move(auth), s.codexModel, "medium", http, codexHost);
    return makeOpenAIClient(s, http);
}

std::shared_ptr<LLMClient> makeQuickClient(const AppSettings& s, std::shared_ptr<CodexCredentialProviding> auth,
                                           const HTTPClient& http, const std::string& codexHost) {
    if (s.llmProvider == "codex") return codex(std::move(auth), s.codexModel, "low", http, codexHost);
    return makeOpenAIClient(s, http);
}

ChatBackend makeChatClient(const AppSettings& s, std::shared_ptr<CodexCredentialProviding> auth,
                           const HTTPClient& http) {
    const Connection c = chat(s);
    if (c.provider == "codex")
        return std::make_shared<CodexAppServerClient>(roleAuth(s, std::move(auth), kChatNeedsChatGPT), c.codexModel);
    std::string problem;
    if (auto client = openAI(c, http, &problem)) return std::shared_ptr<ChatModelClient>(client);
    return std::shared_ptr<ChatModelClient>(std::make_shared<UnusableClient>(c.model, problem));
}

ActivityJudging makeJudge(const AppSettings& s, std::shared_ptr<CodexCredentialProviding> auth,
                          const HTTPClient& http, const std::string& codexHost) {
    if (s.judgeProvider != "gpt") {
        auto endpoint = s.judgeEndpoint();
        if (!endpoint) return ActivityJudging::unavailable("판단 모델 Zul의 API 키를 설정해 주세요.");
        if (auto p = keyProblem(endpoint->key)) return ActivityJudging::unavailable(*p);
        const auto key = cleanKey(endpoint->key);
        if (!key) return ActivityJudging::unavailable("판단 모델 Zul의 API 키를 설정해 주세요.");
        endpoint->key = *key;
        return ActivityJudging::zul(std::make_shared<ZulClient>(*endpoint, kZulTimeout, http));
    }
    if (s.judgeGPTProvider == "codex")
        return ActivityJudging::gpt(
            codex(roleAuth(s, std::move(auth), kJudgeNeedsChatGPT), s.judgeCodexModel, "medium", http, codexHost));
    const std::string base = Text::trimmed(s.judgeBaseURL);
    const auto url = URLParts::parse(base);
    const bool usable = url && (url->scheme == "http" || url->scheme == "https") && url->host && !url->host->empty() &&
                        !s.judgeAPIModel.empty();
    if (!usable) return ActivityJudging::unavailable("판단 모델 GPT의 연결 주소, 모델, API 키를 확인해 주세요.");
    if (auto p = keyProblem(s.judgeAPIKey)) return ActivityJudging::unavailable(*p);
    return ActivityJudging::gpt(
        std::make_shared<OpenAICompatClient>(base, s.judgeAPIModel, cleanKey(s.judgeAPIKey), kOpenAITimeout, http));
}

BatchConfig batchConfig(bool themes, const std::optional<std::string>& pipeline, bool calendar) {
    BatchConfig config;
    config.pipeline = pipeline == "single" ? BatchPipeline::single : BatchPipeline::staged;
    config.themes = themes;
    config.findEvents = calendar;
    return config;
}

}  // namespace tessaloom::ClientFactory
