#include "TessaloomApp/Views/Library/LibraryRows.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Library/LibraryLook.hpp"
#include "TessaloomApp/Views/Library/LibraryThumbnails.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "TessaloomCore/Recording/RecordingText.hpp"

#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace tessaloom {

namespace {

using LibraryLook::face;
using LibraryLook::label;

// Content height and the space above and below it, by style.
struct Metrics {
    int content;
    qreal spacing;
};

Metrics metrics(LibraryRowStyle style) {
    switch (style) {
    case LibraryRowStyle::all: return {28, 14};
    case LibraryRowStyle::upload: return {28, 16};
    case LibraryRowStyle::recording: return {28, 14};
    case LibraryRowStyle::note: return {50, 18};
    case LibraryRowStyle::recent: return {34, 7.5};
    case LibraryRowStyle::card: return {195, 0};
    case LibraryRowStyle::picker: return {30, 12};
    }
    return {28, 14};
}

constexpr int kCardGap = 20;     // between the two columns
constexpr int kCardRowGap = 28;  // between rows of cards

void drawText(QPainter& p, const QRectF& box, const QString& text, const QFont& font, const QColor& color,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
    p.setFont(font);
    p.setPen(color);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max<qreal>(0, box.width()));
    p.drawText(box, static_cast<int>(align) | Qt::TextSingleLine, shown);
}

void drawSymbol(QPainter& p, const QRectF& box, const QString& name, qreal size, const QColor& color,
                Qt::Alignment align = Qt::AlignCenter) {
    const QPixmap pixmap = SystemSymbol::pixmap(name, size, color, SystemSymbol::Weight::regular, p.device()->devicePixelRatioF());
    if (pixmap.isNull()) return;
    const QSizeF s = pixmap.deviceIndependentSize();
    qreal x = box.left() + (box.width() - s.width()) / 2;
    if (align & Qt::AlignLeft) x = box.left();
    const qreal y = box.top() + (box.height() - s.height()) / 2;
    p.drawPixmap(QPointF(x, y), pixmap);
}

// The thumbnail of a stored file in its box: the picture with a type badge
// once made, the file's symbol until then or when there is none.
void drawThumbnail(QPainter& p, const QRectF& box, const std::filesystem::path& file) {
    const QString symbol = LibraryLook::symbol(file.filename().string());
    const qreal w = box.width();
    const qreal ratio = p.device()->devicePixelRatioF();
    const QSize pixels(static_cast<int>(std::ceil(box.width() * 2)), static_cast<int>(std::ceil(box.height() * 2)));
    QImage image = LibraryThumbnails::shared().image(file.parent_path().parent_path(), file, pixels);
    if (image.isNull()) {
        drawSymbol(p, box, symbol, std::min<qreal>(w * 0.5, 26), Brand::gray);
        return;
    }
    const QSizeF shown = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center().x() - shown.width() / 2, box.center().y() - shown.height() / 2, shown.width(),
                        shown.height());
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
    // A page is white, as the row behind it is: its edge shows where it is.
    p.setPen(QPen(Brand::line, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(target.adjusted(0.5, 0.5, -0.5, -0.5));
    p.restore();
    const bool large = w > 40;
    const qreal size = large ? 11 : 7;
    const qreal pad = large ? 5 : 2;
    const QPixmap badge = SystemSymbol::pixmap(symbol, size, Brand::ink, SystemSymbol::Weight::regular, ratio);
    const QSizeF bs = badge.isNull() ? QSizeF(size, size) : badge.deviceIndependentSize();
    const QRectF back(box.right() - bs.width() - 2 * pad, box.bottom() - bs.height() - 2 * pad, bs.width() + 2 * pad,
                      bs.height() + 2 * pad);
    QPainterPath shape;
    shape.addRoundedRect(back, 4, 4);
    p.fillPath(shape, Qt::white);
    if (!badge.isNull()) p.drawPixmap(back.topLeft() + QPointF(pad, pad), badge);
}

QString projectsText(int count) {
    return count < 1 ? QStringLiteral("연결 없음") : QStringLiteral("프로젝트 %1개").arg(count);
}

}  // namespace

