#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace tessaloom {

class AppState;
class ChatState;
class ProjectEditor;
class ProjectSourcesView;
class ProjectState;
class ProjectTab;

// The page of one project: its title and menu, the composer the chat screen
// hands in, and two tabs, the project's chats with its linked tasks, and its
// sources. Everything it lists follows the projects and chat models; what the
// user changes goes through them.
class ProjectOverview : public QScrollArea {
    Q_OBJECT
public:
    ProjectOverview(AppState& state, ProjectState& projects, ChatState& chat, ChatProject project,
                    std::function<void(const ChatConversation&)> onConversation, QWidget* composer,
                    QWidget* parent = nullptr);
    ~ProjectOverview() override;

    // The chat screen passes the stored copy again after every change.
    void setProject(ChatProject project);
    const ChatProject& project() const { return project_; }

    // The conversations of the project, in the order given.
    static std::vector<ChatConversation> conversations(const std::vector<ChatConversation>& all,
                                                       const std::string& projectID);
    // The project's task items, in the order given; conversation items never.
    static std::vector<ProjectItem> tasks(const std::vector<ProjectItem>& items, const std::string& projectID);
    // The kind menu's title for a source kind; "전체" for anything unknown.
    static QString sourceKindTitle(const QString& kind);
    // The task node id of a "task:" item, when what follows is a decimal
    // 64-bit number.
    static std::optional<std::int64_t> taskNumber(const std::string& itemID);
    // A conversation preview on one line; empty when there is none.
    static QString previewLine(const std::map<std::string, std::string>& previews, const std::string& conversationID);

    // View state.
    const QString& tab() const { return tab_; }
    void setTab(const QString& tab);
    const QString& sourceKind() const { return sourceKind_; }
    void setSourceKind(const QString& kind);
    bool newestFirst() const { return newestFirst_; }
    void setNewestFirst(bool newestFirst);
    bool tasksOpen() const { return tasksOpen_; }
    void setTasksOpen(bool open);
    const std::optional<std::string>& hoveredConversation() const { return hovered_; }

    // The project menu's entries, as the user chooses them.
    void openSettings();
    void askToRename();
    void askToDelete();

    QWidget* header() const { return header_; }
    QLabel* titleLabel() const { return title_; }
    QToolButton* projectMenu() const { return menuButton_; }
    QAction* settingsAction() const { return settingsAction_; }
    QAction* renameAction() const { return renameAction_; }
    QAction* deleteAction() const { return deleteAction_; }
    QToolButton* sortMenu() const { return sortMenu_; }
    QToolButton* kindMenu() const { return kindMenu_; }
    ProjectTab* chatTab() const { return chatTab_; }
    ProjectTab* sourcesTab() const { return sourcesTab_; }
    QWidget* conversationList() const { return chatList_; }
    QWidget* emptyState() const { return empty_; }
    QAbstractButton* tasksDisclosure() const { return disclosure_; }
    QWidget* taskList() const { return taskBox_; }
    ProjectSourcesView* sourcesView() const { return sources_; }
    QLabel* projectsError() const { return projectsError_; }
    QLabel* chatError() const { return chatError_; }
    // The row of a conversation or a task item by its id, and its menus.
    QWidget* conversationRow(const std::string& conversationID) const;
    QWidget* taskRow(const std::string& itemID) const;
    QMenu* moveMenu(const std::string& itemID) const;
    // The dialogs now open, if any.
    QDialog* renameDialog() const { return renameDialog_.data(); }
    QDialog* deleteDialog() const { return deleteDialog_.data(); }
    ProjectEditor* settingsSheet() const;

private:
    void applyHeader();
    void applyTabs();
    void applyConversations();
    void applyTasks();
    void applyBusy();
    void applyErrors();
    void setHovered(const std::optional<std::string>& id);
    // Drops the rows and menus of the ids with that prefix before a rebuild.
    void forgetRows(std::string_view prefix);
    QWidget* makeConversationRow(const ChatConversation& conversation);
    QWidget* makeTaskRow(const ProjectItem& item);

    AppState& state_;
    ProjectState& projects_;
    ChatState& chat_;
    ChatProject project_;
    std::function<void(const ChatConversation&)> onConversation_;

    QString tab_ = QStringLiteral("채팅");
    QString sourceKind_;
    bool newestFirst_ = true;
    std::optional<std::string> hovered_;
    bool tasksOpen_ = false;

    QWidget* header_;
    QLabel* title_;
    QToolButton* menuButton_;
    QAction* settingsAction_;
    QAction* renameAction_;
    QAction* deleteAction_;
    ProjectTab* chatTab_;
    ProjectTab* sourcesTab_;
    QToolButton* sortMenu_;
    QToolButton* kindMenu_;
    QWidget* chatList_;
    QWidget* empty_;
    QVBoxLayout* conversationRows_;
    QAbstractButton* disclosure_;
    QLabel* disclosureText_;
    QLabel* disclosureSymbol_;
    QWidget* taskBox_;
    QVBoxLayout* taskRows_;
    ProjectSourcesView* sources_;
    QLabel* projectsError_;
    QLabel* chatError_;
    std::map<std::string, QWidget*> rowsByID_;
    std::map<std::string, QMenu*> moveMenus_;
    QPointer<QDialog> renameDialog_;
    QPointer<QDialog> deleteDialog_;
    QPointer<ProjectEditor> settingsSheet_;
};

// A capsule tab of the project page: selected, it is filled and outlined in
// the chip colours.
class ProjectTab : public QAbstractButton {
    Q_OBJECT
public:
    ProjectTab(const QString& name, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return isChecked(); }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tessaloom
