// The ChatGPT sign-in in the Secret Service: kept there like every other
// secret, and moved there from an older version's file without ever being
// lost: the file goes only once the keyring gives the same tokens back.
#include "ConnectorTestSupport.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuthStore.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace tessaloom {
namespace {
using testing::ConnectorFixture;
using testing::TempDir;
namespace fs = std::filesystem;

CodexTokens tokens(const std::string& refresh, double lastRefresh) {
    return CodexTokens{"id-" + refresh, "access-" + refresh, refresh, lastRefresh};
}

std::shared_ptr<SecretVault> shared(SecretVault& vault) { return {&vault, [](SecretVault*) {}}; }

TEST(CodexTokenVault, tokensLiveInTheKeyringWithTheLockFileInTheDataFolder) {
    ConnectorFixture f;
    TempDir dir;
    const CodexAuthStore store(shared(f.vault), dir / "data" / "codex-auth.json");
    EXPECT_EQ(store.load(), std::nullopt);
    store.withExclusiveLock([&] { store.save(tokens("r1", 10)); });
    EXPECT_EQ(store.load(), tokens("r1", 10));
    EXPECT_FALSE(fs::exists(store.fileURL())) << "no token file";
    EXPECT_TRUE(fs::exists(store.lockURL()));
    EXPECT_TRUE(f.vault.read(CodexAuthStore::kSecretAccount));
    store.clear();
    EXPECT_EQ(store.load(), std::nullopt);
    EXPECT_EQ(f.vault.read(CodexAuthStore::kSecretAccount), std::nullopt);
}

TEST(CodexTokenVault, anOlderVersionsFileMovesIntoTheKeyringAndNothingIsLost) {
    ConnectorFixture f;
    TempDir dir;
    const fs::path file = dir / "codex-auth.json";
    const CodexAuthStore store(shared(f.vault), file);

    CodexAuthStore(file).save(tokens("from-file", 20));
    EXPECT_TRUE(store.moveFileIntoVault());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(store.load(), tokens("from-file", 20));

    // Newer tokens already in the keyring win over a stale file.
    CodexAuthStore(file).save(tokens("stale", 5));
    EXPECT_TRUE(store.moveFileIntoVault());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(store.load(), tokens("from-file", 20));

    // A file that holds no sign-in stays as it is.
    std::ofstream(file) << "not json";
    EXPECT_TRUE(store.moveFileIntoVault());
    EXPECT_TRUE(fs::exists(file));
    fs::remove(file);

    // A keyring that cannot keep them leaves the file, which stays the store.
    class Refusing : public SecretVault {
    public:
        std::optional<std::string> read(const std::string&) override { return std::nullopt; }
        void store(const std::string&, const std::string&) override { throw SecretVaultError("잠김"); }
        void erase(const std::string&) override {}
    } refusing;
    CodexAuthStore(file).save(tokens("kept", 30));
    EXPECT_FALSE(CodexAuthStore(shared(refusing), file).moveFileIntoVault());
    EXPECT_EQ(CodexAuthStore(file).load(), tokens("kept", 30));

    // One that stores but gives something else back (an answer that was not
    // kept) leaves the file too.
    class Forgetting : public SecretVault {
    public:
        std::optional<std::string> read(const std::string&) override { return std::nullopt; }
        void store(const std::string&, const std::string&) override {}
        void erase(const std::string&) override {}
    } forgetting;
    EXPECT_FALSE(CodexAuthStore(shared(forgetting), file).moveFileIntoVault());
    EXPECT_EQ(CodexAuthStore(file).load(), tokens("kept", 30));
}

TEST(CodexTokenVault, theProgramKeepsTheFileOnlyWhereTheEnvironmentNamesOne) {
    ConnectorFixture f;
    TempDir dir;
    const fs::path named = dir / "named.json";
    {
        testing::ScopedEnv env("TESSALOOM_CODEX_AUTH", named.c_str());
        const auto store = CodexAuthStore::standard(shared(f.vault));
        EXPECT_FALSE(store.inVault());
        EXPECT_EQ(store.fileURL(), named);
    }
    testing::ScopedEnv data("XDG_DATA_HOME", dir.path().c_str());
    testing::ScopedEnv env("TESSALOOM_CODEX_AUTH", "");
    const fs::path older = dir / "Tessaloom" / "codex-auth.json";
    CodexAuthStore(older).save(tokens("older", 40));
    const auto store = CodexAuthStore::standard(shared(f.vault));
    EXPECT_TRUE(store.inVault());
    EXPECT_EQ(store.fileURL(), older);
    EXPECT_EQ(store.load(), tokens("older", 40));
    EXPECT_FALSE(fs::exists(older));
    store.clear();
}

}  // namespace
}  // namespace tessaloom
