#include "TessaloomApp/Views/Chat/CitationChip.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/AnswerText.hpp"
#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"
#include "TessaloomApp/Views/Kit/PageHeader.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomCore/Models/ChatSourceRows.hpp"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

namespace tessaloom {

namespace {

constexpr int kIconSize = 9;
constexpr int kTitleMax = 220;
constexpr int kPopoverWidth = 320;
constexpr int kPopoverPadding = 16;
constexpr int kListMaxHeight = 340;

QFont face(const char* name, qreal size) { return answerFace(name, size); }

QLabel* label(const QString& text, const QFont& font, const QColor& color) {
    auto* l = new QLabel;
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setFont(font);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

// `text` cut to at most `lines` lines at `width`, the last ending in "…".
QString firstLines(const QString& text, const QFont& font, int width, int lines) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    qsizetype end = text.size();
    int count = 0;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (++count == lines) {
            end = line.textStart() + line.textLength();
            break;
        }
    }
    layout.endLayout();
    if (end >= text.size()) return text;
    const qsizetype lastStart = text.lastIndexOf(u'\n', end - 1) + 1;
    const QString last = QFontMetrics(font).elidedText(text.mid(lastStart) , Qt::ElideRight, width);
    return text.left(lastStart) + last;
}

// One source of the popover: title, location and excerpt; a click picks it.
class SourceRow : public QAbstractButton {
public:
    SourceRow(const ChatSource& source, int width) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        QLabel* title = label(QString::fromStdString(sourceRowTitle(source)), face("SUIT-Medium", 12), Brand::ink);
        title->setWordWrap(true);
        column->addWidget(title);
        if (!source.location.empty()) {
            const QFont f = face("SUIT-Regular", 10);
            column->addWidget(label(QFontMetrics(f).elidedText(QString::fromStdString(source.location), Qt::ElideRight, width),
                                    f, Brand::gray));
        }
        const QFont f = face("SUIT-Regular", 11);
        QLabel* excerpt = label(firstLines(QString::fromStdString(source.excerpt), f, width, 4), f, Brand::tabText);
        excerpt->setWordWrap(true);
        column->addWidget(excerpt);
        for (auto* child : findChildren<QLabel*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(QString::fromStdString(sourceRowTitle(source)));
        setCursor(Qt::PointingHandCursor);
        setFixedWidth(width);
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

CitationChip::CitationChip(const std::vector<ChatSource>& sources, std::function<void(const ChatSource&)> onSource, QWidget* parent)
    : QAbstractButton(parent), sources_(distinctSources(sources)), onSource_(std::move(onSource)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("출처: ") + title() + (countText().isEmpty() ? QString() : u' ' + countText()));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicking shows the list; it never hides it (a click outside does).
    connect(this, &QAbstractButton::clicked, this, &CitationChip::showSources);
}

CitationChip::~CitationChip() { delete popover_; }

QString CitationChip::title() const {
    return sources_.empty() ? QString() : QString::fromStdString(sourceRowTitle(sources_.front()));
}

QString CitationChip::countText() const {
    return sources_.size() >= 2 ? u'+' + QString::number(sources_.size() - 1) : QString();
}

QSize CitationChip::sizeHint() const {
    const QFontMetrics title(face("SUIT-Regular", 9));
    int width = 7 + SystemSymbol::side(kIconSize) + 5 + std::min(kTitleMax, title.horizontalAdvance(this->title()));
    if (!countText().isEmpty()) width += 5 + QFontMetrics(face("Jost-Book", 9)).horizontalAdvance(countText());
    return {width + 7, 26};
}

void CitationChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintRoundedBox(p, QRectF(rect()), 4, Qt::white, Brand::line);

    int x = 7;
    const int side = SystemSymbol::side(kIconSize);
    const QPixmap icon = SystemSymbol::pixmap(QStringLiteral("text.book.closed"), kIconSize, Brand::tabText,
                                              SystemSymbol::Weight::regular, devicePixelRatioF());
    if (!icon.isNull()) p.drawPixmap(QRect(x, (height() - side) / 2, side, side), icon);
    x += side + 5;

    const QFont titleFont = face("SUIT-Regular", 9);
    const QFontMetrics tm(titleFont);
    const QString shown = tm.elidedText(title(), Qt::ElideRight, kTitleMax);
    p.setFont(titleFont);
    p.setPen(Brand::tabText);
    const int titleWidth = tm.horizontalAdvance(shown);
    p.drawText(QRect(x, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
    x += titleWidth + 5;
    if (!countText().isEmpty()) {
        p.setFont(face("Jost-Book", 9));
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, countText());
    }
}

void CitationChip::showSources() {
    delete popover_;
    popover_ = new QFrame(nullptr, Qt::Popup);
    popover_->setAttribute(Qt::WA_DeleteOnClose, false);
    popover_->setAccessibleName(QStringLiteral("출처"));
    QPalette white = popover_->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::Base, Qt::white);
    popover_->setPalette(white);
    popover_->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(popover_);
    column->setContentsMargins(kPopoverPadding, kPopoverPadding, kPopoverPadding, kPopoverPadding);
    column->setSpacing(12);
    column->addWidget(new Eyebrow(QStringLiteral("출처")));

    const int inner = kPopoverWidth - 2 * kPopoverPadding;
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(14);
    for (const auto& source : sources_) {
        auto* row = new SourceRow(source, inner);
        connect(row, &QAbstractButton::clicked, this, [this, source] { pick(source); });
        rows->addWidget(row);
    }
    list->setFixedWidth(inner);
    list->adjustSize();
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidget(list);
    scroll->setPalette(white);
    scroll->viewport()->setPalette(white);
    list->setPalette(white);
    scroll->setFixedHeight(std::min(kListMaxHeight, list->height()));
    scroll->setFixedWidth(inner + (list->height() > kListMaxHeight ? scroll->verticalScrollBar()->sizeHint().width() : 0));
    column->addWidget(scroll);
    popover_->setFixedWidth(kPopoverWidth + (list->height() > kListMaxHeight ? scroll->verticalScrollBar()->sizeHint().width() : 0));
    popover_->adjustSize();

    // Below the chip, or above it when the screen has no room there.
    QPoint at = mapToGlobal(QPoint(0, height() + 4));
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        if (at.y() + popover_->height() > area.bottom()) at.setY(mapToGlobal(QPoint(0, 0)).y() - popover_->height() - 4);
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - popover_->width())));
    }
    popover_->move(at);
    popover_->show();
}

void CitationChip::pick(const ChatSource& source) {
    if (popover_) popover_->hide();
    if (onSource_) onSource_(source);
}

}  // namespace tessaloom
