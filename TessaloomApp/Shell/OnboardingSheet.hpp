#pragma once
#include "TessaloomCore/Models/AppPhase.hpp"
#include "TessaloomApp/Shell/OnboardingPermissions.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuth.hpp"
#include "TessaloomCore/Models/OnboardingFlow.hpp"

#include <QWidget>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>

class QLabel;
class QPushButton;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QAbstractButton;
class QHBoxLayout;

namespace tessaloom {

class AppState;
struct AppSettings;
class BrandButton;
class GnomeExtensionAccess;

// The first-run sheet over the whole workspace: the login half (how to
// connect an AI, the connection, the optional judge service) and the
// permissions half, each with a bottom bar of back and action buttons.
class OnboardingSheet : public QWidget {
    Q_OBJECT
public:
    enum class Method { choose, chatgpt, apiKey, judge, judgeZul };

    // `permissions`: the small tiles' state; the desktop's own when none.
    explicit OnboardingSheet(AppState& state, QWidget* parent = nullptr, OnboardingPermissions* permissions = nullptr);
    ~OnboardingSheet() override;

    // The page `TESSALOOM_ONBOARDING` asks for, read once per process.
    static Method initialMethod();
    static Method methodFromRaw(const char* raw);

    // Follows the app state: page, texts and the reactions to a sign-in.
    void apply();
    Method method() const { return method_; }
    void setMethod(Method method);
    const std::optional<QString>& notice() const { return notice_; }
    bool testing() const { return testing_; }
    // Shows the connection choice again (from the account popover).
    void showConnectionChoice();
    // Whether the API key page's address and model are filled in.
    bool apiKeyReady() const;

    // The sheet's operations, also pressed by the tests.
    void goBack();
    void goJudge();
    void chooseChatGPT();
    void openChatGPT();
    void confirmChatGPT();
    void connectAPI();
    void connectJudge();
    void allowAll();
    void allowAccessibility();
    OnboardingPermissions& permissions() { return *perms_; }
    // The GNOME Shell extension the screen-recording tile asks for on GNOME.
    GnomeExtensionAccess& gnomeExtension() { return *gnome_; }
    void installGnomeExtension();
    void finish();

    QLineEdit* apiURLField() const { return apiURL_; }
    QLineEdit* apiModelField() const { return apiModel_; }
    QLineEdit* apiKeyField() const { return apiKey_; }
    QLineEdit* zulKeyField() const { return zulKey_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void useChatGPTProvider();
    void finishJudge(const std::string& provider);
    void refreshGrants();
    void takeGrants();
    void rebuildPermissions();
    void rebuildBar();
    QWidget* buildChoose();
    QWidget* buildChatGPT();
    QWidget* buildAPIKey();
    QWidget* buildJudge();
    QWidget* buildJudgeZul();
    QWidget* buildPermissions();
    bool loginHalf() const;

    AppState& state_;
    Method method_;
    std::optional<QString> notice_;
    bool testing_ = false;
    QString barKey_;  // what the bottom bar was last made for
    std::optional<AppPhase> lastPhase_;
    std::optional<bool> lastSignedIn_;
    // The settings under the API key test; applied only once it passed.
    std::unique_ptr<AppSettings> draft_;

    QStackedWidget* pages_;
    QWidget* bar_;
    QHBoxLayout* barLayout_;
    QLabel* alreadyConnected_;
    QLabel* code_;
    QLabel* codeWaiting_;
    QAbstractButton* copy_;
    QLabel* chatgptMessage_;
    QLineEdit* apiURL_;
    QLineEdit* apiModel_;
    QLineEdit* apiKey_;
    QLabel* apiResult_;
    QLineEdit* zulKey_;
    QLabel* zulResult_;
    // The permissions page's content, built again when what it shows changed.
    QWidget* permissionsBox_;
    std::optional<std::pair<RecordingReach::Facts, std::set<int>>> shownGrants_;
    // The speech model's download and the coding assistants found, as the
    // page shows them.
    QString shownSpeech_;
    bool codingAsked_ = false;  // "허용하기" was pressed on the coding assistants' tile
    OnboardingPermissions* perms_;
    GnomeExtensionAccess* gnome_;
    QTimer* poll_;
    std::jthread judgeWorker_;
};

}  // namespace tessaloom
