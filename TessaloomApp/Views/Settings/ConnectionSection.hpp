#pragma once
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/Model/BackgroundJobs.hpp"
#include "TessaloomApp/Views/Kit/SettingsKit.hpp"

#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace tessaloom {

class AccountRows;
class AppState;
class BrandButton;
class CodexModelField;
class ConnectionState;
class ModelDropdown;
class SettingCheckStatus;
class SettingPill;
class TallRow;

// The "AI 연결" section of the settings: how organizing connects (the
// ChatGPT account or an OpenAI-compatible server), the account's sign-in,
// plan and usage, the connection check, the models of the judge, organizing
// and chat, and the Zul judgement service's key and check. Keys are shown
// only as set or not: a typed key goes to the keyring and the field empties.
// Every edit is saved and applied at once; a change of the organizing
// connection is checked again shortly after the last edit.
class ConnectionSection : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionSection(AppState& state, QWidget* parent = nullptr);
    ~ConnectionSection() override;

    void apply();

    // What the check widgets show: the organizing outcome, or the chat
    // outcome when only that one failed; "확인 중…" while either runs.
    static bool testing(const ConnectionState& state);
    static std::optional<QString> result(const ConnectionState& state);
    // "jiwoo@example.com, plus 요금제로 연결됨"
    static QString accountDetail(const std::optional<std::string>& email, const std::optional<std::string>& plan);
    // What a key field says of a stored key: "" when none is set, else that
    // it is set with at most its last four characters.
    static QString keyPlaceholder(const std::string& key);

    // Checks the organizing connection, then the chat.
    void test();
    void checkZul();

    // The server model lists as last loaded.
    const std::vector<std::string>& apiModels() const { return apiModels_; }
    const std::vector<std::string>& judgeAPIModels() const { return judgeAPIModels_; }
    const std::optional<QString>& zulResult() const { return zulResult_; }

    BrandMenu* providerMenu() const { return provider_; }
    BrandInput* addressField() const { return address_; }
    BrandInput* keyField() const { return key_; }
    QLabel* problemLine() const { return problem_; }
    // The keys on their way to the keyring, or what it did not let them do.
    QLabel* keyStorageLine() const { return keyStorage_; }
    SettingCheckStatus* serverCheck() const { return serverCheck_; }
    QLineEdit* zulKeyField() const { return zulKey_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildJudge();
    QWidget* buildZul();
    QWidget* buildOrganize();
    QWidget* buildChat();
    QWidget* buildExtras();
    // A text field bound to one settings field: refused input shows its
    // message and is not saved.
    void bindText(BrandInput* field, std::string AppSettings::*member,
                  std::optional<std::string> (*check)(std::string_view), bool trim, QLabel* problem);
    void bindKey(QLineEdit* field, std::string AppSettings::*member, QLabel* problem);
    void refreshKeyField(QLineEdit* field, const std::string& key, const QString& whenEmpty);
    void editModel(std::string AppSettings::*member, const QString& value, QLabel* problem);
    void appear();
    void loadServerModels(bool judge);
    void connectionEdited();

    AppState& state_;
    BackgroundJobs jobs_;

    BrandMenu* provider_;
    SettingRow* addressRow_;
    SettingRow* keyRow_;
    SettingRow* statusRow_;
    BrandInput* address_;
    BrandInput* key_;
    QAbstractButton* clearKey_;
    SettingCheckStatus* serverCheck_;
    QLabel* problem_;
    QLabel* keyStorage_;
    AccountRows* mainAccount_;
    SettingCard* secondCard_;
    AccountRows* secondAccount_;
    QWidget* extras_;
    QWidget* deviceBlock_;
    QLabel* code_;
    QLabel* modelsError_;
    QLabel* message_;

    TallRow* judgeRow_;
    SettingPill* gptPill_;
    SettingPill* zulPill_;
    BrandMenu* judgeProvider_;
    QWidget* judgeServer_;
    QLineEdit* judgeAddress_;
    QLineEdit* judgeKey_;
    ModelDropdown* judgeModel_;
    CodexModelField* judgeCodex_;
    QLabel* judgeProblem_;

    TallRow* zulRow_;
    QLineEdit* zulKey_;
    SettingCheckStatus* zulCheck_;
    QLabel* zulProblem_;

    ModelDropdown* organizeServer_;
    CodexModelField* organizeCodex_;
    QLabel* organizeProblem_;
    SettingPill* samePill_;
    SettingPill* splitPill_;
    ModelDropdown* chatServer_;
    CodexModelField* chatCodex_;
    QLabel* chatProblem_;

    // View state, fresh each time the section comes on screen.
    std::optional<QString> zulResult_;
    bool zulChecking_ = false;
    std::vector<std::string> apiModels_;
    std::vector<std::string> judgeAPIModels_;
    std::vector<std::string> apiKeyShown_, judgeKeyShown_;  // what the lists were loaded for
    std::stop_source apiLoad_, judgeLoad_;
    std::uint64_t apiGeneration_ = 0, judgeGeneration_ = 0;
    std::optional<std::pair<std::string, std::string>> zulWatch_;  // key and judge last seen
    bool chatCheckPending_ = false;
    QTimer retest_;
};

// The labelled row of the model choices: title and sub-title at the left,
// the content at the right, a hairline below.
class TallRow : public QWidget {
    Q_OBJECT
public:
    TallRow(const QString& title, const std::optional<QString>& sub, int slot, int top, int bottom,
            std::optional<int> column, QWidget* content, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The account's model picker, or "불러오는 중…" while the lists load.
class CodexModelField : public QWidget {
    Q_OBJECT
public:
    explicit CodexModelField(const QString& accessibleName, QWidget* parent = nullptr);
    void apply(bool loading, const QString& selection, const BrandMenu::Options& models);
    ModelDropdown* dropdown() const { return dropdown_; }

signals:
    void edited(const QString& value);

private:
    QWidget* loading_;
    ModelDropdown* dropdown_;
};

// The ChatGPT account rows of a connection card: signed in (account,
// check and menu, usage), signed out (the login button), or nothing while
// a device code waits.
class AccountRows : public QWidget {
    Q_OBJECT
public:
    AccountRows(ConnectionState& state, ConnectionSection* section, QWidget* parent = nullptr);
    void apply();

private:
    ConnectionState& state_;
    SettingRow* signedIn_;
    SettingRow* usage_;
    SettingRow* signedOut_;
    SettingCheckStatus* check_;
    QWidget* bars_;
    QToolButton* menu_;
};

}  // namespace tessaloom
