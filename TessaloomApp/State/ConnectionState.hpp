#pragma once
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuth.hpp"
#include "TessaloomCore/LLM/Codex/CodexModels.hpp"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tessaloom {

class CodexAuthManager;
class UserDefaults;
struct ChatBackend;
struct ModelListOutcome;

// What the AI connection takes from the program: the ChatGPT sign-in and the
// host of its model list, usage and responses, the user defaults that keep
// the verified model lists, the owner's settings (read for the providers and
// models, written when a model list replaces a model that is gone), saving
// them alone or applying them to the services, the owner's worker pool, a new
// chat backend as the settings are now, and what follows a change of the
// sign-in (the phase decided again, the first organizing run).
struct ConnectionStateOptions {
    std::shared_ptr<CodexAuthManager> codexAuth;
    std::string codexHost;
    UserDefaults* defaults = nullptr;
    AppSettings* settings = nullptr;
    // How long a verified model list of one account is trusted before a
    // launch verifies the models again.
    double modelListTTL = 12 * 3600;
    std::function<void()> saveSettings;
    std::function<void()> applySettings;
    std::function<std::stop_source(std::function<void(std::stop_token)>)> startWorker;
    std::function<ChatBackend()> makeChatBackend;
    std::function<void()> updatePhase;
    std::function<void()> runBatch;
};

// The AI connection: ChatGPT sign-in and sign-out, the verified model lists,
// usage windows and the two connection tests. Lives on the GUI thread beside
// the app state; every change of a published value announces `changed()`.
// Each operation returns at once; its result arrives as published values.
class ConnectionState : public QObject {
    Q_OBJECT
public:
    explicit ConnectionState(ConnectionStateOptions options, QObject* parent = nullptr);

    // Published values.
    CodexAuthStatus codexStatus;
    std::optional<DeviceCode> deviceCode;
    std::optional<QString> codexMessage;
    // The sign-in server does not allow the device login for this account.
    bool loginBlocked = false;
    std::vector<CodexModel> codexModels;      // usable for organizing
    std::vector<CodexModel> chatCodexModels;  // usable for chat
    bool codexModelsLoading = false;
    std::optional<QString> codexModelsError;
    std::optional<QString> chatCodexModelsError;
    std::optional<CodexUsage> codexUsage;
    std::optional<QString> llmTestResult;
    std::optional<bool> llmTestPassed;  // none while a test runs or before the first
    bool llmTesting = false;
    std::optional<QString> chatTestResult;
    bool chatTesting = false;

    // Makes `id` the chat's ChatGPT model and saves the settings; an empty
    // or unchanged id changes nothing. The running clients stay as they are:
    // the chat builds its client anew for each turn.
    void selectChatModel(const std::string& id);
    void startCodexLogin();
    void cancelCodexLogin();
    void copyDeviceCode();
    void logoutCodex();
    void refreshCodexStatus();
    // Lists and verifies the account's models; `then` runs on this thread
    // once the request it started has ended, at once when it starts none,
    // and never when the request is stopped.
    void loadCodexModels(bool force, std::function<void()> then = {});
    void cancelCodexModelLoading(bool clear);
    void updateCodexModelProviders();
    void loadCodexUsage();
    // Tests the organizing connection of `candidate` (the saved settings when
    // absent) without applying it; only the newest test writes its result.
    void testLLM(std::optional<AppSettings> candidate = std::nullopt);
    void testChatLLM();
    static QString friendlyModelError(const QString& message);

    // Reads the sign-in status off the GUI thread and hands it back on it;
    // none when it cannot be read.
    void readSignInStatus(std::function<void(std::optional<CodexAuthStatus>)> then);
    // The host the ChatGPT clients reach.
    const std::string& codexHost() const { return options_.codexHost; }
    // Stops a sign-in under way and waits for it and for a status read;
    // called as the program quits.
    void stopSignIn();

signals:
    void changed();

private:
    void applyModelLists(std::uint64_t id, bool organize, bool chat, const ModelListOutcome& outcome);
    std::stop_source startWorker(std::function<void(std::stop_token)> job) {
        return options_.startWorker(std::move(job));
    }
    void publish() { emit changed(); }

    ConnectionStateOptions options_;
    bool loginRunning_ = false;
    std::uint64_t modelRequest_ = 0;  // the newest model-list request; 0 when none may write
    std::uint64_t modelRequestCounter_ = 0;
    std::stop_source modelStop_;
    std::vector<std::function<void()>> modelWaiters_;
    std::uint64_t llmTest_ = 0;
    std::stop_source llmTestStop_;
    // Sign-in reads: one runs at a time. Callers that ask while one runs are
    // answered by a read started after they asked, so a keyring that does
    // not answer keeps a worker waiting, never the caller.
    using SignInCallback = std::function<void(std::optional<CodexAuthStatus>)>;
    void startSignInRead();
    bool signInReadRunning_ = false;
    std::vector<SignInCallback> signInAnswering_;  // answered by the read under way
    std::vector<SignInCallback> signInWaiting_;    // asked after it started
    // Declared last so that they are joined before anything they use goes.
    std::jthread authWorker_;
    std::jthread loginWorker_;
};

}  // namespace tessaloom
