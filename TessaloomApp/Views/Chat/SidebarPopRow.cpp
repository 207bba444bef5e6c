#include "TessaloomApp/Views/Chat/SidebarPopRow.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/RoundedPopup.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

namespace tessaloom {
namespace {

constexpr QColor kRowHover(0xF3, 0xEF, 0xEA);
constexpr QColor kPanelLine(0xE6, 0xE1, 0xDB);
constexpr int kRowHeight = 28, kSideInset = 8, kGap = 10, kIconFrame = 14;

}  // namespace

// MARK: PopRow

PopRow::PopRow(const QString& icon, const QString& title, const QColor& color, bool chevron, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), color_(color), chevron_(chevron) {
    setText(title);
    setAccessibleName(title);
    setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 12));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(kRowHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize PopRow::sizeHint() const {
    int w = 2 * kSideInset + fontMetrics().horizontalAdvance(text()) + 6;
    if (!icon_.isEmpty()) w += kIconFrame + kGap;
    if (chevron_) w += kGap + SystemSymbol::side(9);
    return {w, kRowHeight};
}

void PopRow::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PopRow::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PopRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hover_ && isEnabled()) {
        p.setPen(Qt::NoPen);
        p.setBrush(kRowHover);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const qreal dpr = devicePixelRatioF();
    int x = kSideInset;
    if (!icon_.isEmpty()) {
        const QPixmap pm = SystemSymbol::pixmap(icon_, 12, color_, SystemSymbol::Weight::regular, dpr);
        const int side = SystemSymbol::side(12);
        p.drawPixmap(QPointF(x + (kIconFrame - side) / 2.0, (height() - side) / 2.0), pm);
        x += kIconFrame + kGap;
    }
    int right = width() - kSideInset;
    if (chevron_) {
        const int side = SystemSymbol::side(9);
        const QPixmap pm =
            SystemSymbol::pixmap(QStringLiteral("chevron.right"), 9, Brand::gray, SystemSymbol::Weight::semibold, dpr);
        p.drawPixmap(QPointF(right - side, (height() - side) / 2.0), pm);
        right -= side + kGap;
    }
    p.setPen(color_);
    p.setFont(font());
    const QRect textRect(x, 0, qMax(0, right - 6 - x), height());
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

// MARK: PopMenu

PopMenu::PopMenu(int width, QWidget* parent) : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
    RoundedPopup::prepare(this, 10);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(width);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(6, 6, 6, 6);
    column_->setSpacing(2);
}

PopRow* PopMenu::addRow(PopRow* row, std::function<void()> action) {
    row->setParent(this);
    column_->addWidget(row);
    connect(row, &QAbstractButton::clicked, this, [this, action = std::move(action)] {
        close();
        if (action) action();
    });
    return row;
}

void PopMenu::addWidget(QWidget* widget) {
    widget->setParent(this);
    column_->addWidget(widget);
}

void PopMenu::addDivider() {
    auto* holder = new QWidget(this);
    holder->setFixedHeight(5);
    auto* line = new QFrame(holder);
    line->setGeometry(8, 2, width() - 12 - 16, 1);
    line->setAutoFillBackground(true);
    QPalette pal = line->palette();
    pal.setColor(QPalette::Window, Brand::line);
    line->setPalette(pal);
    column_->addWidget(holder);
}

QList<PopRow*> PopMenu::rows() const { return findChildren<PopRow*>(Qt::FindDirectChildrenOnly); }

void PopMenu::popupAt(const QPoint& globalTopLeft) {
    adjustSize();
    QPoint at = globalTopLeft;
    if (const QScreen* screen = QGuiApplication::screenAt(globalTopLeft)) {
        const QRect area = screen->availableGeometry();
        at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - width())));
        at.setY(qBound(area.top(), at.y(), qMax(area.top(), area.bottom() - height())));
    }
    move(at);
    show();
    raise();
}

void PopMenu::popupBelow(const QWidget* anchor) { popupAt(anchor->mapToGlobal(QPoint(0, anchor->height()))); }

void PopMenu::popupBeside(const QWidget* anchor) { popupAt(anchor->mapToGlobal(QPoint(anchor->width(), -6))); }

void PopMenu::popupAbove(const QWidget* anchor) {
    adjustSize();
    popupAt(anchor->mapToGlobal(QPoint(anchor->width() - width(), -height())));
}

void PopMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(kPanelLine, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

void PopMenu::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

// MARK: MoveRow

MoveRow::MoveRow(std::vector<Project> projects, std::optional<std::string> currentID, std::function<void()> close,
                 Move move, QWidget* parent)
    : PopRow(QStringLiteral("folder"), QStringLiteral("프로젝트로 옮기기"), Brand::text, true, parent),
      projects_(std::move(projects)),
      currentID_(std::move(currentID)),
      close_(std::move(close)),
      move_(std::move(move)) {
    connect(this, &QAbstractButton::clicked, this, &MoveRow::toggle);
}

void MoveRow::toggle() {
    if (list_) {
        list_->close();
        return;
    }
    auto* list = new PopMenu(190, this);
    list_ = list;
    const auto choose = [this](std::optional<std::string> project) {
        return [this, project = std::move(project)] {
            // Both menus close before the move runs; the move may rebuild
            // the list this row lives in.
            // (the menus delete themselves later, never inside this call).
            const auto move = move_;
            if (close_) close_();
            if (move) move(project);
        };
    };
    for (const auto& project : projects_) {
        const bool here = currentID_ && *currentID_ == project.id;
        auto* row =
            list->addRow(new PopRow({}, QString::fromStdString(project.title), here ? Brand::gray : Brand::text),
                         choose(project.id));
        row->setEnabled(!here);
    }
    if (!projects_.empty()) list->addDivider();
    auto* plain =
        list->addRow(new PopRow({}, QStringLiteral("일반 채팅으로 옮기기"), currentID_ ? Brand::text : Brand::gray),
                     choose(std::nullopt));
    plain->setEnabled(currentID_.has_value());
    list->popupBeside(this);
}

}  // namespace tessaloom
