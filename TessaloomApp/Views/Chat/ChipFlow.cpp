#include "TessaloomApp/Views/Chat/ChipFlow.hpp"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace tessaloom {

ChatChipFlow::ChatChipFlow(qreal spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

ChatChipFlow::~ChatChipFlow() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

std::vector<ChatChipFlow::Row> ChatChipFlow::rows(qreal width, const std::vector<QSizeF>& sizes, qreal spacing) {
    std::vector<Row> out;
    for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
        const qreal w = sizes[i].width();
        const qreal h = sizes[i].height();
        if (!out.empty() && out.back().width + spacing + w <= width) {
            Row& row = out.back();
            row.indices.push_back(i);
            row.width += spacing + w;
            row.height = std::max(row.height, h);
        } else {
            out.push_back(Row{{i}, std::min(w, width), h});
        }
    }
    return out;
}

QSizeF ChatChipFlow::size(std::optional<qreal> width, const std::vector<QSizeF>& sizes, qreal spacing) {
    const qreal available = width.value_or(std::numeric_limits<qreal>::infinity());
    const std::vector<Row> laid = rows(available, sizes, spacing);
    qreal height = spacing * std::max<qreal>(0, static_cast<qreal>(laid.size()) - 1);
    qreal widest = 0;
    for (const Row& row : laid) {
        height += row.height;
        widest = std::max(widest, row.width);
    }
    return {width ? *width : widest, height};
}

void ChatChipFlow::addItem(QLayoutItem* item) { items_.append(item); }
int ChatChipFlow::count() const { return static_cast<int>(items_.size()); }
QLayoutItem* ChatChipFlow::itemAt(int index) const {
    return index >= 0 && index < items_.size() ? items_.at(index) : nullptr;
}
QLayoutItem* ChatChipFlow::takeAt(int index) {
    return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

std::vector<QSizeF> ChatChipFlow::idealSizes() const {
    std::vector<QSizeF> sizes;
    sizes.reserve(items_.size());
    for (QLayoutItem* item : items_) {
        // Hidden chips take no place.
        if (item->isEmpty()) sizes.emplace_back(0, 0);
        else sizes.emplace_back(item->sizeHint());
    }
    return sizes;
}

int ChatChipFlow::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const qreal inner = std::max(0, width - m.left() - m.right());
    return static_cast<int>(std::ceil(size(inner, idealSizes(), spacing_).height())) + m.top() + m.bottom();
}

QSize ChatChipFlow::sizeHint() const {
    const QMargins m = contentsMargins();
    const QSizeF s = size(std::nullopt, idealSizes(), spacing_);
    return QSize(static_cast<int>(std::ceil(s.width())), static_cast<int>(std::ceil(s.height()))) +
           QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize ChatChipFlow::minimumSize() const {
    // Any width will do: chips wrap, and one wider than the row is given
    // the row's width.
    const QMargins m = contentsMargins();
    return {m.left() + m.right(), m.top() + m.bottom()};
}

void ChatChipFlow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect bounds = rect.marginsRemoved(contentsMargins());
    const std::vector<QSizeF> sizes = idealSizes();
    qreal y = bounds.top();
    for (const Row& row : rows(bounds.width(), sizes, spacing_)) {
        qreal x = bounds.left();
        for (int i : row.indices) {
            const QSizeF s = items_.at(i)->sizeHint();
            const qreal w = std::min<qreal>(bounds.width(), s.width());
            items_.at(i)->setGeometry(QRect(QPoint(qRound(x), qRound(y)), QSize(qRound(w), qRound(s.height()))));
            x += s.width() + spacing_;
        }
        y += row.height + spacing_;
    }
}

}  // namespace tessaloom
