#include "TessaloomApp/Views/Chat/AnswerText.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextObjectInterface>
#include <QUrl>

namespace tessaloom {

namespace {

constexpr int kFormulaObject = QTextFormat::UserObject + 17;
constexpr int kFormulaImage = QTextFormat::UserProperty + 1;
constexpr int kFormulaDescent = QTextFormat::UserProperty + 2;
constexpr int kFormulaSource = QTextFormat::UserProperty + 3;
constexpr int kMarkerObject = QTextFormat::UserObject + 18;
constexpr int kMarkerText = QTextFormat::UserProperty + 4;
constexpr int kMarkerWidth = QTextFormat::UserProperty + 5;
constexpr int kMarkerColor = QTextFormat::UserProperty + 6;

// A list item's marker: right-aligned in a column of fixed width, on the
// item's first baseline, followed by the gap to its text.
class MarkerObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
        const QTextCharFormat f = format.toCharFormat();
        return {format.doubleProperty(kMarkerWidth), QFontMetricsF(f.font()).ascent()};
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override {
        const QTextCharFormat f = format.toCharFormat();
        const QString text = format.stringProperty(kMarkerText);
        const QFontMetricsF metrics(f.font());
        const qreal column = format.doubleProperty(kMarkerWidth) - AnswerText::kListGap;
        painter->save();
        painter->setFont(f.font());
        painter->setPen(format.colorProperty(kMarkerColor));
        painter->drawText(QPointF(rect.left() + column - metrics.horizontalAdvance(text), rect.bottom()), text);
        painter->restore();
    }
};

// Draws a formula image inside the text: the box above the baseline is the
// image without its descent, and the image reaches that far below it.
class FormulaObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;

    QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& format) override {
        const QImage image = format.property(kFormulaImage).value<QImage>();
        const QSizeF size = image.deviceIndependentSize();
        return {size.width(), std::max<qreal>(0, size.height() - format.doubleProperty(kFormulaDescent))};
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format) override {
        const QImage image = format.property(kFormulaImage).value<QImage>();
        painter->drawImage(QRectF(rect.topLeft(), image.deviceIndependentSize()), image);
    }
};

QColor selectionFill() { return QColor(Brand::sky.red(), Brand::sky.green(), Brand::sky.blue(), 150); }

}  // namespace

QFont answerFace(const char* postScriptName, qreal size) {
    static QHash<QString, QFont> faces;
    const QString key = QString::fromLatin1(postScriptName) + u'|' + QString::number(size);
    auto it = faces.find(key);
    if (it == faces.end()) it = faces.insert(key, BrandFonts::face(QString::fromLatin1(postScriptName), size));
    return *it;
}

QFont answerMonospaced(int size) {
    static QHash<int, QFont> faces;
    auto it = faces.find(size);
    if (it == faces.end()) {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPixelSize(size);
        it = faces.insert(size, f);
    }
    return *it;
}

