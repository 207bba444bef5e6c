#include "TessaloomApp/Views/Kit/SettingsKit.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaloom {

namespace {

void styleText(QLabel* label, const char* face, qreal size, const QColor& color) {
    label->setTextFormat(Qt::PlainText);
    label->setFont(BrandFonts::face(face, size));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
}

}  // namespace

SectionLabel::SectionLabel(const QString& text, int top, int inset, int bottom, std::optional<int> height,
                           QWidget* parent)
    : QLabel(parent) {
    styleText(this, "SUIT-Medium", 11, Brand::gray);
    setText(text);
    setContentsMargins(inset, top, inset, bottom);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    if (height) setFixedHeight(*height + top + bottom);
}

SettingCard::SettingCard(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
}

void SettingCard::addRow(QWidget* row) { column_->addWidget(row); }

SettingRow::SettingRow(const QString& title, const std::optional<QString>& detail, const Icon& icon, int top,
                       int bottom, QWidget* trailing, QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), trailing_(trailing) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, top, 0, bottom);
    row->setSpacing(16);
    if (!icon.image.isNull()) {
        icon_ = new QLabel(this);
        icon_->setFixedSize(18, 18);
        icon_->setPixmap(QPixmap::fromImage(icon.image.scaled(18, 18, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
        row->addWidget(icon_);
    } else if (!icon.symbol.isEmpty()) {
        icon_ = new QLabel(this);
        icon_->setFixedWidth(18);
        icon_->setAlignment(Qt::AlignCenter);
        icon_->setPixmap(SystemSymbol::pixmap(icon.symbol, 13, Brand::tabText, SystemSymbol::Weight::regular,
                                              devicePixelRatioF()));
        row->addWidget(icon_);
    }
    styleText(title_, "SUIT-Regular", 13, Brand::ink);
    title_->setText(title);
    if (detail) title_->setToolTip(Qt::convertFromPlainText(*detail));
    row->addWidget(title_);
    row->addSpacerItem(new QSpacerItem(16, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (trailing_) row->addWidget(trailing_);
    setMinimumHeight(48);
}

QSize SettingRow::sizeHint() const {
    QSize s = QWidget::sizeHint();
    s.setHeight(std::max(s.height(), 48));
    return s;
}

void SettingRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), Brand::line);
}

InfoLine::InfoLine(const QString& text, QWidget* parent) : QLabel(parent) {
    styleText(this, "SUIT-Regular", 11, Brand::gray);
    setText(text);
    setWordWrap(true);
    setContentsMargins(4, 10, 4, 10);
}

NoteBox::NoteBox(const QString& text, QWidget* parent) : QLabel(parent) {
    styleText(this, "SUIT-Regular", 11, Brand::gray);
    setText(text);
    setWordWrap(true);
    setContentsMargins(0, 6, 0, 6);
}

GrayBadge::GrayBadge(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setFont(BrandFonts::face("SUIT-Medium", 10));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize GrayBadge::sizeHint() const {
    QFontMetrics fm(font());
    return {fm.horizontalAdvance(text_) + 10, fm.height() + 4};
}

void GrayBadge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Brand::paper);
    p.drawRoundedRect(QRectF(rect()), 4, 4);
    p.setPen(Brand::gray);
    p.drawText(rect().adjusted(5, 2, -5, -2), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

void paintSettingField(QPainter& painter, const QRectF& rect) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kSettingFieldFill);
    painter.drawRoundedRect(rect, 8, 8);
    painter.restore();
}

SettingField::SettingField(QWidget* content, int height, QWidget* parent) : QWidget(parent), content_(content) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->addWidget(content, 0, Qt::AlignCenter);
    setFixedHeight(height);
}

void SettingField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintSettingField(p, QRectF(rect()));
}

BrandSwitch::BrandSwitch(QWidget* parent)
    : QAbstractButton(parent), hover_(new HoverFade(this)), swap_(new QVariantAnimation(this)) {
    setCheckable(true);
    setFixedSize(30, 30);
    swap_->setDuration(150);
    swap_->setEasingCurve(QEasingCurve::OutQuad);
    connect(swap_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        on_ = v.toReal();
        update();
    });
    connect(this, &QAbstractButton::toggled, this, [this](bool on) {
        swap_->stop();
        swap_->setStartValue(on_);
        swap_->setEndValue(on ? 1.0 : 0.0);
        swap_->start();
    });
}

void BrandSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!isEnabled()) p.setOpacity(0.4);
    paintHoverShade(p, QRectF(rect()), 15, isEnabled() ? hover_->value() : 0.0);
    const qreal dpr = p.device()->devicePixelRatioF();
    const int side = SystemSymbol::side(17);
    // The replace effect: the outgoing symbol shrinks and fades while the
    // incoming one grows into place.
    auto draw = [&](const QString& name, const QColor& color, qreal amount) {
        if (amount <= 0) return;
        const QPixmap pm = SystemSymbol::pixmap(name, 17, color, SystemSymbol::Weight::regular, dpr);
        if (pm.isNull()) return;
        const qreal s = side * (0.7 + 0.3 * amount);
        const QRectF r(width() / 2.0 - s / 2, height() / 2.0 - s / 2, s, s);
        const qreal base = p.opacity();
        p.setOpacity(base * amount);
        p.drawPixmap(r, pm, QRectF(pm.rect()));
        p.setOpacity(base);
    };
    draw(QStringLiteral("circle"), offColor, 1 - on_);
    draw(QStringLiteral("checkmark.circle.fill"), Brand::blue, on_);
}

BrandMenu::BrandMenu(const QString& selection, Options options, int width, QWidget* parent)
    : QAbstractButton(parent), selection_(selection), options_(std::move(options)), width_(width) {
    setFont(BrandFonts::face("SUIT-Regular", 12));
    setFixedSize(width_, 36);
    connect(this, &QAbstractButton::clicked, this, [this] {
        QMenu* menu = buildMenu();
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(mapToGlobal(QPoint(0, height())));
    });
}

void BrandMenu::setSelection(const QString& value) {
    selection_ = value;
    update();
}

void BrandMenu::setOptions(Options options) {
    options_ = std::move(options);
    update();
}

QString BrandMenu::shownLabel() const {
    for (const auto& [value, label] : options_)
        if (value == selection_) return label;
    return selection_;
}

QMenu* BrandMenu::buildMenu() {
    auto* menu = new QMenu(this);
    for (const auto& [value, label] : options_) {
        // Labels are plain text: "&" would otherwise mark a shortcut.
        QString title = label;
        title.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* action = menu->addAction(title);
        connect(action, &QAction::triggered, this, [this, value = value] { choose(value); });
    }
    return menu;
}

void BrandMenu::choose(const QString& value) {
    selection_ = value;
    update();
    emit selectionChanged(value);
}

void BrandMenu::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintSettingField(p, QRectF(rect()));
    const int chevronSide = SystemSymbol::side(9);
    const QRect content = rect().adjusted(12, 0, -12, 0);
    const QPixmap chevron =
        SystemSymbol::pixmap(QStringLiteral("chevron.down"), 9, Brand::tabText, SystemSymbol::Weight::medium, p.device()->devicePixelRatioF());
    const QRect chevronRect(content.right() + 1 - chevronSide, (height() - chevronSide) / 2, chevronSide, chevronSide);
    if (!chevron.isNull()) p.drawPixmap(chevronRect, chevron);
    const int textRoom = chevronRect.left() - 4 - content.left();
    QString label = shownLabel();
    label.replace(QLatin1Char('\n'), QLatin1Char(' '));
    p.setPen(Brand::text);
    p.setFont(font());
    p.drawText(QRect(content.left(), 0, qMax(0, textRoom), height()), Qt::AlignVCenter | Qt::AlignLeft,
               fontMetrics().elidedText(label, Qt::ElideRight, qMax(0, textRoom)));
}

BrandInput::BrandInput(const QString& text, const QString& placeholder, int width, bool secure, int height,
                       QWidget* parent)
    : QWidget(parent), field_(new QLineEdit(this)), size_(width, height) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->addWidget(field_);
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    field_->setFont(BrandFonts::face("SUIT-Regular", 12));
    QPalette pal = field_->palette();
    pal.setColor(QPalette::Text, Brand::text);
    pal.setColor(QPalette::PlaceholderText, Brand::sub);
    pal.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(pal);
    field_->setPlaceholderText(placeholder);
    field_->setText(text);
    setSecure(secure);
    setFixedSize(width, height);
    setCursor(Qt::IBeamCursor);
    connect(field_, &QLineEdit::textEdited, this, &BrandInput::textEdited);
}

QString BrandInput::text() const { return field_->text(); }
void BrandInput::setText(const QString& text) { field_->setText(text); }
void BrandInput::setSecure(bool secure) { field_->setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal); }
bool BrandInput::isSecure() const { return field_->echoMode() == QLineEdit::Password; }

void BrandInput::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintSettingField(p, QRectF(rect()));
}

void BrandInput::mousePressEvent(QMouseEvent* event) {
    field_->setFocus(Qt::MouseFocusReason);
    event->accept();
}

}  // namespace tessaloom
