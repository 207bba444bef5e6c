#pragma once
#include "TessaloomApp/Views/Kit/TaskText.hpp"

#include <QAbstractButton>
#include <QWidget>
#include <set>

class QVariantAnimation;

namespace tessaloom {

// One field's segment of the bar: a rounded bar in the field's colour, its
// click area four points beyond it on every side.
class FieldSegment : public QAbstractButton {
    Q_OBJECT
public:
    FieldSegment(const TaskText::FieldStat& stat, QWidget* parent);
    void apply(const TaskText::FieldStat& stat, bool dimmed, bool picked);
    const TaskText::FieldStat& stat() const { return stat_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TaskText::FieldStat stat_;
    bool dimmed_ = false;
};

// The bar under the task count: one segment per field as wide as its share;
// clicking segments picks fields, and each picked field unfolds a tree of its
// commonest task types below the bar.
class FieldBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 223;

    explicit FieldBar(QWidget* parent = nullptr);
    // The statistics of every task, the active filter and the tasks (for the
    // type rows and counts of picked fields).
    void apply(const std::vector<TaskText::FieldStat>& stats, const std::set<QString>& active,
               const std::vector<TaskSummary>& tasks);
    // The height the bar takes for these picks.
    static int heightFor(const std::vector<TaskText::FieldStat>& stats, const std::set<QString>& active,
                         const std::vector<TaskSummary>& tasks);
    const std::vector<FieldSegment*>& segments() const { return segments_; }
    QSize sizeHint() const override;

signals:
    void toggled(const QString& field);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Tree {
        TaskText::FieldStat stat;
        std::vector<TaskText::TypeRow> rows;
        int count = 0;
        double a = 0, b = 0, left = 0, column = 0, stem = 0;
    };
    QPainterPath funnel(const Tree& t) const;
    QRectF badge(const Tree& t) const;

    std::vector<FieldSegment*> segments_;
    std::vector<Tree> trees_;
    int height_ = 30;
    QVariantAnimation* reveal_;
    qreal revealed_ = 1;
};

}  // namespace tessaloom