int libraryRowHeight(LibraryRowStyle style) {
    const auto m = metrics(style);
    if (style == LibraryRowStyle::card) return m.content + kCardRowGap;
    return static_cast<int>(std::ceil(m.content + 2 * m.spacing)) + 1;
}

void LibraryEntryModel::apply(std::vector<LibraryEntry> entries,
                              std::function<std::optional<LibraryRemoval>(const LibraryEntry&)> removal) {
    beginResetModel();
    entries_ = std::move(entries);
    removal_ = std::move(removal);
    endResetModel();
}

std::optional<LibraryRemoval> LibraryEntryModel::removal(const LibraryEntry& entry) const {
    return removal_ ? removal_(entry) : std::nullopt;
}

int LibraryEntryModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant LibraryEntryModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole && role != Qt::ToolTipRole) return {};
    const auto& e = entry(index.row());
    if (role != Qt::DisplayRole)
        if (const auto r = removal(e)) return e.title() + QStringLiteral(" · ") + r->text();
    return e.title();
}

class LibraryRowDelegate : public QStyledItemDelegate {
public:
    explicit LibraryRowDelegate(LibraryRows& rows) : QStyledItemDelegate(&rows), rows_(rows) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        if (rows_.style_ == LibraryRowStyle::card) return rows_.gridSize();
        return {option.rect.width(), libraryRowHeight(rows_.style_)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QPainter& p = *painter;
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        const auto& entry = rows_.model_.entry(index.row());
        if (rows_.style_ == LibraryRowStyle::card) {
            paintCard(p, option.rect, entry);
        } else {
            const auto m = metrics(rows_.style_);
            const QRectF row = QRectF(option.rect).adjusted(0, 0, 0, -1);
            const QRectF content(row.left(), row.top() + m.spacing, row.width(), m.content);
            paintRow(p, content, entry);
            p.fillRect(QRectF(row.left(), row.bottom(), row.width(), 1), Brand::line);
        }
        if (option.state & QStyle::State_HasFocus && rows_.hasFocus()) {
            p.setPen(QPen(Brand::line, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -1.5));
        }
        p.restore();
    }

private:
    const LibraryActions& actions() const { return rows_.actions_; }

    double modified(const LibraryEntry& e) const { return actions().modified ? actions().modified(e) : e.date(); }

    int projectCount(const ChatLibraryItem& item) const {
        auto [it, fresh] = rows_.projectCounts_.try_emplace(item.id, 0);
        if (fresh && actions().projectCount) it->second = actions().projectCount(item);
        return it->second;
    }

    void leading(QPainter& p, QRectF& box, const LibraryEntry& e, bool gap = true) const {
        if (const auto* item = e.item(); item && actions().url)
            drawThumbnail(p, QRectF(box.left(), box.center().y() - 14, 26, 28), actions().url(*item));
        else
            drawSymbol(p, QRectF(box.left(), box.top(), 28, box.height()), QStringLiteral("waveform"), 12,
                       Brand::tabText, Qt::AlignLeft);
        box.setLeft(box.left() + 28 + (gap ? 6 : 0));
    }

    // A cell of the given width (0: the rest of the row); the box moves on.
    static QRectF take(QRectF& box, qreal width) {
        const qreal w = width > 0 ? std::min(width, box.width()) : box.width();
        QRectF cell(box.left(), box.top(), w, box.height());
        box.setLeft(box.left() + w);
        return cell;
    }

    // A delete under way or failed says so where the details were.
    void drawRemoval(QPainter& p, const QRectF& box, const LibraryRemoval& removal, const QFont& font) const {
        drawText(p, box, removal.text(), font, removal.failure ? LibraryLook::failed : Brand::gray);
    }

