#include "TessaloomApp/Views/Tasks/SessionList.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomApp/Views/Kit/TaskText.hpp"

#include <QKeyEvent>
#include <QResizeEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace tessaloom {
namespace {

constexpr int kMarkerColumn = 9, kSpacing = 18, kBottom = 26;
constexpr QColor kMarkerLine(189, 181, 174);

QFont face(const char* name, qreal size) {
    return BrandFonts::face(name, size);
}

// Lays the text out in `width`, at most `lines` lines, the last one cut.
QStringList wrap(const QString& text, const QFont& font, int width, int lines) {
    QStringList out;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (out.size() < lines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        out << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    if (!out.isEmpty() && out.size() == lines) {
        const int used = static_cast<int>(std::accumulate(out.begin(), out.end(), 0,
                                                          [](int n, const QString& s) { return n + s.size(); }));
        if (used < text.size())
            out.back() = QFontMetrics(font).elidedText(out.back() + text.mid(used), Qt::ElideRight, width);
    }
    return out;
}

}  // namespace

void SessionListModel::setSessions(std::vector<SessionSummary> sessions) {
    if (sessions == sessions_) return;
    beginResetModel();
    sessions_ = std::move(sessions);
    endResetModel();
}

int SessionListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(sessions_.size());
}

QVariant SessionListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const SessionSummary& s = sessions_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return TaskText::dayLabel(s.start) + QLatin1Char(' ') + TaskText::sessionTime(s) + QStringLiteral(", ") +
               TaskText::sessionLength(s) + QStringLiteral(", ") +
               (s.summaries.empty() ? QString::fromStdString(s.title) : QString::fromStdString(s.summaries.front()));
    case SessionIdRole: return QVariant::fromValue<qint64>(s.id);
    default: return {};
    }
}

SessionRowDelegate::Body SessionRowDelegate::body(const SessionSummary& s) {
    Body b;
    if (s.summaries.empty()) {
        b.lines << QString::fromStdString(s.title);
        return b;
    }
    for (std::size_t i = 0; i < s.summaries.size() && i < 4; ++i) b.lines << QString::fromStdString(s.summaries[i]);
    if (s.summaries.size() >= 5) b.more = QStringLiteral("외 %1개").arg(s.summaries.size() - 4);
    return b;
}

int SessionRowDelegate::bodyHeight(const SessionSummary& s, int width) const {
    const QFont bodyFont = face("SUIT-Regular", 13);
    const int line = QFontMetrics(bodyFont).lineSpacing();
    const Body b = body(s);
    int h = 0;
    for (const QString& text : b.lines) h += line * std::max<int>(1, static_cast<int>(wrap(text, bodyFont, width, 2).size()));
    h += 4 * (static_cast<int>(b.lines.size()) - 1);
    if (!b.more.isEmpty()) h += 4 + QFontMetrics(face("SUIT-Regular", 10)).lineSpacing();
    return h;
}

int SessionRowDelegate::width() const {
    return view_ ? std::max(view_->viewport()->width(), 100) : 400;
}

QSize SessionRowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    const auto* model = static_cast<const SessionListModel*>(index.model());
    const SessionSummary& s = model->session(index.row());
    const int textWidth = std::max(40, width() - kMarkerColumn - kSpacing);
    const int header = QFontMetrics(face("Jost-Book", 12)).height();
    const int foot = std::max(QFontMetrics(face("SUIT-Regular", 11)).height(), 16);
    return {width(), header + 11 + bodyHeight(s, textWidth) + 12 + foot + kBottom};
}

QRect SessionRowDelegate::reopenRect(const QRect& rect, const SessionSummary&) const {
    const QFontMetrics fm(face("SUIT-Regular", 11));
    const int w = fm.horizontalAdvance(QStringLiteral("다시 열기")) + 6 + SystemSymbol::side(10);
    const int h = std::max(fm.height(), 16);
    return QRect(rect.right() - w + 1, rect.bottom() - kBottom - h + 1, w, h);
}

void SessionRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const SessionListModel*>(index.model());
    const SessionSummary& s = model->session(index.row());
    const QRect r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The marker: filled on the newest session.
    const QRectF marker(r.left() + 1, r.top() + 7, 7, 7);
    const bool first = index.row() == 0;
    p->setPen(QPen(first ? Brand::ink : kMarkerLine, 1));
    p->setBrush(first ? Brand::ink : QColor(Qt::white));
    p->drawRoundedRect(marker.adjusted(0.5, 0.5, -0.5, -0.5), 1, 1);

    const int left = r.left() + kMarkerColumn + kSpacing;
    const int width = r.right() - left + 1;
    const QFont dayFont = face("SUIT-Medium", 11), timeFont = face("Jost-Book", 12), lengthFont = face("SUIT-Regular", 12);
    const int header = QFontMetrics(timeFont).height();
    const QRect headerRect(left, r.top(), width, header);
    const QString dayText = TaskText::dayLabel(s.start);
    p->setFont(dayFont);
    p->setPen(Brand::tabText);
    p->drawText(headerRect, Qt::AlignLeft | Qt::AlignVCenter, dayText);
    QFont tracked = timeFont;
    tracked.setLetterSpacing(QFont::AbsoluteSpacing, 0.18);
    p->setFont(tracked);
    p->setPen(Brand::gray);
    p->drawText(headerRect.adjusted(QFontMetrics(dayFont).horizontalAdvance(dayText) + 14, 0, 0, 0),
                Qt::AlignLeft | Qt::AlignVCenter, TaskText::sessionTime(s));
    p->setFont(lengthFont);
    p->setPen(Brand::tabText);
    p->drawText(headerRect, Qt::AlignRight | Qt::AlignVCenter, TaskText::sessionLength(s));

    const QFont bodyFont = face("SUIT-Regular", 13);
    const int line = QFontMetrics(bodyFont).lineSpacing();
    int y = headerRect.bottom() + 1 + 11;
    const Body b = body(s);
    p->setFont(bodyFont);
    p->setPen(Brand::tabText);
    for (int i = 0; i < b.lines.size(); ++i) {
        if (i > 0) y += 4;
        for (const QString& piece : wrap(b.lines[i], bodyFont, width, 2)) {
            p->drawText(QRect(left, y, width, line), Qt::AlignLeft | Qt::AlignVCenter, piece);
            y += line;
        }
        if (b.lines[i].isEmpty()) y += line;
    }
    if (!b.more.isEmpty()) {
        y += 4;
        p->setFont(face("SUIT-Regular", 10));
        p->setPen(Brand::gray);
        p->drawText(QRect(left, y, width, QFontMetrics(p->font()).lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, b.more);
    }

    const QRect reopen = reopenRect(QRect(left, r.top(), width, r.height()), s);
    const QFont metaFont = face("SUIT-Regular", 10);
    p->setFont(metaFont);
    p->setPen(Brand::gray);
    const QRect metaRect(left, reopen.top(), reopen.left() - left - 8, reopen.height());
    p->drawText(metaRect, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(metaFont).elidedText(TaskText::sessionMeta(s), Qt::ElideRight, metaRect.width()));
    p->setFont(face("SUIT-Regular", 11));
    p->setPen(Brand::tabText);
    p->drawText(reopen, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("다시 열기"));
    const QPixmap arrow = SystemSymbol::pixmap(QStringLiteral("arrow.up.right"), 10, Brand::tabText,
                                               SystemSymbol::Weight::regular, p->device()->devicePixelRatioF());
    if (!arrow.isNull()) {
        const QSizeF size = arrow.deviceIndependentSize();
        p->drawPixmap(QPointF(reopen.right() + 1 - size.width(), reopen.center().y() - size.height() / 2), arrow);
    }
    p->restore();
}

SessionListView::SessionListView(QWidget* parent) : QListView(parent) {
    model_ = new SessionListModel(this);
    delegate_ = new SessionRowDelegate(this);
    delegate_->setView(this);
    setModel(model_);
    setItemDelegate(delegate_);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setStyleSheet(QStringLiteral("QListView { background: transparent; } QListView::item:selected { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    setAccessibleName(QStringLiteral("작업 세션"));
    setAccessibleDescription(QStringLiteral("세션을 고르고 Enter를 누르면 그 세션을 다시 열어요"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SessionListView::setSessions(std::vector<SessionSummary> sessions) {
    model_->setSessions(std::move(sessions));
    fitHeight();
}

QSize SessionListView::sizeHint() const {
    return {width(), height()};
}

void SessionListView::fitHeight() {
    int total = 0;
    QStyleOptionViewItem option;
    for (int row = 0; row < model_->rowCount(); ++row) total += delegate_->sizeHint(option, model_->index(row)).height();
    setFixedHeight(total);
    scheduleDelayedItemsLayout();
}

void SessionListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // Rows wrap their summaries to the width: a new width is a new height.
    if (event->size().width() != event->oldSize().width()) fitHeight();
}

void SessionListView::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() &&
        delegate_->reopenRect(visualRect(index).adjusted(9 + 18, 0, 0, 0), model_->session(index.row()))
            .contains(event->position().toPoint())) {
        emit reopen(index.data(SessionListModel::SessionIdRole).toLongLong());
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void SessionListView::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
        emit reopen(currentIndex().data(SessionListModel::SessionIdRole).toLongLong());
        return;
    }
    QListView::keyPressEvent(event);
}

}  // namespace tessaloom
