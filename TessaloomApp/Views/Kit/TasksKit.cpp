#include "TessaloomApp/Views/Kit/TasksKit.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/PlainLabel.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QRegularExpression>
#include <QUrl>
#include <QVBoxLayout>

namespace tessaloom {

namespace TasksKit {

QLabel* text(const QString& value, const char* face, qreal size, const QColor& color, QWidget* parent) {
    return PlainLabel::make(value, QString::fromLatin1(face), size, color, parent);
}

QLabel* symbol(const QString& name, qreal size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(SystemSymbol::pixmap(name, size, color, SystemSymbol::Weight::regular, 2));
    label->setAlignment(Qt::AlignCenter);
    label->setAccessibleName(QString());
    return label;
}

QWidget* emptyNote(const QString& symbolName, qreal symbolSize, const QString& title, const QString& line,
                   QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 40, 0, 40);
    column->setSpacing(8);
    column->addWidget(symbol(symbolName, symbolSize, Brand::gray, box), 0, Qt::AlignHCenter);
    auto* heading = text(title, "SUIT-Medium", 17, Brand::ink, box);
    heading->setContentsMargins(0, 6, 0, 0);
    column->addWidget(heading, 0, Qt::AlignHCenter);
    auto* detail = text(line, "SUIT-Regular", 12, Brand::gray, box);
    detail->setWordWrap(true);
    detail->setAlignment(Qt::AlignHCenter);
    column->addWidget(detail);
    return box;
}

namespace {

QString unescaped(QString html) {
    html.replace(QStringLiteral("&quot;"), QStringLiteral("\""));
    html.replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    html.replace(QStringLiteral("&gt;"), QStringLiteral(">"));
    html.replace(QStringLiteral("&#39;"), QStringLiteral("'"));
    html.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return html;
}

}  // namespace

QString inlineMarkdown(const QString& line) {
    QString html = line.toHtmlEscaped();
    // Code spans first, so that their content is not styled further.
    QStringList codes;
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    for (auto it = code.globalMatch(html); it.hasNext();) codes << it.next().captured(1);
    int n = 0;
    html.replace(code, QStringLiteral("\x01"));
    // No mark's text runs past the next mark of its kind: an opener without
    // a closer is given up at the next one, so a long line of stray marks is
    // read in one pass rather than once for every mark.
    static const QRegularExpression strong(
        QStringLiteral(R"(\*\*((?:[^*]|\*(?!\*))+?)\*\*|__((?:[^_]|_(?!_))+?)__)"));
    html.replace(strong, QStringLiteral("<b>\\1\\2</b>"));
    static const QRegularExpression emphasis(
        QStringLiteral(R"((?<![\w*])\*(?!\s)([^*]+?)(?<!\s)\*(?!\*)|(?<!\w)_(?!\s)([^_]+?)(?<!\s)_(?!\w))"));
    html.replace(emphasis, QStringLiteral("<i>\\1\\2</i>"));
    static const QRegularExpression link(QStringLiteral(R"(\[([^\[\]]+)\]\(([^)\s\[\]]+)\))"));
    QString out;
    qsizetype last = 0;
    for (auto it = link.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out += html.mid(last, m.capturedStart() - last);
        const QUrl url(unescaped(m.captured(2)), QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (url.isValid() && (scheme == "http" || scheme == "https" || scheme == "mailto"))
            out += QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), m.captured(1));
        else
            out += m.captured(1);
        last = m.capturedEnd();
    }
    out += html.mid(last);
    QString done;
    for (const QChar c : out) {
        if (c == QChar(1) && n < codes.size())
            done += QStringLiteral("<code>") + codes[n++] + QStringLiteral("</code>");
        else
            done += c;
    }
    return done;
}

void fill(QWidget* widget, const QColor& color) {
    ScreenParts::fill(widget, color);
}

