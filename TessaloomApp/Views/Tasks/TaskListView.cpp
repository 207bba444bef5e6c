#include "TessaloomApp/Views/Tasks/TaskListView.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/ShownName.hpp"
#include "TessaloomApp/Views/Kit/ThinScrollLight.hpp"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPauseAnimation>
#include <QScrollBar>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

namespace tessaloom {
namespace {

constexpr QColor kTitle(42, 32, 27);
constexpr QColor kField(110, 104, 98);
constexpr QColor kArrow(184, 175, 168);
constexpr QColor kType(140, 131, 124);
constexpr QColor kSpine(207, 200, 193);
constexpr QColor kBox(236, 230, 224);
constexpr int kPadX = 15, kPadY = 12;

// The row painter's faces and their metrics, made once: a scroll paints
// dozens of rows a frame.
struct RowFaces {
    QFont bold = BrandFonts::face("SUIT-Bold", 14), title = BrandFonts::face("SUIT-Medium", 14);
    QFont medium = BrandFonts::face("SUIT-Medium", 11), regular = BrandFonts::face("SUIT-Regular", 11);
    QFontMetricsF boldMetrics{bold}, titleMetrics{title}, mm{medium}, rm{regular};
};
const RowFaces& faces() {
    static const RowFaces f;
    return f;
}

}  // namespace

// MARK: model

void TaskListModel::setTasks(std::vector<TaskSummary> tasks, std::vector<TaskText::FieldStat> stats) {
    if (tasks == tasks_ && stats == stats_) return;
    beginResetModel();
    tasks_ = std::move(tasks);
    stats_ = std::move(stats);
    endResetModel();
}

int TaskListModel::rowOf(std::int64_t taskId) const {
    const auto it = std::ranges::find(tasks_, taskId, &TaskSummary::id);
    return it == tasks_.end() ? -1 : static_cast<int>(it - tasks_.begin());
}

int TaskListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(tasks_.size());
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(tasks_.size())) return {};
    const TaskSummary& t = tasks_[static_cast<std::size_t>(index.row())];
    const QString field = TaskText::fieldName(t);
    const bool typed = t.taskType && !t.taskType->empty() && QString::fromStdString(*t.taskType) != field;
    switch (role) {
    // A title the model took from a window's title is a name from outside.
    case Qt::DisplayRole: return shownName(t.title);
    case Qt::AccessibleTextRole:
        return shownName(t.title) + QStringLiteral(", ") + field +
               (typed ? QStringLiteral(" › ") + QString::fromStdString(*t.taskType) : QString()) + QStringLiteral(", ") +
               TaskText::rowTime(t.activeSeconds);
    case TaskIdRole: return QVariant::fromValue<qint64>(t.id);
    case ColorRole: return TaskText::colorOf(stats_, field);
    case FieldLabelRole: return field;
    case TypeRole: return typed ? QString::fromStdString(*t.taskType) : QString();
    case TimeRole: return TaskText::rowTime(t.activeSeconds);
    default: return {};
    }
}

// MARK: row painter

QRect TaskRowDelegate::frame(const QRect& itemRect) {
    return QRect(itemRect.left() + kInset, itemRect.top(), itemRect.width() - 2 * kInset, kRowHeight);
}

QSize TaskRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight + kGap};
}

void TaskRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    const QRect r = frame(option.rect);
    const bool selected = selected_ && index.data(TaskListModel::TaskIdRole).toLongLong() == *selected_;
    if (!selected && (option.state & QStyle::State_MouseOver)) paintHoverShade(*p, r, 8, 1);

    const QColor color = index.data(TaskListModel::ColorRole).value<QColor>();
    const QPointF dot(r.left() + kPadX + 7, r.top() + kPadY + 4 + 5);
    p->setPen(Qt::NoPen);
    if (selected) {
        QColor halo = color;
        halo.setAlphaF(0.25);
        p->setBrush(halo);
        p->drawEllipse(dot, 10, 10);
    }
    p->setBrush(color);
    p->drawEllipse(dot, 5, 5);

    const int textLeft = r.left() + kPadX + 14 + 9;
    const int textWidth = r.right() - kPadX - textLeft;
    const RowFaces& f = faces();
    const QFont& titleFont = selected ? f.bold : f.title;
    const QFontMetricsF& titleMetrics = selected ? f.boldMetrics : f.titleMetrics;
    p->setFont(titleFont);
    p->setPen(kTitle);
    const QRectF titleRect(textLeft, r.top() + kPadY, textWidth, titleMetrics.height());
    p->drawText(titleRect, Qt::AlignLeft | Qt::AlignTop,
                titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));

    // The detail line: field › type on the left, cut first; the time whole.
    const QFont& medium = f.medium;
    const QFont& regular = f.regular;
    const QFontMetricsF &mm = f.mm, &rm = f.rm;
    const double baseline = titleRect.bottom() + 3 + mm.ascent();
    const QString time = index.data(TaskListModel::TimeRole).toString();
    const double timeWidth = rm.horizontalAdvance(time);
    p->setFont(regular);
    p->setPen(kType);
    p->drawText(QPointF(r.right() - kPadX - timeWidth, baseline), time);

    double room = textWidth - timeWidth - 4 - 6;
    double x = textLeft;
    const auto run = [&](const QString& text, const QFont& font, const QFontMetricsF& m, const QColor& c) {
        if (room <= 0) return;
        const QString shown = m.horizontalAdvance(text) <= room ? text : m.elidedText(text, Qt::ElideRight, room);
        p->setFont(font);
        p->setPen(c);
        p->drawText(QPointF(x, baseline), shown);
        const double w = m.horizontalAdvance(shown);
        x += w;
        room = shown == text ? room - w : 0;
    };
    run(index.data(TaskListModel::FieldLabelRole).toString(), medium, mm, kField);
    if (const QString type = index.data(TaskListModel::TypeRole).toString(); !type.isEmpty()) {
        run(QStringLiteral(" › "), regular, rm, kArrow);
        run(type, regular, rm, kType);
    }
    p->restore();
}

// MARK: list

TaskListView::TaskListView(QWidget* parent) : QListView(parent) {
    model_ = new TaskListModel(this);
    delegate_ = new TaskRowDelegate(this);
    setModel(model_);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setUniformItemSizes(true);
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(0, 0, 0, 0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    setAccessibleName(QStringLiteral("업무 목록"));
    ThinScrollLight::attach(this);

    fast_ = new QVariantAnimation(this);
    fast_->setDuration(240);
    fast_->setEasingCurve(QEasingCurve::OutCubic);
    slowEdge_ = new QVariantAnimation(this);
    slowEdge_->setDuration(550);
    slowEdge_->setEasingCurve(QEasingCurve::OutBack);
    slow_ = new QSequentialAnimationGroup(this);
    slow_->addPause(60);
    slow_->addAnimation(slowEdge_);

    const auto click = [this](const QModelIndex& index) {
        if (index.isValid()) emit rowClicked(index.data(TaskListModel::TaskIdRole).toLongLong());
    };
    connect(this, &QAbstractItemView::clicked, this, click);
    connect(this, &QAbstractItemView::activated, this, [this, click](const QModelIndex& index) {
        // A click already reported itself; Return reaches here alone.
        if (!QGuiApplication::mouseButtons()) click(index);
    });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = indexAt(at);
        if (!index.isValid()) return;
        const auto taskId = index.data(TaskListModel::TaskIdRole).toLongLong();
        auto* menu = new QMenu(this);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setAccessibleName(QStringLiteral("업무 메뉴"));
        menu->addAction(QStringLiteral("이 업무로 묻기"), this, [this, taskId] { emit askRequested(taskId); });
        if (extendMenu) extendMenu(*menu, taskId);
        menu_ = menu;
        menu->popup(viewport()->mapToGlobal(at));
    });
    connect(model_, &QAbstractItemModel::modelReset, this, [this] { snapBox(); });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
}

