#pragma once
#include "TessaloomApp/Views/Kit/TaskText.hpp"

#include <QAbstractListModel>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

class QVariantAnimation;
class QSequentialAnimationGroup;

namespace tessaloom {

// The tasks the list shows, each with its field's colour.
class TaskListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TaskIdRole = Qt::UserRole + 1, ColorRole, FieldLabelRole, TypeRole, TimeRole };
    using QAbstractListModel::QAbstractListModel;

    // Replaces the rows; an unchanged list changes nothing.
    void setTasks(std::vector<TaskSummary> tasks, std::vector<TaskText::FieldStat> stats);
    const std::vector<TaskSummary>& tasks() const { return tasks_; }
    int rowOf(std::int64_t taskId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<TaskSummary> tasks_;
    std::vector<TaskText::FieldStat> stats_;
};

// Paints one task row: the field's dot, the title, the field and type, and
// the worked time. One painter serves every row.
class TaskRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 62;  // the row's frame
    static constexpr int kGap = 8;         // between rows
    static constexpr int kInset = 12;      // outside the frame, left and right

    using QStyledItemDelegate::QStyledItemDelegate;
    void setSelectedTask(std::optional<std::int64_t> id) { selected_ = id; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The row's frame within the item rectangle.
    static QRect frame(const QRect& itemRect);

private:
    std::optional<std::int64_t> selected_;
};

// The task list as a timeline: rows over a dashed spine through their dots,
// and a rounded box behind the selected row that travels to a newly selected
// row leading edge first.
class TaskListView : public QListView {
    Q_OBJECT
public:
    explicit TaskListView(QWidget* parent = nullptr);
    TaskListModel* taskModel() const { return model_; }

    // Marks the selected row and sends the box there (animated when a box
    // shows already, at once otherwise; hidden when the row is not listed).
    void moveBox(std::optional<std::int64_t> taskId);
    // Puts the box on the selected row's current frame without animation.
    void snapBox();
    std::optional<std::int64_t> selectedTask() const { return selected_; }
    // The box in content coordinates; empty while hidden.
    QRectF boxRect() const;
    bool boxAnimating() const;
    QRect rowFrame(std::int64_t taskId) const;
    // Adds the screen's further entries to a row's menu, after "이 업무로 묻기".
    std::function<void(QMenu& menu, std::int64_t taskId)> extendMenu;
    // The menu of the row last right-clicked while it is open (tests).
    QMenu* rowMenu() const { return menu_.data(); }

signals:
    void rowClicked(std::int64_t taskId);
    // The row menu's "이 업무로 묻기".
    void askRequested(std::int64_t taskId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QRect frameInContent(int row) const;

    TaskListModel* model_;
    TaskRowDelegate* delegate_;
    QPointer<QMenu> menu_;
    std::optional<std::int64_t> selected_;
    double boxTop_ = 0, boxBottom_ = 0;
    int boxLeft_ = 0, boxWidth_ = 0;
    QSequentialAnimationGroup* slow_;
    QVariantAnimation* fast_;
    QVariantAnimation* slowEdge_;
};

}  // namespace tessaloom
