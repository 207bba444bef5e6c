#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/SVGIcon.hpp"
#include "app/WidgetTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

QPainterPath grid(const char* d, QRectF rect = QRectF(0, 0, 24, 24)) { return SVGIcon::path(QString::fromLatin1(d), rect); }

std::vector<QPointF> points(const QPainterPath& path) {
    std::vector<QPointF> out;
    for (int i = 0; i < path.elementCount(); ++i) out.emplace_back(path.elementAt(i).x, path.elementAt(i).y);
    return out;
}

bool close(QPointF a, QPointF b) { return std::abs(a.x() - b.x()) < 1e-6 && std::abs(a.y() - b.y()) < 1e-6; }

}  // namespace

TEST(SVGIcon, readsNumbersAndCommandsLeniently) {
    struct Case {
        const char* d;
        std::vector<QPointF> points;
    };
    const Case cases[] = {
        {"10 10 20 20", {{10, 10}, {20, 20}}},             // numbers before a letter belong to "M"
        {"M0 0 L5 L8 8", {{0, 0}, {8, 8}}},                // a command cut short draws nothing
        {"M1e-5 2", {}},                                   // "e" takes over and has no numbers
        {"M+3,4", {{3, 4}}},                               // "+" only separates
        {"M - 5", {{0, 5}}},                               // a lone "-" is 0
        {"M2-3", {{2, -3}}},                               // "-" starts a new number
        {"M0 0h4v4H1V2", {{0, 0}, {4, 0}, {4, 4}, {1, 4}, {1, 2}}},
        {"m2 2 3 3", {{2, 2}, {5, 5}}},                    // further pairs of "m" draw lines
    };
    for (const auto& c : cases) {
        const auto got = points(grid(c.d));
        ASSERT_EQ(got.size(), c.points.size()) << c.d;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(close(got[i], c.points[i])) << c.d << " point " << i;
    }
}

TEST(SVGIcon, aSecondDotStartsANewNumber) {
    const QPainterPath path = grid("M10 13a5 5 0 0 0 7.54.54");
    EXPECT_TRUE(close(path.currentPosition(), QPointF(17.54, 13.54)));
}

TEST(SVGIcon, numbersAfterCloseRepeatTheCommandBeforeIt) {
    const QPainterPath path = grid("M0 0 L10 0 10 10 Z 5 5");
    EXPECT_TRUE(close(path.currentPosition(), QPointF(5, 5)));
    const int n = path.elementCount();
    ASSERT_GE(n, 2);
    EXPECT_TRUE(close(QPointF(path.elementAt(n - 2).x, path.elementAt(n - 2).y), QPointF(0, 0)))
        << "the new line starts where the closed triangle began";
}

TEST(SVGIcon, scalesFromTheWidthAndPlacesAtTheTopLeft) {
    const QPainterPath scaled = grid("M12 24", QRectF(0, 0, 48, 30));
    EXPECT_TRUE(close(scaled.currentPosition(), QPointF(24, 48))) << "below the rectangle: height plays no part";
    const QPainterPath moved = grid("M1 1", QRectF(10, 20, 24, 24));
    EXPECT_TRUE(close(moved.currentPosition(), QPointF(11, 21)));
    const QPainterPath relative = grid("m2 2", QRectF(10, 20, 24, 24));
    EXPECT_TRUE(close(relative.currentPosition(), QPointF(2, 2))) << "a first relative move starts at the drawing space origin";
}

TEST(SVGIcon, arcsFollowTheirCircle) {
    // A quarter circle: one cubic piece around (12, 12).
    const QPainterPath quarter = grid("M0 12 A12 12 0 0 1 12 0");
    EXPECT_EQ(quarter.elementCount(), 4);
    EXPECT_NEAR(QLineF(quarter.pointAtPercent(0.5), QPointF(12, 12)).length(), 12, 0.05);
    // Both flags set: the long way round (0, 0), in three pieces.
    const QPainterPath large = grid("M0 12 A12 12 0 1 1 12 0");
    EXPECT_EQ(large.elementCount(), 10);
    EXPECT_NEAR(QLineF(large.pointAtPercent(0.5), QPointF(0, 0)).length(), 12, 0.05);
    // Too small a radius grows to a half circle over the two end points.
    const QPainterPath half = grid("M0 0 A1 1 0 0 1 10 0");
    EXPECT_NEAR(QLineF(half.pointAtPercent(0.5), QPointF(5, 0)).length(), 5, 0.05);
    EXPECT_TRUE(close(half.currentPosition(), QPointF(10, 0)));
}

TEST(SVGIcon, arityOfEachCommand) {
    const std::pair<char, int> cases[] = {{'M', 2}, {'l', 2}, {'t', 2}, {'H', 1}, {'v', 1}, {'c', 6},
                                          {'S', 4}, {'q', 4}, {'a', 7}, {'e', 0}, {'Z', 0}};
    for (auto [letter, n] : cases) EXPECT_EQ(SVGIcon::arity(QChar::fromLatin1(letter)), n) << letter;
}

TEST(SVGIcon, drawsAStrokedIconInItsFrame) {
    SVGIconView view(QStringLiteral("M4 12 a8 8 0 1 0 16 0 a8 8 0 1 0 -16 0 M12 8 v8"));
    view.setStroke(Brand::accent, 2);
    const QImage image = render(view, QSize(48, 48));
    keep(image, QStringLiteral("svg-icon"));
    EXPECT_TRUE(contains(image, Brand::accent, QRect(22, 16, 4, 16), 8)) << "the stem";
    EXPECT_TRUE(near(image.pixelColor(2, 2), Qt::white, 0));
}

TEST(SystemSymbol, symbolsOfTheTableDrawAndOthersDrawNothing) {
    for (const char* name : {"chevron.left", "chevron.right", "chevron.down", "circle", "checkmark.circle.fill"}) {
        const QPixmap pm = SystemSymbol::pixmap(QString::fromLatin1(name), 17, Brand::blue);
        ASSERT_FALSE(pm.isNull()) << name;
        EXPECT_TRUE(contains(pm.toImage(), Brand::blue, {}, 40)) << name;
    }
    EXPECT_TRUE(SystemSymbol::pixmap(QStringLiteral("no.such.symbol"), 17, Brand::blue).isNull());
}
