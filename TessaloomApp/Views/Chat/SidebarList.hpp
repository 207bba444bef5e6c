#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <optional>
#include <set>
#include <string>
#include <vector>

class QAbstractButton;
class QToolButton;

class QTimer;
class QVariantAnimation;

namespace tessaloom {

// What the sidebar's list is drawn from: the chat's lists, its projects, and
// which conversation is open and which one is answering.
struct SidebarContent {
    struct Project {
        std::string id;
        std::string title;
    };
    std::vector<ChatConversation> conversations;  // all, most recently updated first
    std::vector<ChatConversation> pinned;         // newest pin first
    std::vector<ChatConversation> recent;         // unpinned, most recently updated first
    std::vector<Project> projects;
    std::optional<std::string> currentID;  // only while the chat pane shows it
    std::optional<std::string> busyID;     // the conversation whose answer runs
    std::set<std::string> deletingIDs;     // being deleted: busy as well
    // Not read from the store yet: an empty section then says it is loading.
    bool conversationsLoading = false;
    bool projectsLoading = false;
};

// The sidebar's own presentation state; none of it is stored.
struct SidebarViewState {
    bool pinnedOpen = true;
    bool recentOpen = true;
    bool projectsOpen = true;
    std::set<std::string> collapsedProjects;
    bool selecting = false;
    std::set<std::string> selected;
};

// One line of the list.
struct SidebarRow {
    enum class Kind { header, project, conversation, note };
    Kind kind = Kind::conversation;
    QString title;
    std::string id;       // section key, project id or conversation id
    std::string section;  // hover key of the section the line stands in
    bool open = false;    // header: section open; project: conversation list shown
    int indent = 0;       // conversations under a project
    bool current = false, busy = false, pinned = false, checked = false, selecting = false;

    bool operator==(const SidebarRow&) const = default;
};

namespace SidebarRows {
// The hover keys of the three sections.
inline constexpr const char* pinnedKey = "pinned";
inline constexpr const char* projectsKey = "프로젝트";
inline constexpr const char* recentKey = "recent";

// The lines of the pinned, projects and recent sections, top to bottom.
std::vector<SidebarRow> build(const SidebarContent& content, const SidebarViewState& state);
}  // namespace SidebarRows

class SidebarListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    // Replaces the lines; an unchanged list changes nothing.
    void setRows(std::vector<SidebarRow> rows);
    const std::vector<SidebarRow>& rows() const { return rows_; }
    const SidebarRow& row(int index) const { return rows_[static_cast<std::size_t>(index)]; }
    // The first line showing that conversation in that section ("" for any).
    int rowOf(SidebarRow::Kind kind, const std::string& id, const std::string& section = {}) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<SidebarRow> rows_;
};

// Paints every line of the list; one painter serves all rows.
class SidebarRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kMenuBox = 28;  // the trailing menu button of a conversation
    static constexpr int kChevron = 20;  // the leading chevron of a project

    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Set by the list for the line under the pointer and the open menu.
    int hoverRow = -1;
    int menuRow = -1;
    std::string hoverSection;
    qreal titleOffset = 0;  // sideways slide of the hovered title
    int spinnerAngle = 0;   // of the busy conversation's indicator
};

// The scrolling list of the sidebar. It reports what the user asked for;
// the sidebar decides what that does.
class SidebarListView : public QListView {
    Q_OBJECT
public:
    explicit SidebarListView(QWidget* parent = nullptr);
    SidebarListModel* rowModel() const { return model_; }
    SidebarRowDelegate* rowDelegate() const { return delegate_; }

    // The conversation row's menu button in global coordinates.
    QRect menuButtonRect(int row) const;
    // Marks the row whose pop-up menu is open (-1: none).
    void setMenuRow(int row);
    // Acts as a click at `x` (list coordinates) on the line; used by the
    // keyboard and by tests.
    void activate(int row, int x, Qt::MouseButton button = Qt::LeftButton);
    // The menu button over the conversation line under the pointer (else the
    // current one): the painter draws it, this control takes its clicks and
    // gives it a name for assistive tools.
    QAbstractButton* menuButton() const;

signals:
    void headerToggled(const std::string& key);
    void projectToggled(const std::string& projectID);
    void projectOpened(const std::string& projectID);
    void conversationOpened(const std::string& id);
    void selectionToggled(const std::string& id);
    void menuRequested(int row);
    void contextRequested(int row, const QPoint& globalPos);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setHover(int row);
    void startTitleSlide();
    void placeMenuButton();

    SidebarListModel* model_;
    SidebarRowDelegate* delegate_;
    QTimer* slideDelay_;
    QVariantAnimation* slide_;
    QTimer* spinner_;
    QToolButton* menuButton_ = nullptr;
    int menuButtonRow_ = -1;
};

}  // namespace tessaloom
