#pragma once
#include "TessaloomApp/Views/Kit/TaskText.hpp"
#include "TessaloomCore/Models/ChatRecords.hpp"
#include "TessaloomCore/Chat/ContextSearch.hpp"

#include <QString>
#include <QWidget>

#include <set>
#include <vector>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace tessaloom {

class ChatState;

// The words for a conversation's record range, wherever it is named.
namespace ChatFocusButton {
// "기록 안 씀", "모든 기록", a theme with its task count, or the summary.
QString label(const ChatScope& scope, const ChatFocusChoices& choices);
// "", the one title, or the first title with " 외 " and the number of others.
QString summary(const std::vector<ChatFocus>& focus);
// Titles of 19 or more characters become their first 17 and "…".
QString shortened(const std::string& title);
}  // namespace ChatFocusButton

// The searchable list that sets the focus of the current conversation: all
// records, fields of work that narrow the tasks, the tasks, no records. Each
// click is written into the conversation at once.
class ChatFocusTree : public QWidget {
    Q_OBJECT
public:
    using TaskItem = ChatFocusChoices::TaskItem;

    ChatFocusTree(ChatState& chat, bool movesCursor, int maxHeight, QWidget* parent = nullptr);

    // Rebuilds the list from the controller and the search and chip state.
    void apply();

    // The fields of the choices' tasks, as the tasks screen counts and
    // colours them.
    static std::vector<TaskText::FieldStat> fields(const ChatFocusChoices& choices);
    // The tasks that pass the field chips and the search (already trimmed).
    static std::vector<TaskItem> visible(const std::vector<TaskItem>& tasks, const std::set<QString>& filter,
                                         const QString& query);
    // A task is checked when the selection holds it or a theme covering it.
    static bool isOn(const TaskItem& task, const std::vector<TaskItem>& tasks, const std::vector<ChatFocus>& selection);
    // The selection after a click on `task`; a covering theme is split into
    // its other tasks.
    static std::vector<ChatFocus> toggle(const TaskItem& task, const std::vector<TaskItem>& tasks,
                                         const std::vector<ChatFocus>& selection);

    const QString& query() const { return query_; }
    void setQuery(const QString& query);
    const std::set<QString>& fieldFilter() const { return fieldFilter_; }
    void toggleField(const QString& name);

private:
    ChatState& chat_;
    bool movesCursor_;
    int maxHeight_;
    QString query_;
    std::set<QString> fieldFilter_;
    QLineEdit* search_;
    QScrollArea* scroll_;
    QWidget* content_ = nullptr;
};

// The popover body around the list; its closing hands the keyboard back to
// the composer's input.
class ChatFocusPicker : public QWidget {
    Q_OBJECT
public:
    explicit ChatFocusPicker(ChatState& chat, QWidget* parent = nullptr);
    ChatFocusTree* tree() const { return tree_; }

signals:
    // The popover closed; the composer's input takes the keyboard back.
    void closed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    ChatFocusTree* tree_;
};

}  // namespace tessaloom