    void paintRow(QPainter& p, QRectF box, const LibraryEntry& e) const {
        const QFont title = face("SUIT-Medium", 12), cell = face("SUIT-Regular", 11), small = face("SUIT-Regular", 10);
        if (const auto removal = rows_.model_.removal(e); removal && rows_.style_ != LibraryRowStyle::picker) {
            if (rows_.style_ == LibraryRowStyle::recent) {
                drawText(p, QRectF(box.left(), box.top(), box.width(), 16), e.title(), title, Brand::tabText);
                drawRemoval(p, QRectF(box.left(), box.top() + 20.5, box.width(), 13), *removal, small);
                return;
            }
            QRectF line = rows_.style_ == LibraryRowStyle::note ? QRectF(box.left(), box.top(), box.width(), 28) : box;
            leading(p, line, e, rows_.style_ != LibraryRowStyle::recording);
            // The title keeps its column; the details' columns give way.
            const qreal titleWidth = rows_.style_ == LibraryRowStyle::all         ? 248
                                     : rows_.style_ == LibraryRowStyle::recording ? 220
                                                                                  : 228;
            drawText(p, take(line, titleWidth), e.title(), title, Brand::tabText);
            drawRemoval(p, take(line, 0), *removal, cell);
            return;
        }
        switch (rows_.style_) {
        case LibraryRowStyle::all: {
            leading(p, box, e);
            drawText(p, take(box, 248), e.title(), title, Brand::tabText);
            QRectF kind = take(box, 112);
            p.setPen(Qt::NoPen);
            p.setBrush(LibraryLook::color(e.kind()));
            p.drawEllipse(QRectF(kind.left(), kind.center().y() - 3, 6, 6));
            drawText(p, kind.adjusted(12, 0, 0, 0), LibraryLook::kindLabel(e.kind()), cell, Brand::tabText);
            drawText(p, take(box, 0), LibraryLook::date(modified(e)), cell, Brand::gray);
            break;
        }
        case LibraryRowStyle::upload: {
            const auto& item = *e.item();
            leading(p, box, e);
            drawText(p, take(box, 228), e.title(), title, Brand::tabText);
            drawText(p, take(box, 88), LibraryLook::format(LibraryLook::extension(item.filename).toLower()), cell,
                     Brand::tabText);
            drawText(p, take(box, 114), LibraryLook::date(modified(e)), cell, Brand::gray);
            drawText(p, take(box, 0), projectsText(projectCount(item)), cell, Brand::tabText);
            break;
        }
        case LibraryRowStyle::recording: {
            const auto& r = *e.recording();
            leading(p, box, e, false);
            drawText(p, take(box, 220), e.title(), title, Brand::tabText);
            drawText(p, take(box, 112), LibraryLook::date(r.startedAt), cell, Brand::gray);
            QRectF length = take(box, 116);
            drawText(p, QRectF(length.left(), length.top(), 64, length.height()),
                     QString::fromStdString(RecordingText::duration(r.duration)), cell, Brand::tabText);
            if (r.duration > 0) {
                const qreal scale = rows_.longest_ > 1 ? rows_.longest_ : 1;
                const qreal w = std::max(42 * r.duration / scale, 4.0);
                QPainterPath bar;
                bar.addRoundedRect(QRectF(length.left() + 72, length.center().y() - 2, w, 4), 2, 2);
                p.fillPath(bar, LibraryLook::recording);
            }
            const auto [status, color] = LibraryLook::recordingStatus(r);
            drawText(p, take(box, 0), status,
                     r.status == Recording::Status::failed ? face("SUIT-Medium", 11) : cell, color);
            break;
        }
        case LibraryRowStyle::note: {
            const auto& item = *e.item();
            QRectF line1(box.left(), box.top(), box.width(), 28);
            QRectF line2(box.left(), box.top() + 36, box.width(), 14);
            leading(p, line1, e);
            const QString when = LibraryLook::date(modified(e));
            const qreal whenWidth = QFontMetricsF(cell).horizontalAdvance(when);
            drawText(p, QRectF(line1.right() - whenWidth, line1.top(), whenWidth, line1.height()), when, cell,
                     Brand::tabText);
            drawText(p, line1.adjusted(0, 0, -(whenWidth + 16), 0), e.title(), title, Brand::tabText);
            const auto info = rows_.infos_.find(item.id);
            QString counts = QStringLiteral("     ") + projectsText(projectCount(item));
            if (info != rows_.infos_.end()) counts.prepend(QLocale().toString(info->second.count) + QStringLiteral("자"));
            const qreal countsWidth = QFontMetricsF(small).horizontalAdvance(counts) + 1;
            p.setFont(small);
            p.setPen(Brand::gray);
            p.drawText(QRectF(line2.right() - countsWidth, line2.top(), countsWidth, line2.height()),
                       Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, counts);
            drawText(p, line2.adjusted(0, 0, -(countsWidth + 16), 0),
                     info != rows_.infos_.end() ? info->second.first : QString(), cell, Brand::gray);
            break;
        }
        case LibraryRowStyle::recent: {
            drawText(p, QRectF(box.left(), box.top(), box.width(), 16), e.title(), title, Brand::tabText);
            QString subtitle = LibraryLook::kindLabel(e.kind()) + QStringLiteral("  ") + LibraryLook::date(e.date());
            if (const auto* r = e.recording())
                subtitle += QStringLiteral("  ") + QString::fromStdString(RecordingText::duration(r->duration));
            drawText(p, QRectF(box.left(), box.top() + 20.5, box.width(), 13), subtitle, small, Brand::gray);
            break;
        }
        case LibraryRowStyle::picker: {
            drawSymbol(p, QRectF(box.left(), box.top(), 30, 30), QStringLiteral("doc.text"), 14, Brand::ink);
            const QPixmap plus = SystemSymbol::pixmap(QStringLiteral("plus"), 12, Brand::gray, SystemSymbol::Weight::regular,
                                                      p.device()->devicePixelRatioF());
            const qreal plusWidth = plus.isNull() ? 12 : plus.deviceIndependentSize().width();
            drawSymbol(p, QRectF(box.right() - plusWidth, box.top(), plusWidth, 30), QStringLiteral("plus"), 12, Brand::gray);
            drawText(p, QRectF(box.left() + 42, box.top(), box.width() - 42 - plusWidth - 12, 30), e.title(),
                     face("SUIT-Regular", 12), Brand::tabText);
            break;
        }
        case LibraryRowStyle::card: break;
        }
    }

