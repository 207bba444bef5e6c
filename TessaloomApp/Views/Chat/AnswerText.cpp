#include "TessaloomApp/Views/Chat/AnswerText.hpp"

#include "TessaloomApp/Views/Brand.hpp"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextObjectInterface>
#include <QUrl>

namespace tessaloom {

namespace {

constexpr int kFormulaObject = QTextFormat::UserObject + 17;
constexpr int kFormulaImage = QTextFormat::UserProperty + 1;
constexpr int kFormulaDescent = QTextFormat::UserProperty + 2;
constexpr int kFormulaSource = QTextFormat::UserProperty + 3;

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

AnswerText::AnswerText(const QFont& font, const QColor& color, qreal lineSpacing, QWidget* parent)
    : QWidget(parent), document_(std::make_unique<QTextDocument>()), font_(font), color_(color),
      lineSpacing_(lineSpacing) {
    document_->setDocumentMargin(0);
    document_->setDefaultFont(font);
    document_->setUndoRedoEnabled(false);
    document_->documentLayout()->registerHandler(kFormulaObject, new FormulaObject(document_.get()));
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
    static const QFont mono = [] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        return f;
    }();
    for (const auto& run : runs) {
        QTextCharFormat f;
        QFont font = font_;
        if (run.code) {
            font = mono;
            font.setPixelSize(std::max(1, font_.pixelSize() - 1));
        } else if (run.strong && BrandFonts::available(QStringLiteral("SUIT-Bold"))) {
            font = BrandFonts::face(QStringLiteral("SUIT-Bold"), font_.pixelSize());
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
        cursor_.insertText(run.text, f);
    }
    changed();
}

void AnswerText::appendPlain(const QString& text) {
    QTextCharFormat f;
    f.setFont(font_);
    f.setForeground(color_);
    cursor_.insertText(text, f);
    changed();
}

void AnswerText::appendFormula(const QImage& image, qreal descent, const QString& source) {
    QTextCharFormat f;
    f.setObjectType(kFormulaObject);
    f.setProperty(kFormulaImage, image);
    f.setProperty(kFormulaDescent, descent);
    f.setProperty(kFormulaSource, source);
    f.setFont(font_);
    cursor_.insertText(QString(QChar::ObjectReplacementCharacter), f);
    extraDescent_ = std::max(extraDescent_, descent - QFontMetricsF(font_).descent());
    changed();
}

void AnswerText::changed() {
    laidOutWidth_ = -1;
    updateGeometry();
    update();
}

QString AnswerText::plainText() const {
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
    if (width == laidOutWidth_) return;
    document_->setTextWidth(std::max(1, width));
    laidOutWidth_ = width;
    // The spacing below the last line is not the text's: the next view keeps its own distance.
    laidOutHeight_ = static_cast<int>(std::ceil(document_->size().height() - lineSpacing_ + std::max<qreal>(0, extraDescent_)));
}

int AnswerText::heightForWidth(int width) const {
    layoutFor(width);
    return laidOutHeight_;
}

QSize AnswerText::sizeHint() const {
    const int ideal = static_cast<int>(std::ceil(document_->idealWidth()));
    const int width = laidOutWidth_ > 0 ? laidOutWidth_ : std::max(1, ideal);
    return {std::max(1, ideal), heightForWidth(width)};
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
