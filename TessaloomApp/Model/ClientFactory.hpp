#pragma once
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomCore/Memory/BatchConfig.hpp"
#include "TessaloomCore/Ontology/Staged/ActivityJudging.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace tessaloom {

class ChatModelClient;
class CodexAppServerClient;
class CodexCredentialProviding;
class HTTPClient;
class LLMClient;

// Turns the settings as they are now into new model clients. Nothing here
// keeps a client: each caller asks again after the settings change. A setting
// that cannot work (an address that is no http(s) URL, a key holding control
// characters) gives a client whose every call fails with the reason, so the
// user reads it where the failure shows instead of the call silently going
// elsewhere.
namespace ClientFactory {

struct Connection {
    std::string provider;  // "codex" or "openai"
    std::string codexModel;
    std::string baseURL;
    std::string model;
    std::string apiKey;

    // The model name the screens show for this connection.
    const std::string& shownModel() const { return provider == "codex" ? codexModel : model; }
};
// The organizing connection, and the one the chat uses ("same as organize"
// on gives the organizing one).
Connection organizing(const AppSettings& settings);
Connection chat(const AppSettings& settings);

// Puts organizing on the ChatGPT account ("codex") or on an OpenAI-compatible
// server ("openai" with the address, model and key), and the chat with it.
// The GPT judge moves too when it ran on the organizing connection: only a
// judge connection the user chose himself stays where it is.
void connectOrganizing(AppSettings& settings, const std::string& provider, const std::string& baseURL = {},
                       const std::string& model = {}, const std::string& apiKey = {});

// The text of a role (the chat, the GPT judge) set to the ChatGPT account
// while organizing runs elsewhere and nobody is signed in: a setting to
// mend, not a sign-in the user was ever asked for.
extern const char* const kJudgeNeedsChatGPT;
extern const char* const kChatNeedsChatGPT;

// Why this OpenAI-compatible address or key cannot be used; none when it can.
std::optional<std::string> baseURLProblem(const std::string& baseURL);
std::optional<std::string> keyProblem(const std::string& key);
// The key as it goes into a header: white space trimmed, none when empty.
std::optional<std::string> cleanKey(const std::string& key);

// The ChatGPT clients reach the account at `codexHost` (the ChatGPT web host
// when empty).
std::shared_ptr<LLMClient> makeClient(const AppSettings& settings, std::shared_ptr<CodexCredentialProviding> auth,
                                      const HTTPClient& http, const std::string& codexHost = {});
std::shared_ptr<LLMClient> makeQuickClient(const AppSettings& settings,
                                           std::shared_ptr<CodexCredentialProviding> auth, const HTTPClient& http,
                                           const std::string& codexHost = {});
std::shared_ptr<LLMClient> makeOpenAIClient(const AppSettings& settings, const HTTPClient& http);

// The chat's model backend: a Codex app-server conversation on the ChatGPT
// account, or a model client of an OpenAI-compatible server.
using ChatBackend = std::variant<std::shared_ptr<ChatModelClient>, std::shared_ptr<CodexAppServerClient>>;
ChatBackend makeChatClient(const AppSettings& settings, std::shared_ptr<CodexCredentialProviding> auth,
                           const HTTPClient& http);

ActivityJudging makeJudge(const AppSettings& settings, std::shared_ptr<CodexCredentialProviding> auth,
                          const HTTPClient& http, const std::string& codexHost = {});

BatchConfig batchConfig(bool themes, const std::optional<std::string>& pipeline, bool calendar);

}  // namespace ClientFactory
}  // namespace tessaloom
