#include "TessaloomApp/Model/ClientFactory.hpp"
#include "TessaloomCore/LLM/Codex/CodexAppServerClient.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuth.hpp"
#include "TessaloomCore/LLM/Codex/CodexResponsesClient.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"

#include <gtest/gtest.h>

namespace tessaloom {
namespace {

std::shared_ptr<CodexCredentialProviding> noAuth() { return nullptr; }

AppSettings openAI(std::string base, std::string key = "") {
    AppSettings s;
    s.llmProvider = "openai";
    s.llmBaseURL = std::move(base);
    s.llmAPIKey = std::move(key);
    return s;
}

std::string failure(LLMClient& client) {
    try {
        client.callFunction("s", "u", ToolSpec{"t", "d", JSONValue(JSONValue::Object{})});
    } catch (const LLMError& e) {
        return e.text();
    }
    return {};
}

// A base address that is no http(s) URL used to send the user's calls to a
// loopback port silently; now every call says what is wrong.
TEST(ClientFactory, anUnusableAddressOrKeyFailsEveryCallWithTheReason) {
    struct Case { AppSettings settings; const char* reason; };
    const Case cases[] = {
        {openAI("not a url"), "연결 주소가 올바른 http(s) URL이 아니에요"},
        {openAI("ftp://example.com/v1"), "연결 주소가 올바른 http(s) URL이 아니에요"},
        {openAI("http://10.0.0.5/v1", "sk-abc\r\nX-Evil: 1"), "API 키에 쓸 수 없는 문자"},
    };
    for (const auto& c : cases) {
        auto client = ClientFactory::makeClient(c.settings, noAuth(), HTTPClient::shared());
        EXPECT_EQ(dynamic_cast<OpenAICompatClient*>(client.get()), nullptr);
        EXPECT_NE(failure(*client).find(c.reason), std::string::npos) << c.settings.llmBaseURL;
    }
}

TEST(ClientFactory, aUsableOpenAIConnectionGetsATrimmedAddressAndKey) {
    auto client = ClientFactory::makeClient(openAI("  http://127.0.0.1:8080/v1\t", "  sk-abc \n"), noAuth(),
                                            HTTPClient::shared());
    auto* openai = dynamic_cast<OpenAICompatClient*>(client.get());
    ASSERT_NE(openai, nullptr);
    EXPECT_EQ(openai->baseURL(), "http://127.0.0.1:8080/v1");
    EXPECT_EQ(openai->apiKey(), "sk-abc");
    auto empty = ClientFactory::makeClient(openAI("http://127.0.0.1:8080/v1", "   "), noAuth(), HTTPClient::shared());
    EXPECT_EQ(dynamic_cast<OpenAICompatClient*>(empty.get())->apiKey(), std::nullopt);
}

TEST(ClientFactory, codexClientsUseTheOrganizingModel) {
    AppSettings s;
    s.codexModel = "gpt-x";
    auto client = ClientFactory::makeClient(s, noAuth(), HTTPClient::shared());
    ASSERT_NE(dynamic_cast<CodexResponsesClient*>(client.get()), nullptr);
    EXPECT_EQ(client->modelName(), "gpt-x");

    s.chatProvider = "openai";
    s.chatCodexModel = "other";
    auto chat = ClientFactory::makeChatClient(s, noAuth(), HTTPClient::shared());
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<CodexAppServerClient>>(chat));
    EXPECT_EQ(std::get<std::shared_ptr<CodexAppServerClient>>(chat)->model(), "gpt-x");
}

TEST(ClientFactory, judgeIsUnavailableWithTheReasonTheUserCanMend) {
    AppSettings zul;
    zul.judgeProvider = "zul";
    EXPECT_EQ(ClientFactory::makeJudge(zul, noAuth(), HTTPClient::shared()).message,
              "판단 모델 Zul의 API 키를 설정해 주세요.");
    // A key of blanks once crashed every start here.
    for (const char* blank : {" ", " \t ", "\n"}) {
        zul.zulAPIKey = blank;
        EXPECT_EQ(ClientFactory::makeJudge(zul, noAuth(), HTTPClient::shared()).message,
                  "판단 모델 Zul의 API 키를 설정해 주세요.");
    }
    zul.zulAPIKey = "key";
    EXPECT_EQ(ClientFactory::makeJudge(zul, noAuth(), HTTPClient::shared()).kind, ActivityJudging::Kind::zul);

    struct Case { const char* base; const char* model; ActivityJudging::Kind kind; };
    const Case cases[] = {
        {"not a url", "m", ActivityJudging::Kind::unavailable},
        {"http:///v1", "m", ActivityJudging::Kind::unavailable},
        {"http://10.1.1.1/v1", "", ActivityJudging::Kind::unavailable},
        {" http://10.1.1.1/v1\n", "m", ActivityJudging::Kind::gpt},
    };
    for (const auto& c : cases) {
        AppSettings s;
        s.judgeGPTProvider = "openai";
        s.judgeBaseURL = c.base;
        s.judgeAPIModel = c.model;
        const auto judge = ClientFactory::makeJudge(s, noAuth(), HTTPClient::shared());
        EXPECT_EQ(judge.kind, c.kind) << c.base;
        if (c.kind == ActivityJudging::Kind::unavailable) {
            EXPECT_EQ(judge.message, "판단 모델 GPT의 연결 주소, 모델, API 키를 확인해 주세요.");
        }
    }
}

// Choosing a connection takes every role that ran on the old one along; a
// judge connection of the user's own stays.
TEST(ClientFactory, connectingOrganizingTakesTheRolesThatFollowedIt) {
    AppSettings fresh;  // as the first save stores it: everything on "codex"
    ClientFactory::connectOrganizing(fresh, "openai", "http://127.0.0.1:9/v1", "local", "sk-1");
    for (const auto& c : {ClientFactory::organizing(fresh), ClientFactory::chat(fresh)}) {
        EXPECT_EQ(c.provider, "openai");
        EXPECT_EQ(c.baseURL, "http://127.0.0.1:9/v1");
        EXPECT_EQ(c.apiKey, "sk-1");
    }
    EXPECT_EQ(fresh.judgeGPTProvider, "openai");
    EXPECT_EQ(fresh.judgeBaseURL, "http://127.0.0.1:9/v1");
    EXPECT_EQ(fresh.judgeAPIModel, "local");
    EXPECT_EQ(fresh.judgeAPIKey, "sk-1");
    EXPECT_EQ(ClientFactory::makeJudge(fresh, noAuth(), HTTPClient::shared()).kind, ActivityJudging::Kind::gpt);

    // Back to the ChatGPT account: the judge that followed follows again.
    ClientFactory::connectOrganizing(fresh, "codex");
    EXPECT_EQ(fresh.llmProvider, "codex");
    EXPECT_EQ(fresh.chatProvider, "codex");
    EXPECT_EQ(fresh.judgeGPTProvider, "codex");

    AppSettings own = openAI("http://127.0.0.1:9/v1");
    own.judgeGPTProvider = "openai";
    own.judgeBaseURL = "http://judge.example/v1";
    ClientFactory::connectOrganizing(own, "openai", "http://127.0.0.1:10/v1", "local", "");
    EXPECT_EQ(own.judgeBaseURL, "http://judge.example/v1");
    ClientFactory::connectOrganizing(own, "codex");
    EXPECT_EQ(own.judgeGPTProvider, "openai");
}

// A role left on the ChatGPT account while organizing runs through an API key
// and nobody signed in is a setting to mend, not a sign-in request.
TEST(ClientFactory, aRoleOnAnAccountNobodySignedInToIsAConfigurationError) {
    struct SignedOut : CodexCredentialProviding {
        CodexCredentials credentials(std::stop_token) override {
            throw CodexAuthError(CodexAuthError::Case::notLoggedIn);
        }
        CodexCredentials refreshAfterRejection(const std::string&, std::stop_token) override {
            throw CodexAuthError(CodexAuthError::Case::notLoggedIn);
        }
    };
    auto call = [](LLMClient& client) -> std::string {
        try {
            client.callFunction("s", "u", ToolSpec{"t", "d", JSONValue(JSONValue::Object{})});
        } catch (const std::exception& e) {
            return e.what();
        }
        return {};
    };
    AppSettings s = openAI("http://127.0.0.1:9/v1");
    s.judgeGPTProvider = "codex";
    const auto judge = ClientFactory::makeJudge(s, std::make_shared<SignedOut>(), HTTPClient::shared());
    ASSERT_EQ(judge.kind, ActivityJudging::Kind::gpt);
    EXPECT_EQ(call(*judge.llm), ClientFactory::kJudgeNeedsChatGPT);

    // Organizing on the account itself: the sign-in is what is missing.
    AppSettings codex;
    const auto own = ClientFactory::makeJudge(codex, std::make_shared<SignedOut>(), HTTPClient::shared());
    EXPECT_EQ(call(*own.llm), "ChatGPT 로그인이 필요합니다");
}

TEST(ClientFactory, onlyTheExactWordSingleSelectsTheSingleStepPipeline) {
    EXPECT_EQ(ClientFactory::batchConfig(false, "single", false).pipeline, BatchPipeline::single);
    EXPECT_EQ(ClientFactory::batchConfig(false, "Single", false).pipeline, BatchPipeline::staged);
    EXPECT_EQ(ClientFactory::batchConfig(false, std::nullopt, false).pipeline, BatchPipeline::staged);
    const BatchConfig c = ClientFactory::batchConfig(true, std::nullopt, true);
    EXPECT_TRUE(c.themes);
    EXPECT_TRUE(c.findEvents);
    EXPECT_EQ(c.maxRows, 150);
}

}  // namespace
}  // namespace tessaloom
