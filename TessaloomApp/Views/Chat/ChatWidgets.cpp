#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"

#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tessaloom {

namespace {

QColor systemText() { return Brand::tabText; }

}  // namespace

void paintRoundedBox(QPainter& painter, const QRectF& box, qreal radius, const QColor& fill, const QColor& line) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill.isValid() && fill.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, radius, radius);
    }
    if (line.isValid() && line.alpha() > 0) {
        painter.setPen(QPen(line, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    }
    painter.restore();
}

ChatTag::ChatTag(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setFont(BrandFonts::face("SUIT-Medium", 10));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

void ChatTag::apply(const QString& text) {
    if (text == text_) return;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize ChatTag::sizeHint() const { return {QFontMetrics(font()).horizontalAdvance(text_) + 10, 20}; }

void ChatTag::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintRoundedBox(p, QRectF(rect()), 4, ChatPalette::soft, Brand::line);
    p.setPen(Brand::gray);
    p.drawText(rect().adjusted(5, 0, -5, 0), Qt::AlignCenter | Qt::TextSingleLine, text_);
}

ChatIconButton::ChatIconButton(const QString& systemName, const QString& help, QWidget* parent)
    : QAbstractButton(parent), systemName_(systemName) {
    setToolTip(help);
    setAccessibleName(help);
    setFixedSize(28, 28);
    setCursor(Qt::PointingHandCursor);
}

void ChatIconButton::setSystemName(const QString& systemName) {
    systemName_ = systemName;
    update();
}

void ChatIconButton::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ChatIconButton::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ChatIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(drawnOpacity());
    p.setRenderHint(QPainter::Antialiasing);
    if (showsHoverFill()) {
        p.setPen(Qt::NoPen);
        p.setBrush(ChatPalette::soft);
        p.drawRoundedRect(QRectF(rect()), 5, 5);
    }
    const QPixmap icon = SystemSymbol::pixmap(systemName_, 13, systemText(), SystemSymbol::Weight::regular,
                                              devicePixelRatioF());
    if (icon.isNull()) return;
    const QSizeF side = icon.deviceIndependentSize();
    p.drawPixmap(QPointF((width() - side.width()) / 2, (height() - side.height()) / 2), icon);
}

ChatDialogButton::ChatDialogButton(const QString& text, bool primary, QWidget* parent)
    : QAbstractButton(parent), primary_(primary) {
    setText(text);
    setAccessibleName(text);
    setFont(BrandFonts::face("SUIT-Medium", 12));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void ChatDialogButton::setSymbol(const QString& systemName, qreal pointSize, bool trailing, int spacing) {
    symbol_ = systemName;
    symbolSize_ = pointSize;
    trailing_ = trailing;
    spacing_ = spacing;
    updateGeometry();
    update();
}

QSize ChatDialogButton::sizeHint() const {
    int width = QFontMetrics(font()).horizontalAdvance(text()) + 28;
    if (!symbol_.isEmpty()) width += SystemSymbol::side(symbolSize_) + spacing_;
    return {width, 38};
}

void ChatDialogButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setOpacity(drawnOpacity());
    paintRoundedBox(p, QRectF(rect()), 6, primary_ ? Brand::accentDark : QColor(Qt::white),
             primary_ ? Brand::accentDark : Brand::line);
    const QColor ink = primary_ ? QColor(Qt::white) : Brand::tabText;
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    const int side = symbol_.isEmpty() ? 0 : SystemSymbol::side(symbolSize_);
    const int content = textWidth + (side ? side + spacing_ : 0);
    int left = 14 + std::max(0, (width() - 28 - content) / 2);
    auto drawSymbol = [&](int x) {
        const QPixmap icon =
            SystemSymbol::pixmap(symbol_, symbolSize_, ink, SystemSymbol::Weight::regular, devicePixelRatioF());
        if (!icon.isNull()) p.drawPixmap(QPointF(x, (height() - icon.deviceIndependentSize().height()) / 2), icon);
    };
    if (side && !trailing_) {
        drawSymbol(left);
        left += side + spacing_;
    }
    p.setPen(ink);
    p.drawText(QRect(left, 0, textWidth + 1, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    if (side && trailing_) drawSymbol(left + textWidth + spacing_);
}

ChatDialogFrame::ChatDialogFrame(const QString& title, const std::optional<QString>& detail, int width,
                                 std::optional<int> height, QWidget* parent)
    : QWidget(parent), titleText_(title) {
    if (height) setFixedSize(width, *height);
    else setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    ScreenParts::fill(header, ChatPalette::soft);
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(27, 25, 27 + 30, 22);
    headerColumn->setSpacing(0);
    title_ = new QLabel(header);
    title_->setTextFormat(Qt::PlainText);
    QFont titleFont = BrandFonts::face("SUIT-Regular", 22);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.77);
    title_->setFont(titleFont);
    QPalette ink = title_->palette();
    ink.setColor(QPalette::WindowText, Brand::ink);
    title_->setPalette(ink);
    title_->setMinimumWidth(1);
    title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_->setAccessibleName(title);
    headerColumn->addWidget(title_);
    if (detail) {
        headerColumn->addSpacing(9);
        detail_ = new QLabel(*detail, header);
        detail_->setTextFormat(Qt::PlainText);
        detail_->setFont(BrandFonts::face("SUIT-Regular", 12));
        QPalette gray = detail_->palette();
        gray.setColor(QPalette::WindowText, Brand::gray);
        detail_->setPalette(gray);
        detail_->setWordWrap(true);
        headerColumn->addWidget(detail_);
    }
    column->addWidget(header);
    auto* headerRule = new QWidget(this);
    headerRule->setFixedHeight(1);
    ScreenParts::fill(headerRule, Brand::hairline());
    column->addWidget(headerRule);

    auto* closeMark = ScreenParts::closeMark(header, 13, Brand::tabText, 28);
    closeMark->setToolTip(QStringLiteral("닫기"));
    closeMark->setCursor(Qt::PointingHandCursor);
    close_ = closeMark;
    connect(close_, &QAbstractButton::clicked, this, &ChatDialogFrame::closeRequested);

    auto* bodyArea = new QWidget(this);
    ScreenParts::fill(bodyArea, Qt::white);
    bodyArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    bodyHost_ = new QVBoxLayout(bodyArea);
    bodyHost_->setContentsMargins(0, 0, 0, 0);
    bodyHost_->setSpacing(0);
    column->addWidget(bodyArea, 1);

    auto* footerRule = new QWidget(this);
    footerRule->setFixedHeight(1);
    ScreenParts::fill(footerRule, Brand::hairline());
    column->addWidget(footerRule);
    auto* footerArea = new QWidget(this);
    footerArea->setFixedHeight(73);
    ScreenParts::fill(footerArea, ChatPalette::soft);
    footer_ = new QHBoxLayout(footerArea);
    footer_->setContentsMargins(24, 0, 24, 0);
    footer_->setSpacing(10);
    column->addWidget(footerArea);
    elideTitle();
}

void ChatDialogFrame::setBody(QWidget* body) {
    if (body_) {
        bodyHost_->removeWidget(body_);
        body_->deleteLater();
    }
    body_ = body;
    if (body_) bodyHost_->addWidget(body_);
}

void ChatDialogFrame::setTitle(const QString& title) {
    titleText_ = title;
    title_->setAccessibleName(title);
    elideTitle();
}

void ChatDialogFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    elideTitle();
    // The close mark sits 19 below the header's top and 16 from its trailing edge.
    close_->move(width() - 16 - close_->width(), 19);
    close_->raise();
}

void ChatDialogFrame::elideTitle() {
    const int room = std::max(1, width() - 27 - 27 - 30);
    title_->setText(QFontMetrics(title_->font()).elidedText(titleText_, Qt::ElideRight, room));
    title_->setToolTip(title_->text() == titleText_ ? QString() : titleText_);
}

ChatBox::ChatBox(QColor fill, QColor border, qreal radius, QWidget* parent)
    : QWidget(parent), fill_(fill), border_(border), radius_(radius) {}

void ChatBox::setFill(QColor fill) {
    fill_ = fill;
    update();
}

void ChatBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintRoundedBox(p, QRectF(rect()), radius_, fill_, border_);
}

