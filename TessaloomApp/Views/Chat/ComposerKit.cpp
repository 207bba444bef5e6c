#include "TessaloomApp/Views/Chat/ComposerKit.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"
#include "TessaloomApp/Views/Kit/RoundedPopup.hpp"

#include <QApplication>
#include <QEnterEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tessaloom {

QLabel* ComposerKit::text(const QString& value, const char* face, qreal size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(BrandFonts::face(QString::fromLatin1(face), size));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    label->setWordWrap(false);
    return label;
}

QScrollArea* ComposerKit::clearScroll(QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    QPalette clear = area->palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    area->setPalette(clear);
    area->viewport()->setPalette(clear);
    area->viewport()->setAutoFillBackground(false);
    return area;
}

void ComposerKit::clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void ComposerKit::paintPanel(QWidget* widget, const QColor& border, qreal radius) {
    QPainter p(widget);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(widget->rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

SymbolView::SymbolView(const QString& name, qreal pointSize, const QColor& color, QWidget* parent,
                       SystemSymbol::Weight weight)
    : QWidget(parent), name_(name), pointSize_(pointSize), color_(color), weight_(weight) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolView::apply(const QString& name, const QColor& color) {
    if (name == name_ && color == color_) return;
    name_ = name;
    color_ = color;
    update();
}

QSize SymbolView::sizeHint() const {
    const int s = SystemSymbol::side(pointSize_);
    return {s, s};
}

void SymbolView::paintEvent(QPaintEvent*) {
    const QPixmap pm = SystemSymbol::pixmap(name_, pointSize_, color_, weight_, devicePixelRatioF());
    if (pm.isNull()) return;
    QPainter p(this);
    const QSizeF s = pm.deviceIndependentSize();
    p.drawPixmap(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), pm);
}

ComposerPopup::ComposerPopup(QWidget* content, QWidget* parent)
    : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), content_(content) {
    RoundedPopup::prepare(this, 8);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(content);
}

void ComposerPopup::showAt(QWidget* anchor, Edge edge) {
    adjustSize();
    const QSize s = sizeHint();
    const QRect a(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    QPoint at;
    switch (edge) {
    case Edge::above: at = QPoint(a.center().x() - s.width() / 2, a.top() - s.height() - 4); break;
    case Edge::below: at = QPoint(a.center().x() - s.width() / 2, a.bottom() + 5); break;
    case Edge::trailing: at = QPoint(a.right() + 5, a.center().y() - s.height() / 2); break;
    }
    if (QScreen* screen = anchor->screen()) {
        const QRect free = screen->availableGeometry();
        at.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() - s.width())));
        at.setY(std::clamp(at.y(), free.top(), std::max(free.top(), free.bottom() - s.height())));
    }
    move(at);
    show();
}

void ComposerPopup::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    emit closed();
}

void ComposerPopup::paintEvent(QPaintEvent*) { ComposerKit::paintPanel(this, Brand::line, 8); }

MenuRow::MenuRow(const QString& icon, const QString& title, QWidget* trailing, QWidget* parent)
    : QAbstractButton(parent), trailing_(trailing) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(title);
    setText(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(10);
    if (!icon.isEmpty()) {
        auto* symbol = new SymbolView(icon, 12, Brand::tabText, this);
        symbol->setFixedWidth(14);
        row->addWidget(symbol);
    }
    auto* label = ComposerKit::text(title, "SUIT-Regular", 12, Brand::text, this);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(label);
    row->addStretch(1);
    row->addSpacing(6);
    if (trailing) {
        trailing->setParent(this);
        trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(trailing);
    }
    setFixedHeight(24);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize MenuRow::sizeHint() const { return {layout()->sizeHint().width(), 24}; }

void MenuRow::paintEvent(QPaintEvent*) {
    if (!hover_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ChatPalette::rowHover);
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}

void MenuRow::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MenuRow::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

WebSwitch::WebSwitch(bool on, QWidget* parent) : QWidget(parent), on_(!on) {
    setFixedSize(26, 15);
    apply(on);
}

void WebSwitch::apply(bool on) {
    if (on == on_) return;
    on_ = on;
    setAccessibleName(on ? QStringLiteral("웹 검색 켬") : QStringLiteral("웹 검색 끔"));
    update();
}

void WebSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(on_ ? Brand::accent : ChatPalette::inputLine);
    p.drawRoundedRect(QRectF(0, 0, 26, 15), 7.5, 7.5);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(on_ ? 26 - 2 - 11 : 2, 2, 11, 11));
}

