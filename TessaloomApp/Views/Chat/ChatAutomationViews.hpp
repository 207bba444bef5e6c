#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"
#include "TessaloomCore/Chat/ContextSearch.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"

#include <QDialog>
#include <QPointer>
#include <QString>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QScrollArea;
class QVBoxLayout;

namespace tessaloom {

class BrandAlert;
class ChatDialogButton;
class ChatDialogFrame;
class ChatInfoRow;

namespace ChatAutomationText {

// "GitHub" when the scope reads GitHub, then its connector ids, joined
// with ", "; empty for neither.
QString connectors(const ChatScope& scope);
// "{hours}시간마다", without grouping digits.
QString every(std::int64_t hours);

}  // namespace ChatAutomationText

// The card on which the user registers an automation the chat proposed: what
// it will ask, how often, and with which scope. It registers nothing itself;
// "등록" asks through `approveRequested`, and every way out closes it.
class ChatAutomationApproval : public QDialog {
    Q_OBJECT
public:
    // `scopeLabel` is the record range in the composer's words;
    // `libraryTitles` the items attached to the conversation or its project.
    ChatAutomationApproval(const ConversationMessage& answer, const ChatScope& scope, const QString& scopeLabel,
                           const std::vector<QString>& libraryTitles, QWidget* parent = nullptr);

    const ConversationMessage& answer() const { return answer_; }
    ChatDialogFrame* frame() const { return frame_; }
    ChatDialogButton* registerButton() const { return register_; }
    ChatDialogButton* cancelButton() const { return cancel_; }
    // The information rows as label and value, in order.
    std::vector<std::pair<QString, QString>> infoRows() const;

signals:
    void approveRequested(const ConversationMessage& answer);

private:
    ConversationMessage answer_;
    ChatDialogFrame* frame_;
    QWidget* info_ = nullptr;
    ChatDialogButton* register_;
    ChatDialogButton* cancel_;
};

// The sheet of the scheduled automations: the list, the detail of the one
// selected (the first until the user picks another), pausing, resuming and
// deleting, and the conversation of the last run. It shows what `apply`
// gives it, anew each time, and asks for every change through its signals.
class ChatSchedulesView : public QDialog {
    Q_OBJECT
public:
    explicit ChatSchedulesView(QWidget* parent = nullptr);

    void apply(const std::vector<ChatAutomation>& automations, const std::vector<ChatConversation>& conversations,
               const ChatFocusChoices& choices, const std::vector<ChatLibraryItem>& library);

    const std::optional<std::string>& selectedID() const { return selectedID_; }
    // The automation the detail shows.
    std::optional<ChatAutomation> selected() const;
    ChatDialogFrame* frame() const { return frame_; }
    QList<QAbstractButton*> listRows() const;
    QAbstractButton* toggleButton(int row) const;
    QAbstractButton* deleteButton(int row) const;
    // The detail's rows as label and value, in order.
    std::vector<std::pair<QString, QString>> detailRows() const;
    QAbstractButton* lastRunButton() const { return lastRun_; }
    QAbstractButton* emptyStateButton() const { return emptyButton_; }
    BrandAlert* deleteConfirmation() const;

signals:
    void toggleRequested(const ChatAutomation& automation);
    void deleteRequested(const ChatAutomation& automation);
    void openConversationRequested(const ChatConversation& conversation);

private:
    void rebuild();
    QWidget* makeEmptyState();
    QWidget* makeList();
    QWidget* makeDetail(const ChatAutomation& automation);
    void askToDelete(const ChatAutomation& automation);

    std::vector<ChatAutomation> automations_;
    std::vector<ChatConversation> conversations_;
    ChatFocusChoices choices_;
    std::vector<ChatLibraryItem> library_;
    std::optional<std::string> selectedID_;

    ChatDialogFrame* frame_;
    QWidget* detail_ = nullptr;
    QWidget* list_ = nullptr;
    QAbstractButton* lastRun_ = nullptr;
    QAbstractButton* emptyButton_ = nullptr;
    QPointer<BrandAlert> confirm_;
};

}  // namespace tessaloom
