#pragma once
#include "TessaloomApp/Views/Chat/ChatInput.hpp"
#include "TessaloomApp/Views/Chat/ComposerKit.hpp"
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QFrame;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace tessaloom {

class AppState;
class ChatChipFlow;
class ChatState;
class LibraryState;

// The box in which the user writes a question to the chat: a white card
// with the attachment chips, the growing text input and a bottom row (plus
// button, chips of the next request, send button); under it the pinned
// skills and the AI connection, the tidy hint and the notice. It changes the
// controller's draft, per-request connectors and the current conversation's
// skills and scope in place, and sends through the controller; it stores
// nothing itself.
class ChatComposer : public QWidget {
    Q_OBJECT
public:
    // One row of the shortcut menu: a connector for "@", a skill for "/".
    struct ShortcutChoice {
        std::string id;
        QString name;
        QString icon;
        bool connected = true;
        bool operator==(const ShortcutChoice&) const = default;
    };

    ChatComposer(ChatState& chat, LibraryState& library, AppState& state, QWidget* parent = nullptr);
    ~ChatComposer() override;

    // Inputs of the embedding view.
    void setModelName(const QString& name);
    const QString& modelName() const { return modelName_; }
    void setPendingRecords(std::int64_t count);
    std::int64_t pendingRecords() const { return pendingRecords_; }
    void setShowsNotice(bool shows);
    bool showsNotice() const { return showsNotice_; }
    std::function<void()> openSettings;
    std::function<void()> tidyNow;
    std::function<void()> onOpenConnectors;
    // Called after a question was accepted for sending.
    std::function<void()> onSent;

    // Redraws from the controller, the library and the app state; the
    // composer also follows their change signals by itself.
    void apply();

    // An answer is being written in the conversation on screen.
    bool busy() const;
    // The input's placeholder for a scope.
    static QString placeholder(const ChatScope& scope);

    // Sends the draft when the controller accepts it; stops the running
    // answer instead while one runs (the send button's two roles).
    void send();
    void pressSendButton();

    // The shortcut menu.
    void updateShortcut(std::optional<ChatShortcut> next);
    bool handleShortcutKey(std::uint16_t keyCode);
    std::vector<ShortcutChoice> shortcutChoices() const;
    void chooseShortcut(const ShortcutChoice& choice);
    const std::optional<ChatShortcut>& shortcut() const { return shortcut_; }
    const std::optional<ChatShortcut>& dismissedShortcut() const { return dismissedShortcut_; }
    int shortcutIndex() const { return shortcutIndex_; }
    const std::optional<TextRange>& shortcutCaret() const { return shortcutCaret_; }
    const std::set<std::string>& connectedConnectors() const { return connectedConnectors_; }

    // Whether the connector has a stored sign-in, as the keyring last said;
    // a failing read is "no".
    bool isSignedIn(const std::string& connectorID) const;

    // The popovers and the sheet, opened and closed as the user would.
    bool showPlus() const { return showPlus_; }
    void setShowPlus(bool show);
    bool showFocus() const { return showFocus_; }
    void setShowFocus(bool show);
    bool showConnectors() const { return showConnectors_; }
    void setShowConnectors(bool show);
    bool showConnect() const { return showConnect_; }
    void setShowConnect(bool show);
    bool showSkillPins() const { return showSkillPins_; }
    void setShowSkillPins(bool show);
    bool showLibraryPicker() const { return showLibraryPicker_; }
    void setShowLibraryPicker(bool show);

    // The conversation's connector switches of the connector menu.
    bool connectorOn(const std::string& id) const;
    void setConnectorOn(const std::string& id, bool on);

    // The provider, host and marks of the AI connection control.
    QString effectiveProvider() const;
    QString connectHost() const;
    // Writes the provider into both settings fields and opens the settings.
    void chooseProvider(const QString& provider);

    ChatInput* input() const { return input_; }

private:
    void build();
    void applyChips();
    void applyAttachments();
    void applySkillChips();
    void applyConnection();
    void applyShortcutMenu();
    // The connector menu's signed-in connectors, from the sign-ins last read.
    void takeSignIns();
    void signInsRead();
    void applySendButton();
    void applyHints();
    void setDraft(const QString& text);
    void openPopup(ComposerPopup*& popup, QWidget* anchor, QWidget* content, ComposerPopup::Edge edge);
    void closePopup(ComposerPopup*& popup);
    QWidget* plusMenu();
    QWidget* connectorMenu();
    QWidget* connectMenu();
    // Follows a change of the conversation in the menus that stay open.
    void applyOpenMenus();
    // Asks the input, through the controller's counter, to take the keyboard.
    void raiseInputFocus(std::optional<TextRange> selection);

    ChatState& chat_;
    LibraryState& library_;
    AppState& state_;

    QString modelName_;
    std::int64_t pendingRecords_ = 0;
    bool showsNotice_ = false;

    bool showPlus_ = false;
    bool showFocus_ = false;
    bool showConnectors_ = false;
    bool showConnect_ = false;
    bool showSkillPins_ = false;
    bool showLibraryPicker_ = false;
    std::optional<ChatShortcut> shortcut_;
    std::optional<ChatShortcut> dismissedShortcut_;
    int shortcutIndex_ = 0;
    std::optional<TextRange> shortcutCaret_;
    std::set<std::string> connectedConnectors_;
    std::string shownConversationID_;
    QString shownConnection_;
    int shortcutMenuHeight_ = 0;
    bool lastRunning_ = false;
    bool lastBusy_ = false;

    QWidget* column_ = nullptr;
    QFrame* card_ = nullptr;
    QWidget* attachments_ = nullptr;
    ChatChipFlow* attachmentFlow_ = nullptr;
    QLabel* placeholder_ = nullptr;
    ChatInput* input_ = nullptr;
    QWidget* plusButton_ = nullptr;
    QHBoxLayout* chipRow_ = nullptr;
    QWidget* chipStrip_ = nullptr;
    ComposerSendButton* sendButton_ = nullptr;
    QHBoxLayout* skillRow_ = nullptr;
    QWidget* skillStrip_ = nullptr;
    QWidget* pencil_ = nullptr;
    QWidget* connection_ = nullptr;
    QHBoxLayout* connectionRow_ = nullptr;
    QWidget* tidyHint_ = nullptr;
    QLabel* tidyText_ = nullptr;
    QLabel* notice_ = nullptr;
    QPointer<QWidget> shortcutMenu_;
    WebSwitch* webSwitch_ = nullptr;
    MenuRow* connectorRow_ = nullptr;
    std::vector<std::pair<std::string, WebSwitch*>> connectorSwitches_;
    ComposerPopup* plusPopup_ = nullptr;
    ComposerPopup* connectorsPopup_ = nullptr;
    ComposerPopup* focusPopup_ = nullptr;
    ComposerPopup* connectPopup_ = nullptr;
    ComposerPopup* skillPinsPopup_ = nullptr;
    QPointer<QWidget> libraryPicker_;
};

}  // namespace tessaloom
