#pragma once
#include "TessaloomApp/Views/Chat/ChatPane.hpp"
#include "TessaloomApp/Views/Chat/SidebarList.hpp"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace tessaloom {

class BrandAlert;
class ChatState;
class PopMenu;
class ProjectState;

// A navigation row of the sidebar: symbol, title and an optional trailing
// count, on a rounded background while it is the selected row.
class SidebarNavRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarNavRow(const QString& symbol, const QString& title, QWidget* parent = nullptr);
    void setMarked(bool marked);
    bool isMarked() const { return marked_; }
    void setTrailing(const QString& trailing);
    QString trailing() const { return trailing_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString symbol_;
    QString trailing_;
    bool marked_ = false;
    bool hover_ = false;
};

// The chat screen's left column: header, navigation rows, the pinned,
// project and recent conversations, and the bar of batch actions while
// conversations are being selected. It keeps only presentation state; every
// change of data goes through the chat, the projects model or the host.
class ChatSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 261;

    ChatSidebar(ChatState& chat, ProjectState& projects, QWidget* parent = nullptr);

    // The host's pane and search flag, pushed in whenever they change.
    const ChatPane& pane() const { return pane_; }
    void setPane(const ChatPane& pane);
    bool isSearching() const { return searching_; }
    void setSearching(bool searching);

    const SidebarViewState& viewState() const { return state_; }
    const std::optional<QString>& selectionError() const { return selectionError_; }

    // Parts a test or the host may reach.
    SidebarListView* list() const { return list_; }
    QList<SidebarNavRow*> navRows() const { return nav_; }
    QAbstractButton* collapseButton() const { return collapse_; }
    QAbstractButton* selectionToggle() const { return selectToggle_; }
    QWidget* selectionBar() const { return bar_; }
    QAbstractButton* selectAllButton() const { return selectAll_; }
    QAbstractButton* doneButton() const { return done_; }
    QToolButton* moveButton() const { return moveButton_; }
    QAbstractButton* deleteButton() const { return deleteSelected_; }
    QLabel* errorLabel() const { return errorLabel_; }
    QLabel* countLabel() const { return count_; }
    // The open pop-up menu of a row, the right-click menu, the batch-delete
    // alert; null while none shows.
    PopMenu* popMenu() const;
    QMenu* contextMenu() const;
    BrandAlert* deleteAlert() const;

    // Opens a conversation line's pop-up menu or right-click menu (also what
    // the row's button and a secondary click do).
    void openPopMenu(int row);
    void openContextMenu(int row, const QPoint& globalPos);

signals:
    // The sidebar navigated: the host shows that pane.
    void paneChanged(const tessaloom::ChatPane& pane);
    void searchRequested();
    void schedulesRequested();
    void collapseRequested();
    void renameRequested(const tessaloom::ChatConversation& conversation);
    void deleteRequested(const tessaloom::ChatConversation& conversation);

private:
    void navigate(const ChatPane& pane);
    void refresh();
    void refreshNav();
    void refreshBar();
    void pruneSelection();
    void setSelecting(bool on);
    void toggleSelected(const std::string& id);
    void selectAll();
    void batchMove(const std::optional<std::string>& projectID);
    void askBatchDelete();
    void finishBatch(const std::function<void()>& operation);
    void deleteBatch(const std::set<std::string>& ids);
    void batchDeleted(const std::optional<std::string>& failure);
    std::optional<ChatConversation> conversation(const std::string& id) const;
    std::optional<std::string> projectOf(const std::string& conversationID) const;
    bool isBusy(const std::string& id) const;

    ChatState& chat_;
    ProjectState& projects_;
    ChatPane pane_ = ChatPane::chat();
    bool searching_ = false;
    SidebarViewState state_;
    std::optional<QString> selectionError_;
    // A batch deletion is under way: the selection stays, its bar waits.
    bool deletingBatch_ = false;
    std::vector<std::string> knownIDs_;
    std::optional<std::string> busyID_;

    QAbstractButton* collapse_;
    QAbstractButton* selectToggle_;
    QList<SidebarNavRow*> nav_;
    SidebarListView* list_;
    QWidget* bar_;
    QLabel* count_;
    QAbstractButton* selectAll_;
    QAbstractButton* done_;
    QWidget* actions_;
    QToolButton* moveButton_;
    QMenu* moveMenu_;
    QAbstractButton* deleteSelected_;
    QLabel* errorLabel_;
    QPointer<PopMenu> pop_;
    QPointer<QMenu> context_;
    QPointer<BrandAlert> alert_;
};

}  // namespace tessaloom
