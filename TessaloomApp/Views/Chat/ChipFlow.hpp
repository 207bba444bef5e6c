#pragma once
#include <QLayout>
#include <QList>
#include <QSizeF>

#include <limits>
#include <optional>
#include <vector>

namespace tessaloom {

// Lays small children (chips) out in rows that wrap at the available width:
// greedy first fit in the children's order, rows from the top, every chip at
// its ideal size and top-aligned in its row. `spacing` is both the gap
// between neighbours and between rows. Nothing is kept between passes.
class ChatChipFlow : public QLayout {
    Q_OBJECT
public:
    struct Row {
        std::vector<int> indices;
        qreal width = 0;
        qreal height = 0;
        bool operator==(const Row&) const = default;
    };

    explicit ChatChipFlow(qreal spacing, QWidget* parent = nullptr);
    ~ChatChipFlow() override;

    // The rows of children of these ideal sizes in `width` (may be infinite).
    // A child wider than the width stands alone on a row as wide as `width`.
    static std::vector<Row> rows(qreal width, const std::vector<QSizeF>& sizes, qreal spacing);
    // The size reported for a proposed width; with none, every child in one row.
    static QSizeF size(std::optional<qreal> width, const std::vector<QSizeF>& sizes, qreal spacing);

    qreal chipSpacing() const { return spacing_; }

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> idealSizes() const;

    qreal spacing_;
    QList<QLayoutItem*> items_;
};

}  // namespace tessaloom
