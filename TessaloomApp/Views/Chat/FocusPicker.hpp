#pragma once
#include "TessaloomApp/Views/Tasks/TaskText.hpp"
#include "TessaloomCore/Chat/ChatRecords.hpp"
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

// The searchable list that sets the focus of the current conversation.
class ChatFocusTree {
public:
    using TaskItem = ChatFocusChoices::TaskItem;
    static std::vector<TaskText::FieldStat> fields(const ChatFocusChoices& choices);
    static std::vector<TaskItem> visible(const std::vector<TaskItem>& tasks, const std::set<QString>& filter,
                                         const QString& query);
    static bool isOn(const TaskItem& task, const std::vector<TaskItem>& tasks, const std::vector<ChatFocus>& selection);
    static std::vector<ChatFocus> toggle(const TaskItem& task, const std::vector<TaskItem>& tasks,
                                         const std::vector<ChatFocus>& selection);
};

}  // namespace tessaloom