QHBoxLayout* sheetFooter(QVBoxLayout* sheet, QWidget* parent) {
    auto* footer = new QWidget(parent);
    footer->setFixedHeight(63);
    fill(footer, Brand::paper);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(24, 0, 24, 0);
    row->setSpacing(8);
    row->addStretch();
    sheet->addWidget(footer);
    return row;
}

void dim(QWidget* widget, bool dimmed) {
    if (!dimmed) {
        widget->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.4);
    widget->setGraphicsEffect(effect);
}

}  // namespace TasksKit

ElidedLabel::ElidedLabel(const QString& text, Qt::TextElideMode mode, QWidget* parent)
    : QLabel(text, parent), full_(text), mode_(mode) {
    setTextFormat(Qt::PlainText);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const {
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    setText(fontMetrics().elidedText(full_, mode_, width()));
}

PlainRowButton::PlainRowButton(QWidget* content, qreal cornerRadius, bool hoverShade, QWidget* parent)
    : QAbstractButton(parent), content_(content), radius_(cornerRadius) {
    content_->setParent(this);
    content_->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
    if (hoverShade) {
        hover_ = new HoverFade(this);
        connect(hover_, &HoverFade::changed, this, qOverload<>(&QWidget::update));
    }
}

QSize PlainRowButton::sizeHint() const {
    return content_->sizeHint();
}

QSize PlainRowButton::minimumSizeHint() const {
    return {0, content_->minimumSizeHint().height()};
}

void PlainRowButton::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    content_->setGeometry(rect());
}

void PlainRowButton::paintEvent(QPaintEvent*) {
    if (!hover_) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintHoverShade(p, rect(), radius_, hover_->value());
}

}  // namespace tessaloom

namespace tessaloom {

SymbolButton::SymbolButton(const QString& symbol, qreal symbolSize, const QString& text, Kind kind, int spacing,
                           int extraPadding, QWidget* parent)
    : BrandButton(text, kind, parent), symbol_(symbol), symbolSize_(symbolSize), spacing_(spacing), extra_(extraPadding) {
    setCursor(Qt::PointingHandCursor);
}

void SymbolButton::apply(const QString& symbol, const QString& text) {
    symbol_ = symbol;
    setText(text);
    updateGeometry();
    update();
}

QSize SymbolButton::sizeHint() const {
    const int textWidth = text().isEmpty() ? 0 : QFontMetrics(font()).horizontalAdvance(text()) + spacing_;
    return {24 + 2 * extra_ + SystemSymbol::side(symbolSize_) + textWidth, 30};
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (isDown()) p.setOpacity(0.75);
    const qreal lit = isEnabled() ? hover()->value() : 0.0;
    const QColor rest = restingFill(kind()), on = litFill(kind());
    const QColor fill = QColor::fromRgbF(rest.redF() + (on.redF() - rest.redF()) * lit,
                                         rest.greenF() + (on.greenF() - rest.greenF()) * lit,
                                         rest.blueF() + (on.blueF() - rest.blueF()) * lit,
                                         rest.alphaF() + (on.alphaF() - rest.alphaF()) * lit);
    if (fill.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    const QColor ink = kind() == Kind::primary || lit > 0.5 ? Brand::ink : Brand::tabText;
    const QPixmap mark = SystemSymbol::pixmap(symbol_, symbolSize_, ink, SystemSymbol::Weight::regular, devicePixelRatioF());
    const int side = SystemSymbol::side(symbolSize_);
    const int textWidth = text().isEmpty() ? 0 : QFontMetrics(font()).horizontalAdvance(text()) + spacing_;
    int x = (width() - side - textWidth) / 2;
    if (!mark.isNull()) {
        const QSizeF size = mark.deviceIndependentSize();
        p.drawPixmap(QPointF(x + (side - size.width()) / 2, (height() - size.height()) / 2), mark);
    }
    x += side + spacing_;
    if (!text().isEmpty()) {
        p.setPen(ink);
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}

}  // namespace tessaloom