QRect TaskListView::frameInContent(int row) const {
    const QRect item = visualRect(model_->index(row));
    return TaskRowDelegate::frame(item).translated(0, verticalOffset());
}

QRect TaskListView::rowFrame(std::int64_t taskId) const {
    const int row = model_->rowOf(taskId);
    return row < 0 ? QRect() : frameInContent(row);
}

QRectF TaskListView::boxRect() const {
    if (boxBottom_ <= boxTop_) return {};
    return QRectF(boxLeft_, boxTop_, boxWidth_, boxBottom_ - boxTop_);
}

bool TaskListView::boxAnimating() const {
    return fast_->state() == QAbstractAnimation::Running || slow_->state() == QAbstractAnimation::Running;
}

void TaskListView::moveBox(std::optional<std::int64_t> taskId) {
    selected_ = taskId;
    delegate_->setSelectedTask(taskId);
    fast_->stop();
    slow_->stop();
    fast_->disconnect(this);
    slowEdge_->disconnect(this);
    const QRect r = taskId ? rowFrame(*taskId) : QRect();
    if (r.isNull()) {
        boxTop_ = boxBottom_ = 0;
        viewport()->update();
        return;
    }
    boxLeft_ = r.left();
    boxWidth_ = r.width();
    const double top = r.top(), bottom = r.top() + r.height();
    if (boxBottom_ > boxTop_) {
        const bool lower = boxTop_ < top;
        double& leading = lower ? boxBottom_ : boxTop_;
        double& trailing = lower ? boxTop_ : boxBottom_;
        fast_->setStartValue(leading);
        fast_->setEndValue(lower ? bottom : top);
        slowEdge_->setStartValue(trailing);
        slowEdge_->setEndValue(lower ? top : bottom);
        connect(fast_, &QVariantAnimation::valueChanged, this, [this, &leading](const QVariant& v) {
            leading = v.toDouble();
            viewport()->update();
        });
        connect(slowEdge_, &QVariantAnimation::valueChanged, this, [this, &trailing](const QVariant& v) {
            trailing = v.toDouble();
            viewport()->update();
        });
        fast_->start();
        slow_->start();
    } else {
        boxTop_ = top;
        boxBottom_ = bottom;
    }
    viewport()->update();
}

void TaskListView::snapBox() {
    const QRect r = selected_ ? rowFrame(*selected_) : QRect();
    if (r.isNull()) {
        fast_->stop();
        slow_->stop();
        boxTop_ = boxBottom_ = 0;
        viewport()->update();
        return;
    }
    boxLeft_ = r.left();
    boxWidth_ = r.width();
    if (boxTop_ == r.top() && boxBottom_ == r.top() + r.height()) return;
    fast_->stop();
    slow_->stop();
    boxTop_ = r.top();
    boxBottom_ = r.top() + r.height();
    viewport()->update();
}

void TaskListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    snapBox();
}

void TaskListView::paintEvent(QPaintEvent* event) {
    {
        QPainter p(viewport());
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(0, -verticalOffset());
        const int rows = model_->rowCount();
        if (rows > 0) {
            // The spine runs through the dots of the first and the last row.
            const QRect first = frameInContent(0), last = frameInContent(rows - 1);
            const double x = first.left() + kPadX + 7;
            QPen pen(kSpine, 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
            pen.setDashPattern({3 / 1.5, 4 / 1.5});
            p.setPen(pen);
            p.drawLine(QPointF(x, first.top() + kPadY + 9), QPointF(x, last.top() + kPadY + 9));
        }
        if (const QRectF box = boxRect(); !box.isEmpty()) {
            p.setPen(Qt::NoPen);
            p.setBrush(kBox);
            p.drawRoundedRect(box, 10, 10);
        }
    }
    QListView::paintEvent(event);
}

}  // namespace tessaloom