AnswerText::AnswerText(const QFont& font, const QColor& color, qreal lineSpacing, QWidget* parent)
    : QWidget(parent), document_(std::make_unique<QTextDocument>()), font_(font), color_(color),
      lineSpacing_(lineSpacing) {
    document_->setDocumentMargin(0);
    document_->setDefaultFont(font);
    document_->setUndoRedoEnabled(false);
    document_->documentLayout()->registerHandler(kFormulaObject, new FormulaObject(document_.get()));
    document_->documentLayout()->registerHandler(kMarkerObject, new MarkerObject(document_.get()));
    cursor_ = QTextCursor(document_.get());
    QTextBlockFormat block;
    block.setLineHeight(lineSpacing, QTextBlockFormat::LineDistanceHeight);
    cursor_.setBlockFormat(block);
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

AnswerText::~AnswerText() = default;

void AnswerText::append(const std::vector<AnswerMarkdown::Run>& runs) {
    static const bool boldFace = BrandFonts::available(QStringLiteral("SUIT-Bold"));
    for (const auto& run : runs) {
        QTextCharFormat f;
        QFont font = font_;
        if (run.code) {
            font = answerMonospaced(std::max(1, font_.pixelSize() - 1));
        } else if (run.strong && boldFace) {
            font = answerFace("SUIT-Bold", font_.pixelSize());
        }
        font.setItalic(run.emphasis);
        font.setStrikeOut(run.strike);
        f.setFont(font);
        f.setForeground(color_);
        if (!run.link.isEmpty()) {
            f.setAnchor(true);
            f.setAnchorHref(run.link);
            f.setForeground(Brand::blue);
        }
        queue(run.text, f);
    }
    changed();
}

void AnswerText::appendPlain(const QString& text) {
    QTextCharFormat f;
    f.setFont(font_);
    f.setForeground(color_);
    queue(text, f);
    changed();
}

void AnswerText::appendFormula(const QImage& image, qreal descent, const QString& source) {
    QTextCharFormat f;
    f.setObjectType(kFormulaObject);
    f.setProperty(kFormulaImage, image);
    f.setProperty(kFormulaDescent, descent);
    f.setProperty(kFormulaSource, source);
    f.setFont(font_);
    if (queue(QString(QChar::ObjectReplacementCharacter), f))
        extraDescent_ = std::max(extraDescent_, descent - QFontMetricsF(font_).descent());
    changed();
}

void AnswerText::startItem(qreal indent, qreal markerColumn, const QString& marker, const QFont& markerFont,
                           const QColor& markerColor, qreal itemSpacing) {
    QTextBlockFormat block;
    block.setLineHeight(lineSpacing_, QTextBlockFormat::LineDistanceHeight);
    block.setLeftMargin(indent + markerColumn + kListGap);
    block.setTextIndent(-(markerColumn + kListGap));
    // The spacing after an item's last line stands in for part of the gap
    // to the next item.
    block.setBottomMargin(std::max<qreal>(0, itemSpacing - lineSpacing_));
    Unbuilt start;
    start.block = block;
    if (!unbuilt_.empty() || queued_ > 0) start.newBlock = true;
    unbuilt_.push_back(start);
    QTextCharFormat f;
    f.setObjectType(kMarkerObject);
    f.setFont(markerFont);
    f.setProperty(kMarkerText, marker);
    f.setProperty(kMarkerWidth, markerColumn + kListGap);
    f.setProperty(kMarkerColor, markerColor);
    queue(QString(QChar::ObjectReplacementCharacter), f);
    changed();
}

void AnswerText::setTopPadding(qreal padding) {
    QTextFrameFormat frame = document_->rootFrame()->frameFormat();
    frame.setTopMargin(padding);
    document_->rootFrame()->setFrameFormat(frame);
    changed();
}

bool AnswerText::queue(const QString& text, const QTextCharFormat& format) {
    if (queued_ >= kMaxCharacters) return false;
    QString piece = text;
    if (queued_ + piece.size() > kMaxCharacters) {
        piece.truncate(kMaxCharacters - queued_);
        if (!piece.isEmpty() && piece.back().isHighSurrogate()) piece.chop(1);
        piece += QChar(0x2026);
    }
    queued_ += text.size();
    Unbuilt u;
    u.text = piece;
    u.format = format;
    unbuilt_.push_back(std::move(u));
    return true;
}

// The document takes its text in one edit: inserted piece by piece with its
// layout watching, a paragraph of many formulas would be laid out again
// after every one of them.
void AnswerText::build() const {
    if (unbuilt_.empty()) return;
    cursor_.beginEditBlock();
    for (const auto& u : unbuilt_) {
        if (u.block) {
            if (u.newBlock) cursor_.insertBlock(*u.block);
            else cursor_.setBlockFormat(*u.block);
            continue;
        }
        cursor_.insertText(u.text, u.format);
    }
    cursor_.endEditBlock();
    unbuilt_.clear();
}

void AnswerText::changed() {
    laidOutWidth_ = -1;
    measured_.clear();
    updateGeometry();
    update();
}

QString AnswerText::plainText() const {
    build();
    QString out;
    for (QTextBlock b = document_->begin(); b.isValid(); b = b.next()) {
        if (b != document_->begin()) out += u'\n';
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.charFormat().objectType() == kFormulaObject) {
                // Each formula is its own fragment of one replacement character per insertion.
                const QString source = frag.charFormat().stringProperty(kFormulaSource);
                for (int i = 0; i < frag.length(); ++i) out += u'$' + source + u'$';
            } else {
                out += frag.text();
            }
        }
    }
    out.replace(QChar::LineSeparator, u'\n');
    return out;
}