namespace ChatText {

QLabel* label(const QString& text, const QString& face, qreal size, const QColor& color, QWidget* parent,
              bool selectable, qreal lineSpacing) {
    auto* label = new QLabel(parent);
    label->setFont(BrandFonts::face(face, size));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
    label->setWordWrap(true);
    label->setProperty("plainText", text);
    if (lineSpacing > 0) {
        // Extra leading needs a paragraph style; the text itself is escaped,
        // so nothing in it is read as markup.
        const int lineHeight = QFontMetrics(label->font()).lineSpacing() + int(lineSpacing);
        label->setTextFormat(Qt::RichText);
        label->setText(QStringLiteral("<div style=\"line-height:%1px; white-space:pre-wrap\">%2</div>")
                           .arg(lineHeight)
                           .arg(text.toHtmlEscaped()));
    } else {
        label->setTextFormat(Qt::PlainText);
        label->setText(text);
    }
    if (selectable) label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAccessibleName(text.left(200));
    return label;
}

QString plain(const QLabel* label) { return label->property("plainText").toString(); }

}  // namespace ChatText

ChatInfoRow::ChatInfoRow(const QString& label, const QString& value, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    label_ = new QLabel(label, this);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(BrandFonts::face("SUIT-Regular", 11));
    label_->setWordWrap(true);
    label_->setFixedWidth(72);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette gray = label_->palette();
    gray.setColor(QPalette::WindowText, Brand::gray);
    label_->setPalette(gray);
    value_ = new QLabel(value, this);
    value_->setTextFormat(Qt::PlainText);
    value_->setFont(BrandFonts::face("SUIT-Regular", 12));
    value_->setWordWrap(true);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    value_->setAccessibleName(label);
    QPalette text = value_->palette();
    text.setColor(QPalette::WindowText, Brand::tabText);
    value_->setPalette(text);
    row->addWidget(label_, 0, Qt::AlignTop);
    row->addWidget(value_, 1, Qt::AlignTop);
}

}  // namespace tessaloom