    void paintCard(QPainter& p, const QRect& cellRect, const LibraryEntry& e) const {
        const auto& item = *e.item();
        QRectF card = QRectF(cellRect).adjusted(0, 0, 0, -kCardRowGap);
        if (cellRect.left() < rows_.viewport()->width() / 2 - 1) card.setRight(card.right() - kCardGap / 2.0);
        else card.setLeft(card.left() + kCardGap / 2.0);
        const QRectF band(card.left(), card.top(), card.width(), 146);
        p.fillRect(band, Brand::paper);
        if (actions().url)
            drawThumbnail(p, QRectF(band.center().x() - 114, band.top(), 228, 146), actions().url(item));
        drawText(p, QRectF(card.left(), band.bottom() + 14, card.width(), 16), e.title(), face("SUIT-Medium", 12),
                 Brand::tabText);
        const QRectF below(card.left(), band.bottom() + 36, card.width(), 13);
        if (const auto removal = rows_.model_.removal(e)) {
            drawRemoval(p, below, *removal, face("SUIT-Regular", 10));
            return;
        }
        const QString detail = LibraryLook::format(LibraryLook::extension(item.filename).toLower()) +
                               QStringLiteral("     ") + LibraryLook::date(modified(e));
        drawText(p, below, detail, face("SUIT-Regular", 10), Brand::gray);
    }