QString AnswerText::selectedText() const {
    QString text = selection_.selectedText();
    text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    text.remove(QChar::ObjectReplacementCharacter);
    return text;
}

void AnswerText::layoutFor(int width) const {
    build();
    if (width == laidOutWidth_) return;
    document_->setTextWidth(std::max(1, width));
    laidOutWidth_ = width;
    // The spacing below the last line is not the text's: the next view keeps its own distance.
    laidOutHeight_ = static_cast<int>(std::ceil(document_->size().height() - lineSpacing_ + std::max<qreal>(0, extraDescent_)));
    constexpr std::size_t kRemembered = 4;
    if (measured_.size() == kRemembered) measured_.erase(measured_.begin());
    measured_.push_back({width, laidOutHeight_});
}

int AnswerText::heightForWidth(int width) const {
    build();
    for (const auto& m : measured_)
        if (m.width == width) return m.height;
    layoutFor(width);
    return laidOutHeight_;
}

// The hint is the text at the width it was last laid out at. Before the
// first layout it is one line at the usual width of an answer column: the
// column asks for the height at its real width anyway, and laying the text
// out for a hint first would double the cost of showing an answer.
QSize AnswerText::sizeHint() const {
    constexpr int kUsualWidth = 640;
    if (laidOutWidth_ > 0) return {laidOutWidth_, laidOutHeight_};
    return {kUsualWidth, QFontMetrics(font_).height()};
}

QSize AnswerText::minimumSizeHint() const { return {1, QFontMetrics(font_).height()}; }

void AnswerText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutFor(width());
}

void AnswerText::paintEvent(QPaintEvent*) {
    layoutFor(width());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette.setColor(QPalette::Text, color_);
    if (selection_.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = selection_;
        selection.format.setBackground(selectionFill());
        context.selections.append(selection);
    }
    document_->documentLayout()->draw(&painter, context);
}

int AnswerText::positionAt(const QPoint& pos) const {
    layoutFor(width());
    return document_->documentLayout()->hitTest(pos, Qt::FuzzyHit);
}

QString AnswerText::linkAt(const QPoint& pos) const {
    layoutFor(width());
    const QString anchor = document_->documentLayout()->anchorAt(pos);
    return AnswerMarkdown::isLiveLink(anchor) ? anchor : QString();
}

void AnswerText::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressedLink_ = linkAt(event->position().toPoint());
    const int at = positionAt(event->position().toPoint());
    selection_ = QTextCursor(document_.get());
    if (at >= 0) selection_.setPosition(at);
    dragging_ = true;
    update();
}

void AnswerText::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    setCursor(linkAt(pos).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) return;
    const int at = positionAt(pos);
    if (at < 0) return;
    selection_.setPosition(at, QTextCursor::KeepAnchor);
    if (selection_.hasSelection()) pressedLink_.clear();
    update();
}

void AnswerText::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    const QString link = linkAt(event->position().toPoint());
    if (!pressedLink_.isEmpty() && link == pressedLink_ && !selection_.hasSelection()) {
        emit linkActivated(link);
        QDesktopServices::openUrl(QUrl(link, QUrl::StrictMode));
    }
    pressedLink_.clear();
    if (selection_.hasSelection() && QApplication::clipboard()->supportsSelection())
        QApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
}

void AnswerText::mouseDoubleClickEvent(QMouseEvent* event) {
    const int at = positionAt(event->position().toPoint());
    if (at < 0) return;
    selection_ = QTextCursor(document_.get());
    selection_.setPosition(at);
    selection_.select(QTextCursor::WordUnderCursor);
    update();
}

void AnswerText::keyPressEvent(QKeyEvent* event) {
    if (event == QKeySequence::Copy && selection_.hasSelection()) {
        QApplication::clipboard()->setText(selectedText());
        return;
    }
    if (event == QKeySequence::SelectAll) {
        selection_ = QTextCursor(document_.get());
        selection_.select(QTextCursor::Document);
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

void AnswerText::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (event->reason() != Qt::PopupFocusReason && selection_.hasSelection()) {
        selection_.clearSelection();
        update();
    }
}

}  // namespace tessaloom

#include "AnswerText.moc"
