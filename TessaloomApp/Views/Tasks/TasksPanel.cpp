#include "TessaloomApp/Views/Tasks/TasksPanel.hpp"

#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"

#include <QAbstractButton>
#include <QPainter>
#include <QShortcut>
#include <QVariantAnimation>

namespace tessaloom {
namespace {

constexpr int kCloseSide = 26;
constexpr int kClosePadding = 10;

// A round, faintly filled button with a cross; the whole circle takes the click.
class CloseButton : public QAbstractButton {
public:
    explicit CloseButton(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(kCloseSide, kCloseSide);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("업무 상세 닫기 (Esc)"));
        setAccessibleName(QStringLiteral("업무 상세 닫기"));
    }

protected:
    bool hitButton(const QPoint& pos) const override {
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return d.x() * d.x() + d.y() * d.y() <= kCloseSide * kCloseSide / 4.0;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, qRound(255 * 0.05)));
        p.drawEllipse(rect());
        const QPixmap mark = SystemSymbol::pixmap(QStringLiteral("xmark"), 11, Brand::tabText,
                                                  SystemSymbol::Weight::medium, devicePixelRatioF());
        if (mark.isNull()) return;
        const QSizeF size = mark.deviceIndependentSize();
        p.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), mark);
    }
};

}  // namespace

TasksPanel::TasksPanel(TaskState& tasks, QWidget* tasksPage, double detailWidth, QWidget* parent)
    : QWidget(parent), tasks_(tasks), page_(tasksPage), detailWidth_(detailWidth) {
    page_->setParent(this);
    close_ = new CloseButton(this);
    connect(close_, &QAbstractButton::clicked, this, [this] { tasks_.setTaskDetailOpen(false); });
    escape_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape_->setContext(Qt::WindowShortcut);
    connect(escape_, &QShortcut::activated, this, [this] { tasks_.setTaskDetailOpen(false); });

    animation_ = new QVariantAnimation(this);
    animation_->setDuration(kAnimationMs);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { setFixedWidth(v.toInt()); });

    open_ = tasks_.taskDetailOpen();
    setFixedWidth(targetWidth());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(&tasks_, &TaskState::changed, this, &TasksPanel::apply);
    apply();
}

int TasksPanel::targetWidth() const {
    return kListWidth + (open_ ? qRound(detailWidth_) : 0);
}

void TasksPanel::setDetailWidth(double width) {
    if (width == detailWidth_) return;
    detailWidth_ = width;
    animation_->stop();
    setFixedWidth(targetWidth());
}

void TasksPanel::apply() {
    const bool open = tasks_.taskDetailOpen();
    close_->setVisible(open);
    escape_->setEnabled(open);
    if (open != open_) {
        open_ = open;
        animation_->stop();
        animation_->setStartValue(width());
        animation_->setEndValue(targetWidth());
        animation_->start();
    }
    place();
}

void TasksPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void TasksPanel::place() {
    // The page keeps the width it is headed for and is cut by the panel while
    // the panel moves towards it.
    page_->setGeometry(0, 0, std::max(targetWidth(), width()), height());
    close_->move(width() - kClosePadding - kCloseSide, kClosePadding);
    close_->raise();
}

}  // namespace tessaloom
