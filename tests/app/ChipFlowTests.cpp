#include "TessaloomApp/Views/Chat/ChipFlow.hpp"
#include "app/WidgetTestSupport.hpp"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include <limits>

using namespace tessaloom;
using Row = ChatChipFlow::Row;

namespace {

constexpr qreal kInf = std::numeric_limits<qreal>::infinity();

// A chip of a fixed ideal size.
class Chip : public QWidget {
public:
    Chip(QSize size, QWidget* parent) : QWidget(parent), size_(size) {}
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

}  // namespace

TEST(ChatChipFlow, breaksRowsGreedilyInTheChildrensOrder) {
    struct Case {
        const char* name;
        qreal width;
        std::vector<QSizeF> sizes;
        std::vector<Row> rows;
    };
    const Case cases[] = {
        {"none", 100, {}, {}},
        {"exact fit stays", 100, {{40, 22}, {54, 22}}, {{{0, 1}, 100, 22}}},
        {"one point more wraps", 100, {{40, 22}, {55, 22}}, {{{0}, 40, 22}, {{1}, 55, 22}}},
        {"too wide stands alone at the width", 100, {{20, 22}, {150, 30}, {10, 22}},
         {{{0}, 20, 22}, {{1}, 100, 30}, {{2}, 10, 22}}},
        {"zero width: one chip a row", 0, {{20, 22}, {30, 24}}, {{{0}, 0, 22}, {{1}, 0, 24}}},
        {"tallest sets the row", 100, {{20, 22}, {20, 30}, {90, 10}}, {{{0, 1}, 46, 30}, {{2}, 90, 10}}},
        {"infinite: one row", kInf, {{20, 22}, {30, 24}, {500, 22}}, {{{0, 1, 2}, 562, 24}}},
    };
    for (const auto& c : cases) EXPECT_EQ(ChatChipFlow::rows(c.width, c.sizes, 6), c.rows) << c.name;
}

TEST(ChatChipFlow, reportsTheProposedWidthAndTheStackedRowHeights) {
    const std::vector<QSizeF> chips{{40, 22}, {55, 22}, {30, 26}};
    EXPECT_EQ(ChatChipFlow::size(100, chips, 6), QSizeF(100, 22 + 6 + 26));
    EXPECT_EQ(ChatChipFlow::size(std::nullopt, chips, 6), QSizeF(40 + 55 + 30 + 12, 26));
    EXPECT_EQ(ChatChipFlow::size(0, chips, 6), QSizeF(0, 22 + 22 + 26 + 12));
    EXPECT_EQ(ChatChipFlow::size(100, {}, 6), QSizeF(100, 0));
    EXPECT_EQ(ChatChipFlow::size(std::nullopt, {}, 6), QSizeF(0, 0));
    EXPECT_EQ(ChatChipFlow::size(kInf, chips, 6).width(), kInf);
}

TEST(ChatChipFlow, placesChipsTopAlignedAndGivesAnOversizedChipTheRowWidth) {
    QWidget host;
    auto* flow = new ChatChipFlow(6, &host);
    auto* a = new Chip({40, 22}, &host);
    auto* b = new Chip({40, 30}, &host);
    auto* wide = new Chip({300, 22}, &host);
    auto* c = new Chip({20, 22}, &host);
    for (QWidget* w : {a, b, wide, c}) flow->addWidget(w);
    EXPECT_EQ(flow->heightForWidth(120), 30 + 6 + 22 + 6 + 22);

    flow->setGeometry(QRect(10, 5, 120, 200));
    EXPECT_EQ(a->geometry(), QRect(10, 5, 40, 22));
    EXPECT_EQ(b->geometry(), QRect(56, 5, 40, 30)) << "a shorter neighbour is not centred";
    EXPECT_EQ(wide->geometry(), QRect(10, 41, 120, 22));
    EXPECT_EQ(c->geometry(), QRect(10, 69, 20, 22));
}
