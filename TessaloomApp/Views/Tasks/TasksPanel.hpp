#pragma once
#include <QWidget>

class QAbstractButton;
class QShortcut;
class QVariantAnimation;

namespace tessaloom {

class TaskState;

// The drawer left of the graph: the tasks page at the task list's width, or
// widened by the detail's width while a task's detail is open, with a close
// button (and Escape) at its top-right corner then. The page is drawn from
// its leading edge and clipped to the panel while the width moves.
class TasksPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kListWidth = 277;
    static constexpr int kAnimationMs = 220;

    // `tasksPage` is the task list with its detail; the panel owns it.
    TasksPanel(TaskState& tasks, QWidget* tasksPage, double detailWidth, QWidget* parent = nullptr);

    void setDetailWidth(double width);
    void apply();
    // The width the panel is on its way to.
    int targetWidth() const;
    QAbstractButton* closeButton() const { return close_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    TaskState& tasks_;
    QWidget* page_;
    QAbstractButton* close_;
    QShortcut* escape_;
    QVariantAnimation* animation_;
    double detailWidth_;
    bool open_ = false;
};

}  // namespace tessaloom
