// A locked keyring is not an empty one: with the login collection locked and
// no prompter on the bus to open it, reads fail as "locked" (in Korean), items
// are neither erased nor rewritten, and connectors do not ask the user to
// connect a service that is connected.
#include "ConnectorTestSupport.hpp"
#include "support/BusOwner.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"

#include <gio/gio.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <vector>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {
using testing::ConnectorFixture;
using testing::failure;

constexpr const char* kLogin = "/org/freedesktop/secrets/collection/login";

GVariant* call(GDBusConnection* bus, const char* interface, const char* method, GVariant* arguments) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface,
                                                  method, arguments, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr,
                                                  &error);
    if (error) {
        ADD_FAILURE() << method << ": " << error->message;
        g_error_free(error);
    }
    return reply;
}

// Locks the login collection for the test's lifetime; unlocks it again with
// the test password through gnome-keyring's own interface, since no prompt
// can open it on this bus.
class LockedLogin {
public:
    LockedLogin() : bus_(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        const char* paths[] = {kLogin};
        if (GVariant* r = call(bus_, "org.freedesktop.Secret.Service", "Lock",
                               g_variant_new("(@ao)", g_variant_new_objv(paths, 1))))
            g_variant_unref(r);
    }
    ~LockedLogin() {
        GVariant* opened = call(bus_, "org.freedesktop.Secret.Service", "OpenSession",
                                g_variant_new("(sv)", "plain", g_variant_new_string("")));
        if (opened) {
            const gchar* session = nullptr;
            GVariant* output = nullptr;
            g_variant_get(opened, "(v&o)", &output, &session);
            const char password[] = "test-password";
            GVariant* secret = g_variant_new(
                "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, sizeof password - 1, 1), "text/plain");
            if (GVariant* r = call(bus_, "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface",
                                   "UnlockWithMasterPassword", g_variant_new("(o@(oayays))", kLogin, secret)))
                g_variant_unref(r);
            g_variant_unref(output);
            g_variant_unref(opened);
        }
        g_object_unref(bus_);
    }

private:
    GDBusConnection* bus_;
};

TEST(LockedKeyring, readsFailAsLockedAndNothingIsErasedOrTakenForAbsent) {
    ConnectorFixture f;
    f.store("plugin-github", R"({"accessToken":"gho_kept"})");
    f.vault.store("llmAPIKey", "sk-kept");
    {
        LockedLogin locked;
        try {
            f.vault.read("llmAPIKey");
            FAIL() << "a locked item read as absent";
        } catch (const SecretVaultError& e) {
            EXPECT_EQ(e.kind(), SecretVaultError::Kind::locked);
            EXPECT_NE(std::string(e.what()).find("잠겨"), std::string::npos) << e.what();
        }
        EXPECT_THROW(f.vault.erase("llmAPIKey"), SecretVaultError) << "a locked item cannot be erased";

        const std::string refused = failure([&] { f.auth().tokenSource()("github"); });
        EXPECT_NE(refused.find("잠겨"), std::string::npos) << refused;
        EXPECT_EQ(refused.find("연결하세요"), std::string::npos) << refused;
    }
    EXPECT_EQ(f.vault.read("llmAPIKey"), "sk-kept");
    EXPECT_EQ(f.stored("plugin-github"), R"({"accessToken":"gho_kept"})");
    f.vault.erase("llmAPIKey");
}

// A keyring that does not answer (its daemon stopped, as a hung one would
// be) costs a bounded wait: the read ends with "not answering", nothing is
// erased, and once it answers again its keys are there.
TEST(LockedKeyring, aKeyringThatDoesNotAnswerEndsTheWaitAndLosesNothing) {
    SecretServiceVault impatient("com.ombrik.test.unanswered", std::chrono::milliseconds(1500));
    impatient.store("llmAPIKey", "sk-kept");
    const auto keyring = testing::busNameOwner("org.freedesktop.secrets");
    ASSERT_TRUE(keyring) << "nobody owns the keyring's name";
    const pid_t pid = *keyring;

    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    for (const auto& attempt : std::vector<std::function<void()>>{[&] { impatient.read("llmAPIKey"); },
                                                                   [&] { impatient.erase("llmAPIKey"); }}) {
        try {
            attempt();
            ADD_FAILURE() << "a keyring that does not answer answered";
        } catch (const SecretVaultError& e) {
            EXPECT_EQ(e.kind(), SecretVaultError::Kind::notAnswering);
            EXPECT_NE(std::string(e.what()).find("응답하지 않아"), std::string::npos) << e.what();
        }
    }
    ::kill(pid, SIGCONT);
    EXPECT_EQ(impatient.read("llmAPIKey"), "sk-kept");
    impatient.erase("llmAPIKey");
}

}  // namespace
}  // namespace tessaloom
