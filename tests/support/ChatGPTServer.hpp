#pragma once
// The ChatGPT stand-in for tests of the whole program: the sign-in issuer,
// whose device code stays pending until the user approves it, the account's
// model list, and its model calls answered as a helpful organizing model
// answers. The program reaches it through "TESSALOOM_CHATGPT_LOOPBACK".
#include "support/LoopbackServer.hpp"
#include "support/OrganizingModel.hpp"
#include "support/TestTokens.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <optional>
#include <string>

namespace tessaloom::testing {

struct ChatGPTServer {
    // The device code the program shows the user.
    static constexpr const char* kUserCode = "QWER-7890";

    LoopbackServer server;
    std::atomic<bool> approved{false};

    ChatGPTServer() {
        using json = nlohmann::json;
        server.on("/api/accounts/deviceauth/usercode", [](const LoopRequest&) {
            return LoopResponse{200, json{{"device_auth_id", "dev-1"}, {"user_code", kUserCode}, {"interval", "1"}}.dump()};
        });
        server.on("/api/accounts/deviceauth/token", [this](const LoopRequest&) {
            if (!approved) return LoopResponse{403, R"({"error":"authorization_pending"})"};
            return LoopResponse{200, R"({"authorization_code":"code-1","code_verifier":"ver-1"})"};
        });
        server.on("/oauth/token", [](const LoopRequest&) {
            return LoopResponse{200, json{{"id_token", idToken("new@example.com")},
                                          {"access_token", accessToken(4'000'000'000, "acct-1")},
                                          {"refresh_token", "r1"}}
                                         .dump()};
        });
        server.on("/backend-api/codex/models", [](const LoopRequest&) {
            return LoopResponse{200, R"({"models":[{"slug":"gpt-5.6-luna","display_name":"Luna"}]})"};
        });
        server.on("/backend-api/codex/responses", [](const LoopRequest& r) {
            // The organizer's tools answered as on the chat-completions server;
            // the connection checks and anything else with a plain "ok".
            const json body = json::parse(r.body, nullptr, false);
            std::optional<json> args;
            if (body.contains("tools") && body.contains("input"))
                args = organizingArguments({{"tools", {{{"function", {{"name", body["tools"][0].value("name", "")}}}}}},
                                            {"messages", {{{"content", body["input"][0]["content"][0].value("text", "")}}}}});
            const json done = {{"type", "response.output_item.done"},
                               {"item", {{"type", "function_call"}, {"arguments", args.value_or(json{{"ok", true}}).dump()}}}};
            const json completed = {{"type", "response.completed"}, {"response", {{"status", "completed"}}}};
            return LoopResponse{200, "data: " + done.dump() + "\n\ndata: " + completed.dump() + "\n\n",
                                "text/event-stream"};
        });
        server.on("/backend-api/wham/usage", [](const LoopRequest&) { return LoopResponse{200, "{}"}; });
    }
};

}  // namespace tessaloom::testing
