#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomCollectors/PrivacyFilter.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "support/MemoryVault.hpp"
#include "support/ScreenThreadWaits.hpp"
#include "support/TestSupport.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace tessaloom {
namespace {
using testing::TempDir;

using TestVault = testing::MemoryVault;
// The model's calls that wait on the vault, tested directly: no screen is
// drawn here, and the program makes them on workers.
using VaultCalls = testing::ScaffoldingWaits;

TEST(AppSettings, nothingStoredGivesTheDefaults) {
    TempDir dir;
    // A home whose desktop keeps no list of named folders.
    testing::ScopedEnv home("HOME", dir.path().c_str());
    testing::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
    UserDefaults defaults(dir / "defaults.json");
    const AppSettings s = AppSettings::load(defaults, nullptr);
    EXPECT_EQ(s, AppSettings());
    EXPECT_EQ(s.codexModel, "gpt-5.6-luna");
    EXPECT_EQ(s.llmBaseURL, "http://localhost:5010/v1");
    EXPECT_EQ(s.retentionDays, 7);
    EXPECT_TRUE(std::is_sorted(s.excludedBundles.begin(), s.excludedBundles.end()));
    EXPECT_FALSE(s.excludedBundles.empty());
    EXPECT_EQ(s.folderRoots, (std::vector<std::string>{"~/Desktop", "~/Documents"}));
    EXPECT_FALSE(defaults.has("tessaloom.settings.v1"));
}

TEST(AppSettings, absentFieldsCopyTheOrganizingOnesAndProvidersAreMended) {
    struct Case {
        const char* json;
        std::string chatProvider, judgeGPTProvider, llmProvider, judgeProvider;
        bool same;
    };
    const Case cases[] = {
        {R"({})", "codex", "codex", "codex", "gpt", true},
        {R"({"llmProvider":"openai","llmBaseURL":"http://10.0.0.2/v1","llmModel":"m"})", "openai", "openai", "openai", "gpt", true},
        {R"({"llmProvider":"anthropic"})", "codex", "codex", "codex", "gpt", true},
        {R"({"llmProvider":"anthropic","chatProvider":"codex"})", "codex", "codex", "codex", "gpt", false},
        {R"({"judgeProvider":"ZUL"})", "codex", "codex", "codex", "gpt", true},
        {R"({"judgeProvider":"zul","llmProvider":null})", "codex", "codex", "codex", "zul", true},
        {R"({"chatBaseURL":"http://other/v1","chatAPIKey":"k"})", "codex", "codex", "codex", "gpt", true},
    };
    for (const auto& c : cases) {
        const AppSettings s = AppSettings::decode(c.json);
        EXPECT_EQ(s.llmProvider, c.llmProvider) << c.json;
        EXPECT_EQ(s.chatProvider, c.chatProvider) << c.json;
        EXPECT_EQ(s.judgeGPTProvider, c.judgeGPTProvider) << c.json;
        EXPECT_EQ(s.judgeProvider, c.judgeProvider) << c.json;
        EXPECT_EQ(s.chatSameAsOrganize, c.same) << c.json;
    }
    const AppSettings openai = AppSettings::decode(R"({"llmProvider":"openai","llmBaseURL":"http://10.0.0.2/v1","llmModel":"m"})");
    EXPECT_EQ(openai.chatBaseURL, "http://10.0.0.2/v1");
    EXPECT_EQ(openai.judgeAPIModel, "m");
}

// One wrong value used to throw the whole record away, with the user's
// excluded applications and keys; now it costs only its own field.
TEST(AppSettings, aWrongTypedValueResetsOnlyItsOwnField) {
    std::vector<std::string> bad;
    const AppSettings s = AppSettings::decode(
        R"({"retentionDays":"30","captureText":1,"llmModel":"mine","excludedBundles":["org.keepassxc.KeePassXC",7,"org.example.Vault"],"batchEnabled":false})",
        &bad);
    EXPECT_EQ(s.retentionDays, 7);
    EXPECT_TRUE(s.captureText);
    EXPECT_EQ(s.llmModel, "mine");
    EXPECT_FALSE(s.batchEnabled);
    EXPECT_EQ(s.excludedBundles, (std::vector<std::string>{"org.keepassxc.KeePassXC", "org.example.Vault"}));
    EXPECT_EQ(bad, (std::vector<std::string>{"captureText", "retentionDays", "excludedBundles"}));
    EXPECT_EQ(AppSettings::decode(R"({"excludedBundles":[]})").excludedBundles, std::vector<std::string>{});
    EXPECT_EQ(AppSettings::decode("not json"), AppSettings());
}

// The list earlier versions wrote as the default held the Mac's ids and the
// same application under several ids: the screen showed "스크린샷 도구" four
// times. Read back, every application is listed once, under a Linux id.
TEST(AppSettings, theExcludedApplicationsAreLinuxIdsEachShownOnce) {
    auto names = [](const std::vector<std::string>& ids) {
        std::vector<std::string> out;
        for (const auto& id : ids) {
            const auto it = PrivacyFilter::defaultNames().find(id);
            out.push_back(it == PrivacyFilter::defaultNames().end() ? id : it->second);
        }
        return out;
    };
    auto expectTidy = [&](const std::vector<std::string>& ids) {
        auto shown = names(ids);
        std::ranges::sort(shown);
        EXPECT_EQ(std::ranges::adjacent_find(shown), shown.end()) << ::testing::PrintToString(shown);
        for (const auto& id : ids) EXPECT_FALSE(id.starts_with("com.apple.")) << id;
    };
    expectTidy(AppSettings().excludedBundles);

    const std::string earlier = R"({"excludedBundles":[
        "1password","bitwarden","com.1password.1password","com.agilebits.onepassword7","com.apple.Passwords",
        "com.apple.ScreenSaver.Engine","com.apple.keychainaccess","com.apple.loginwindow","com.apple.screencaptureui",
        "com.bitwarden.desktop","com.dashlane.dashlanephonefinal","com.lastpass.LastPass","keepassxc","light-locker",
        "lightdm-gtk-greeter","org.flameshot.Flameshot","org.gnome.ScreenSaver","org.gnome.Screenshot",
        "org.gnome.World.Secrets","org.gnome.seahorse.Application","org.keepassxc.KeePassXC","org.keepassxc.keepassxc",
        "org.kde.kwalletmanager","org.kde.kwalletmanager5","org.kde.spectacle","seahorse","xscreensaver",
        "org.example.Vault","org.example.Vault",""]})";
    const auto read = AppSettings::decode(earlier).excludedBundles;
    expectTidy(read);
    EXPECT_EQ(read, (std::vector<std::string>{"1password", "bitwarden", "org.keepassxc.KeePassXC",
                                              "org.flameshot.Flameshot", "org.gnome.Screenshot",
                                              "org.gnome.World.Secrets", "org.gnome.seahorse.Application",
                                              "org.kde.kwalletmanager5", "org.kde.spectacle", "xscreensaver",
                                              "org.example.Vault"}));
    // Each application is still excluded under the ids it was listed by.
    const PrivacyFilter filter({read.begin(), read.end()});
    for (const char* id : {"keepassxc", "com.bitwarden.desktop", "seahorse", "org.kde.kwalletmanager"})
        EXPECT_TRUE(filter.isExcluded(id)) << id;
}

TEST(AppSettings, retentionIsBroughtIntoRange) {
    struct Case { const char* json; std::int64_t days; };
    const Case cases[] = {{R"({"retentionDays":-5})", 0}, {R"({"retentionDays":0})", 0},
                          {R"({"retentionDays":30})", 30}, {R"({"retentionDays":99999999})", 3650},
                          {R"({"retentionDays":2.5})", 7}};
    for (const auto& c : cases) EXPECT_EQ(AppSettings::decode(c.json).retentionDays, c.days) << c.json;
}

TEST(AppSettings, savedSettingsComeBackEqualWithKeysOnlyInTheVault) {
    const VaultCalls vaultCalls;
    TempDir dir;
    UserDefaults defaults(dir / "config" / "defaults.json");
    auto vault = std::make_shared<TestVault>();
    AppSettings s;
    s.llmProvider = "openai";
    s.llmAPIKey = "sk-organize";
    s.zulAPIKey = "zul-key";
    s.excludedBundles = {"a.b"};
    s.retentionDays = 12;
    const auto result = s.save(defaults, vault.get());
    EXPECT_FALSE(result.problem);

    std::ifstream in(dir / "config" / "defaults.json");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("sk-organize"), std::string::npos);
    EXPECT_EQ(text.find("zul-key"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "config" / "defaults.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    UserDefaults again(dir / "config" / "defaults.json");
    EXPECT_EQ(AppSettings::load(again, vault.get()), s);

    // A key cleared by the user leaves the vault too.
    s.zulAPIKey.clear();
    s.save(defaults, vault.get());
    EXPECT_FALSE(vault->items.contains("zulAPIKey"));
}

TEST(AppSettings, withoutASecretServiceAKeyServesThisRunAndTheReasonIsGiven) {
    const VaultCalls vaultCalls;
    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    TestVault broken(false);
    AppSettings s;
    s.chatAPIKey = "sk-chat";
    const auto result = s.save(defaults, &broken);
    EXPECT_EQ(result.problem, "키링을 쓸 수 없어 이번 실행 동안만 API 키를 씁니다.");
    ASSERT_TRUE(result.failure);
    EXPECT_NE(std::string(result.failure->what()).find("org.freedesktop.secrets"), std::string::npos)
        << "the vault's own words are kept for the log";
    EXPECT_EQ(defaults.jsonValue("tessaloom.settings.v1")->find("sk-chat"), std::string::npos);

    AppSettings::KeyStorage storage;
    const AppSettings loaded = AppSettings::load(defaults, &broken, &storage);
    EXPECT_EQ(loaded.chatAPIKey, "");
    EXPECT_TRUE(storage.problem);
}

// A key the keyring would not give at start used to be erased by the next
// save, and dropped from "apiKeysSet" for good.
TEST(AppSettings, aKeyThatCouldNotBeReadIsNeitherErasedNorForgotten) {
    const VaultCalls vaultCalls;
    TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    TestVault vault;
    AppSettings s;
    s.llmProvider = "openai";
    s.llmAPIKey = "sk-organize";
    s.zulAPIKey = "zul-key";
    ASSERT_FALSE(s.save(defaults, &vault).problem);

    vault.locked = true;
    AppSettings::KeyStorage storage;
    AppSettings loaded = AppSettings::load(defaults, &vault, &storage);
    EXPECT_EQ(loaded.llmAPIKey, "");
    EXPECT_EQ(storage.unread, (std::vector<std::string>{"llmAPIKey", "zulAPIKey"}));
    ASSERT_TRUE(storage.problem);
    EXPECT_NE(storage.problem->find("키링이 잠겨"), std::string::npos) << *storage.problem;

    // The keyring opens again before the user saves another setting: the
    // save must not erase what it could not read, nor drop it from the list.
    vault.locked = false;
    loaded.retentionDays = 30;
    const auto saved = loaded.save(defaults, &vault, storage.unread);
    EXPECT_EQ(saved.unread, storage.unread);
    EXPECT_EQ(vault.items["llmAPIKey"], "sk-organize");
    EXPECT_EQ(vault.items["zulAPIKey"], "zul-key");
    EXPECT_EQ(AppSettings::load(defaults, &vault).llmAPIKey, "sk-organize");

    // Read again once the keyring answers; a key entered meanwhile wins.
    loaded.zulAPIKey = "new-zul";
    loaded.readUnreadKeys(&vault, storage);
    EXPECT_EQ(loaded.llmAPIKey, "sk-organize");
    EXPECT_EQ(loaded.zulAPIKey, "new-zul");
    EXPECT_TRUE(storage.unread.empty());
    EXPECT_FALSE(storage.problem);
}

TEST(AppSettings, judgeEndpointNeedsTheZulJudgeAndAKey) {
    AppSettings s;
    s.judgeProvider = "zul";
    EXPECT_FALSE(s.judgeEndpoint());
    s.zulAPIKey = " \t";
    EXPECT_FALSE(s.judgeEndpoint()) << "a stored key of blanks is no key";
    s.zulAPIKey = " key ";
    ASSERT_TRUE(s.judgeEndpoint());
    EXPECT_EQ(s.judgeEndpoint()->model, "zul-latest");
    s.judgeProvider = "gpt";
    EXPECT_FALSE(s.judgeEndpoint());
}

TEST(UserDefaults, valuesOfAnotherTypeReadAsAbsentAndABrokenFileIsLeftAlone) {
    TempDir dir;
    const auto file = dir / "defaults.json";
    {
        std::ofstream out(file);
        out << R"({"calendar":"yes","themes":true,"batchPipeline":"single"})";
    }
    UserDefaults d(file);
    EXPECT_EQ(d.boolValue("calendar"), std::nullopt);
    EXPECT_EQ(d.boolValue("themes"), true);
    EXPECT_EQ(d.stringValue("batchPipeline"), "single");
    EXPECT_EQ(d.doubleValue("batchPipeline"), std::nullopt);

    {
        std::ofstream out(file);
        out << "{broken";
    }
    UserDefaults broken(file);
    EXPECT_FALSE(broken.has("themes"));
    std::ifstream in(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "{broken");
}

}  // namespace
}  // namespace tessaloom