ComposerChip::ComposerChip(Style style, const QString& icon, const QString& text, const QString& help,
                           std::function<void()> remove, QWidget* parent)
    : QWidget(parent), style_(style), text_(text) {
    const bool strip = style == Style::strip;
    const QColor ink = strip ? Brand::chipSelectedText : Brand::tabText;
    setToolTip(help);
    setAccessibleName(text);
    setFixedHeight(22);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(strip ? 9 : 7, 0, strip ? 9 : 7, 0);
    row->setSpacing(5);
    row->addWidget(new SymbolView(icon, 10, ink, this));
    auto* label = ComposerKit::text(text, "SUIT-Regular", strip ? 11 : 10, ink, this);
    // A chip narrower than its text (a row narrower than the chip) clips
    // the text rather than overflowing the row.
    label->setMinimumWidth(1);
    row->addWidget(label, 1);
    if (remove) {
        auto* x = new QToolButton(this);
        x->setAutoRaise(true);
        x->setCursor(Qt::PointingHandCursor);
        x->setFixedSize(12, 12);
        x->setIcon(QIcon(SystemSymbol::pixmap(QStringLiteral("xmark"), 8, ink, SystemSymbol::Weight::semibold, 2)));
        x->setIconSize(QSize(SystemSymbol::side(8), SystemSymbol::side(8)));
        x->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        x->setToolTip(QStringLiteral("빼기"));
        x->setAccessibleName(text + QStringLiteral(" 빼기"));
        connect(x, &QToolButton::clicked, this, [remove = std::move(remove)] { remove(); });
        row->addWidget(x);
        remove_ = x;
    }
}

void ComposerChip::setRemoveEnabled(bool enabled) {
    if (remove_) remove_->setEnabled(enabled);
}

QSize ComposerChip::sizeHint() const { return {layout()->sizeHint().width(), 22}; }

void ComposerChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (style_ == Style::strip) {
        p.setPen(QPen(Brand::chipSelectedBorder, 1));
        p.setBrush(Brand::chipSelectedFill);
        p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    } else {
        p.setPen(QPen(Brand::line, 1));
        p.setBrush(ChatPalette::soft);
        p.drawRoundedRect(r, 4, 4);
    }
}

SkillToggleChip::SkillToggleChip(const QString& title, bool applied, QWidget* parent)
    : QAbstractButton(parent), applied_(applied) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setFont(BrandFonts::face(QStringLiteral("SUIT-Regular"), 10));
    setAccessibleName(title + (applied ? QStringLiteral(" 끄기") : QStringLiteral(" 켜기")));
    setFixedHeight(22);
}

QSize SkillToggleChip::sizeHint() const { return {fontMetrics().horizontalAdvance(text()) + 18, 22}; }

void SkillToggleChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled()) p.setOpacity(0.5);
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(applied_ ? Brand::chipSelectedBorder : Brand::line, 1));
    p.setBrush(applied_ ? Brand::chipSelectedFill : ChatPalette::soft);
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    p.setPen(applied_ ? Brand::chipSelectedText : Brand::tabText);
    p.setFont(font());
    p.drawText(rect().adjusted(9, 0, -9, 0), Qt::AlignCenter, text());
}

ComposerSendButton::ComposerSendButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
    apply(false, false);
}

void ComposerSendButton::apply(bool stopMode, bool enabled) {
    stop_ = stopMode;
    setEnabled(enabled);
    const QString words = stopMode ? QStringLiteral("응답 중단") : QStringLiteral("전송");
    setAccessibleName(words);
    setToolTip(stopMode ? words : QStringLiteral("전송 (Enter)"));
    update();
}

void ComposerSendButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill = Brand::accent;
    if (!isEnabled()) fill.setAlphaF(0.3);
    p.setBrush(fill);
    p.drawEllipse(QRectF(0, 0, 28, 28));
    const QPixmap pm = SystemSymbol::pixmap(stop_ ? QStringLiteral("stop.fill") : QStringLiteral("arrow.up"), 14,
                                            Qt::white, SystemSymbol::Weight::semibold, devicePixelRatioF());
    if (pm.isNull()) return;
    const QSizeF s = pm.deviceIndependentSize();
    p.drawPixmap(QPointF((28 - s.width()) / 2, (28 - s.height()) / 2), pm);
}

}  // namespace tessaloom
