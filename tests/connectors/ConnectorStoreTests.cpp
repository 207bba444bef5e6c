// The token records in the secret store, the settings and availability read
// from it, and the catalogue.
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Connectors/ConnectorEntry.hpp"
#include "connectors/ConnectorTestSupport.hpp"

#include <gtest/gtest.h>

namespace tessaloom {
namespace {
using testing::ConnectorFixture;

TEST(ChatSecrets, storesTrimmedTextAndAnEmptyValueDeletes) {
    ConnectorFixture f;
    ChatSecrets secrets(f.vault);
    EXPECT_EQ(secrets.load("plugin-gmail"), "") << "nothing stored is no error";
    secrets.save("  secret-value\n", "plugin-gmail");
    EXPECT_EQ(secrets.load("plugin-gmail"), "secret-value");
    EXPECT_EQ(f.vault.read("plugin-gmail"), "secret-value") << "the keyring itself holds the trimmed text";
    secrets.save(" \n\t", "plugin-gmail");
    EXPECT_EQ(f.vault.read("plugin-gmail"), std::nullopt);
    EXPECT_NO_THROW(secrets.save("", "plugin-gmail")) << "deleting a missing item succeeds";
}

TEST(ChatSecrets, aStoreThatCannotAnswerIsAKoreanErrorNotAFallback) {
    // A vault of a bus that has no secret service.
    class Unreachable : public SecretVault {
    public:
        std::optional<std::string> read(const std::string&) override { throw SecretVaultError("no service"); }
        void store(const std::string&, const std::string&) override { throw SecretVaultError("no service"); }
        void erase(const std::string&) override { throw SecretVaultError("no service"); }
    } vault;
    ChatSecrets secrets(vault);
    try {
        secrets.save("token", "plugin-figma");
        FAIL();
    } catch (const ChatToolError& e) {
        EXPECT_NE(e.message().find("Secret Service"), std::string::npos) << e.message();
        EXPECT_EQ(e.message().find("token"), std::string::npos);
    }
    EXPECT_THROW(secrets.load("plugin-figma"), ChatToolError);
}

TEST(ConnectorToken, decodesByTheRecordsRules) {
    struct Case {
        const char* text;
        bool readable;
    };
    const Case cases[] = {
        {R"({"accessToken":"a"})", true},
        {R"({"accessToken":"a","remoteMCP":null,"other":5})", true},
        {R"({"refreshToken":"r"})", false},
        {R"({"accessToken":5})", false},
        {R"({"accessToken":"a","expiresAt":"soon"})", false},
        {R"({"accessToken":"a","oauthClient":{"id":"c"}})", false},
        {R"({"accessToken":"a","canvaClient":{"id":"c","secret":1}})", false},
        {R"({"accessToken":"a","remoteMCP":"true"})", false},
        {"", false},
        {"[1]", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ConnectorToken::decode(c.text).has_value(), c.readable) << c.text;

    const auto bare = ConnectorToken::decode(R"({"accessToken":"a","remoteMCP":null})");
    EXPECT_EQ(*bare, ConnectorToken{.accessToken = "a"});

    const ConnectorToken full{"a", "r", 1.5, "", CanvaOAuthClient{"ci", "cs"}, ConnectorOAuthClient{"oi", "https://t"},
                              true};
    EXPECT_EQ(ConnectorToken::decode(full.json()), full);
    EXPECT_NE(full.json().find(R"("resource":"")"), std::string::npos) << "an empty resource is kept, not dropped";
    EXPECT_EQ(ConnectorToken{.accessToken = "a"}.json(), R"({"accessToken":"a"})") << "absent fields are left out";
}

TEST(ConnectorAuth, settingsComeFromTheEnvironmentThenTheSecretStore) {
    ConnectorFixture f;
    auto& auth = f.auth();
    EXPECT_EQ(auth.configuration("google-client", "TESSALOOM_GOOGLE_CLIENT_ID"), "");
    f.store("plugin-google-client", "from-keyring");
    EXPECT_EQ(auth.configuration("google-client", "TESSALOOM_GOOGLE_CLIENT_ID"), "from-keyring");
    f.environment["TESSALOOM_GOOGLE_CLIENT_ID"] = "";
    EXPECT_EQ(auth.configuration("google-client", "TESSALOOM_GOOGLE_CLIENT_ID"), "from-keyring") << "empty is unset";
    f.environment["TESSALOOM_GOOGLE_CLIENT_ID"] = "from-env";
    EXPECT_EQ(auth.configuration("google-client", "TESSALOOM_GOOGLE_CLIENT_ID"), "from-env");
}

TEST(ConnectorAuth, availabilityFollowsTheClientSettings) {
    ConnectorFixture f;
    auto& auth = f.auth();
    struct Case {
        const char* id;
        bool bare;       // no settings at all
        bool configured; // every client id set
    };
    const Case cases[] = {
        {"gmail", false, true},  {"drive", false, true},   {"gcal", false, true},    {"github", false, true},
        {"slack", false, true},  {"notion", true, true},   {"lovable", true, true},  {"higgsfield", true, true},
        {"figma", true, true},   {"discord", true, true},  {"canva", true, true},    {"mystery", false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(auth.isAvailable(c.id), c.bare) << c.id;
    f.environment = {{"TESSALOOM_GOOGLE_CLIENT_ID", "g"}, {"TESSALOOM_GITHUB_CLIENT_ID", "h"},
                     {"TESSALOOM_SLACK_CLIENT_ID", "s"}};
    for (const auto& c : cases) EXPECT_EQ(auth.isAvailable(c.id), c.configured) << c.id;
}

TEST(ConnectorAuth, remoteServersAndResourcesAreReadFromTheStoredRecords) {
    ConnectorFixture f;
    auto& auth = f.auth();
    f.store("plugin-higgsfield", R"({"accessToken":"pasted","resource":"r1"})");
    f.store("plugin-lovable", R"({"accessToken":"t","remoteMCP":true})");
    f.store("plugin-notion", "not json");
    f.store("plugin-discord", R"({"accessToken":"bot","resource":"123456"})");
    EXPECT_EQ(auth.remoteIDs(), (std::set<std::string>{"lovable"}));
    EXPECT_EQ(auth.resource("discord"), "123456");
    EXPECT_EQ(auth.resource("notion"), std::nullopt);
    EXPECT_EQ(auth.resource("lovable"), std::nullopt);
    auth.disconnect("discord");
    EXPECT_EQ(auth.resource("discord"), std::nullopt);

    // What a chat run is handed: "" for a connector that is not connected.
    const auto token = auth.tokenSource();
    const auto resource = auth.resourceSource();
    EXPECT_EQ(token("discord"), "");
    EXPECT_EQ(token("higgsfield"), "pasted");
    EXPECT_EQ(resource("higgsfield"), "r1");
    EXPECT_EQ(resource("gmail"), "");
}

TEST(ConnectorEntry, theCatalogueIsFixedAndEveryEntryHasAPrompt) {
    std::vector<std::string> ids;
    for (const auto& e : ConnectorEntry::all()) {
        ids.push_back(e.id);
        EXPECT_FALSE(e.examples.empty()) << e.id;
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"gmail", "drive", "github", "notion", "figma", "slack", "discord",
                                             "higgsfield", "canva", "lovable"}));
    EXPECT_EQ(ConnectorEntry::find("slack")->name, "Slack");
    EXPECT_FALSE(ConnectorEntry::find("Slack"));
    EXPECT_EQ(ConnectorEntry::icon("gcal"), "puzzlepiece.extension");
    EXPECT_EQ(ConnectorEntry::find("lovable")->icon(), "chevron.left.forwardslash.chevron.right");
}

}  // namespace
}  // namespace tessaloom