    LibraryRows& rows_;
};

LibraryRows::LibraryRows(LibraryRowStyle style, QWidget* parent) : QListView(parent), style_(style) {
    setModel(&model_);
    setItemDelegate(new LibraryRowDelegate(*this));
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(20);
    setMouseTracking(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    if (style == LibraryRowStyle::card) {
        setViewMode(QListView::IconMode);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setMovement(QListView::Static);
        setSpacing(0);
    }
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && actions_.open) actions_.open(model_.entry(index.row()));
    });
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto index = indexAt(at);
        if (!index.isValid()) return;
        if (auto menu = menuFor(model_.entry(index.row()))) menu->exec(viewport()->mapToGlobal(at));
    });
    connect(&LibraryThumbnails::shared(), &LibraryThumbnails::ready, viewport(), qOverload<>(&QWidget::update));
}

LibraryRows::~LibraryRows() = default;

void LibraryRows::apply(std::vector<LibraryEntry> entries, LibraryActions actions,
                        std::map<std::string, LibraryTextInfo> infos) {
    actions_ = std::move(actions);
    infos_ = std::move(infos);
    projectCounts_.clear();
    longest_ = 0;
    for (const auto& e : entries)
        if (const auto* r = e.recording()) longest_ = std::max(longest_, r->duration);
    model_.apply(std::move(entries), actions_.removal);
    updateGrid();
    updateGeometry();
}

void LibraryRows::setInfos(std::map<std::string, LibraryTextInfo> infos) {
    infos_ = std::move(infos);
    viewport()->update();
}

std::unique_ptr<QMenu> LibraryRows::menuFor(const LibraryEntry& entry) {
    const auto* item = entry.item();
    if (!item || style_ == LibraryRowStyle::picker) return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    const ChatLibraryItem copy = *item;
    menu->addAction(QStringLiteral("제목 바꾸기"), this, [this, copy] {
        if (actions_.rename) actions_.rename(copy);
    });
    menu->addAction(QStringLiteral("파일 내보내기"), this, [this, copy] {
        if (actions_.exportItem) actions_.exportItem(copy);
    });
    menu->addAction(QStringLiteral("결과물에서 삭제"), this, [this, copy] {
        if (actions_.remove) actions_.remove(copy);
    });
    return menu;
}

void LibraryRows::setFitsContent(bool fits) {
    fitsContent_ = fits;
    setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    updateGeometry();
}

// As tall as its rows: a short list leaves the space below it to what
// follows (the uploads' footnote), a long one takes what it is given.
QSize LibraryRows::sizeHint() const {
    const int rows = style_ == LibraryRowStyle::card ? (model_.rowCount() + 1) / 2 : model_.rowCount();
    return {QListView::sizeHint().width(), rows * libraryRowHeight(style_) + 2};
}

void LibraryRows::keyPressEvent(QKeyEvent* event) {
    const auto index = currentIndex();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && index.isValid()) {
        if (actions_.open) actions_.open(model_.entry(index.row()));
        return;
    }
    QListView::keyPressEvent(event);
}

void LibraryRows::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    updateGrid();
}

void LibraryRows::updateGrid() {
    if (style_ != LibraryRowStyle::card) return;
    // Two columns. The view lays its cells out within the width that would
    // be left beside a vertical scroll bar, so they leave room for one.
    const int room = viewport()->width() - (verticalScrollBar()->isVisible() ? 0 : style()->pixelMetric(QStyle::PM_ScrollBarExtent)) - 2;
    const int width = std::max(20, room / 2);
    const QSize grid(width, libraryRowHeight(LibraryRowStyle::card));
    if (gridSize() == grid) return;
    setGridSize(grid);
    // Laid out now rather than on the view's delayed pass, so that a list
    // drawn right after it is sized shows its two columns.
    doItemsLayout();
}

}  // namespace tessaloom
