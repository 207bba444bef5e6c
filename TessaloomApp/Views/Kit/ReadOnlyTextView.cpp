#include "TessaloomApp/Views/Kit/ReadOnlyTextView.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"

#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextFrame>
#include <QVBoxLayout>

#include <algorithm>

namespace tessaloom {

ReadOnlyTextView::ReadOnlyTextView(const QString& text, bool monospaced, QWidget* parent)
    : QTextEdit(parent), monospaced_(monospaced) {
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFrameShape(QFrame::NoFrame);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Text, monospaced ? Brand::tabText : Brand::gray);
    setPalette(pal);
    if (monospaced) {
        // Asked for by what it must be rather than by the desktop's fixed
        // font, which Qt may resolve to a face it does not take for fixed
        // pitch (Noto Sans Mono) and then replace with a proportional one.
        QFont mono(QStringLiteral("monospace"));
        mono.setStyleHint(QFont::Monospace, QFont::PreferMatch);
        mono.setFixedPitch(true);
        mono.setPixelSize(11);
        setFont(mono);
    } else {
        setFont(BrandFonts::face("SUIT-Regular", 11));
    }
    document()->setDocumentMargin(0);
    apply(text);
    format();
}

void ReadOnlyTextView::format() {
    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    frame.setLeftMargin(12);
    frame.setRightMargin(12);
    frame.setTopMargin(9);
    frame.setBottomMargin(9);
    document()->rootFrame()->setFrameFormat(frame);
    QTextBlockFormat block;
    block.setLineHeight(monospaced_ ? 165 : 140, QTextBlockFormat::ProportionalHeight);
    QTextCursor cursor(document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(block);
}

void ReadOnlyTextView::apply(const QString& text) {
    if (text == toPlainText()) return;
    setPlainText(text);
    format();
    moveCursor(QTextCursor::Start);
    verticalScrollBar()->setValue(0);
}

TextBlock::TextBlock(const QString& title, const QString& text, int height, bool monospaced, QWidget* parent)
    : QWidget(parent), title_(new QLabel(this)), box_(new QWidget(this)), ceiling_(height) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(BrandFonts::face("SUIT-Regular", 12));
    QPalette pal = title_->palette();
    pal.setColor(QPalette::WindowText, Brand::gray);
    title_->setPalette(pal);
    column->addWidget(title_);

    // The box: the text view on a paper rounded rectangle.
    class Box : public QWidget {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(Brand::paper);
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
    };
    delete box_;
    box_ = new Box(this);
    auto* inside = new QVBoxLayout(box_);
    inside->setContentsMargins(0, 0, 0, 0);
    view_ = new ReadOnlyTextView(QString(), monospaced, box_);
    inside->addWidget(view_);
    column->addWidget(box_);
    apply(title, text);
}

void TextBlock::apply(const QString& title, const QString& text) {
    title_->setText(title);
    view_->apply(text);
    box_->setFixedHeight(boxHeight(text, ceiling_));
}

int TextBlock::boxHeight() const { return box_->height(); }

int TextBlock::lineCount(const QString& text) {
    int lines = 0;
    bool inLine = false;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\n':
        case u'\v':
        case u'\f':
        case u'\r':
        case 0x0085:
        case 0x2028:
        case 0x2029:
            inLine = false;
            break;
        default:
            if (!inLine) ++lines;
            inLine = true;
        }
    }
    return lines;
}

int TextBlock::boxHeight(const QString& text, int ceiling) {
    const int rows = std::max(lineCount(text), 2) + 1;
    return std::min(rows * 17 + 18, ceiling);
}

}  // namespace tessaloom
