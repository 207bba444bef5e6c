#include "TessaloomApp/Views/Chat/ResultCard.hpp"

#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/AnswerText.hpp"
#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"
#include "TessaloomApp/Views/Library/LibraryLook.hpp"
#include "TessaloomCore/Recording/RecordingText.hpp"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimeZone>
#include <QTimer>

namespace tessaloom {

namespace ChatDateText {

QString relative(double time, double now) {
    const QDate day = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(time * 1000)).date();
    const QDate today = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(now * 1000)).date();
    if (day.isValid() && today.isValid()) {
        switch (day.daysTo(today)) {
        case 0: return QStringLiteral("오늘");
        case 1: return QStringLiteral("어제");
        case 2: return QStringLiteral("그저께");
        default: break;
        }
    }
    const std::string zone = QTimeZone::systemTimeZoneId().toStdString();
    return QString::fromStdString(RecordingText::date(time, "M월 d일", zone));
}

}  // namespace ChatDateText

namespace {

QFont face(const char* name, qreal size) { return answerFace(name, size); }

// `text` in at most `lines` lines of `width`, the last one elided.
void drawLines(QPainter& p, const QString& text, const QFont& font, const QRectF& box, int lines) {
    if (text.isEmpty()) return;
    p.setFont(font);
    const QFontMetricsF metrics(font);
    QTextLayout layout(text, font);
    layout.beginLayout();
    qreal y = box.top();
    for (int i = 0; i < lines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(box.width());
        const bool last = i == lines - 1 && line.textStart() + line.textLength() < text.size();
        const QString piece = last ? metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, box.width())
                                   : text.mid(line.textStart(), line.textLength()).trimmed();
        p.drawText(QPointF(box.left(), y + metrics.ascent()), piece);
        y += metrics.height();
    }
    layout.endLayout();
}

void drawOneLine(QPainter& p, const QString& text, const QFont& font, QPointF topLeft, qreal width) {
    p.setFont(font);
    const QFontMetricsF metrics(font);
    p.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), metrics.elidedText(text, Qt::ElideRight, width));
}

}  // namespace

ChatResultCard::ChatResultCard(const LibraryState& library, ChatLibraryItem item, QWidget* parent)
    : QAbstractButton(parent), library_(library), item_(std::move(item)) {
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QString::fromStdString(item_.title));
    connect(this, &QAbstractButton::clicked, this, [this] { emit opened(item_); });
}

void ChatResultCard::setItem(ChatLibraryItem item) {
    const bool other = item.id != item_.id;
    item_ = std::move(item);
    setAccessibleName(QString::fromStdString(item_.title));
    if (other) {
        first_.clear();
        loadedFor_.clear();
        if (isVisible()) QTimer::singleShot(0, this, [this] { loadFirst(); });
    }
    update();
}

void ChatResultCard::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    QTimer::singleShot(0, this, [this] { loadFirst(); });
}

void ChatResultCard::loadFirst() {
    const QString id = QString::fromStdString(item_.id);
    if (loadedFor_ == id) return;
    loadedFor_ = id;
    const auto directory = library_.store().directory();
    const auto file = directory / item_.id / item_.filename;
    // Only a regular file inside the library folder: a stored name must not
    // lead the card elsewhere on the disk.
    first_ = isStoredFile(directory, file) ? LibraryTextInfo::read(file).first : QString();
    update();
}

bool ChatResultCard::hitButton(const QPoint& pos) const {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 12, 12);
    return shape.contains(pos);
}

void ChatResultCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintRoundedBox(p, QRectF(rect()), 12, Brand::paper, ChatPalette::cardLine);

    const QString title = QString::fromStdString(item_.title);
    // The miniature page.
    const QRectF page(13, 13, 164, 86);
    paintRoundedBox(p, page, 6, Qt::white, Brand::line);
    const QFont pageTitle = face("SUIT-Medium", 9);
    const qreal inner = page.width() - 20;
    p.setPen(Brand::ink);
    drawOneLine(p, title, pageTitle, page.topLeft() + QPointF(10, 10), inner);
    p.setPen(Brand::gray);
    const qreal firstTop = page.top() + 10 + QFontMetricsF(pageTitle).height() + 4;
    drawLines(p, first_, face("SUIT-Regular", 7), QRectF(page.left() + 10, firstTop, inner, page.bottom() - firstTop), 2);

    // Title and date under it.
    const QFont cardTitle = face("SUIT-Medium", 12);
    const qreal titleTop = page.bottom() + 12;
    p.setPen(Brand::ink);
    drawOneLine(p, title, cardTitle, QPointF(13, titleTop), width() - 26);
    p.setPen(Brand::gray);
    drawOneLine(p, ChatDateText::relative(item_.createdAt, static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000),
                face("SUIT-Regular", 10), QPointF(13, titleTop + QFontMetricsF(cardTitle).height() + 4), width() - 26);
}

}  // namespace tessaloom
