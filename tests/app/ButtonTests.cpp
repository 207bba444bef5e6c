#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/HoverHighlight.hpp"
#include "TessaloomApp/Views/Kit/SettingsKit.hpp"
#include "app/WidgetTestSupport.hpp"

#include <QLabel>
#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

// The colour of `c` drawn at `opacity` over white.
QColor overWhite(QColor c, double opacity) {
    auto blend = [&](int v) { return int(std::lround(v * opacity + 255 * (1 - opacity))); };
    return QColor(blend(c.red()), blend(c.green()), blend(c.blue()));
}

}  // namespace

TEST(BrandButton, fillsAndTextFollowKindHoverAndPress) {
    struct Case {
        const char* name;
        BrandButton::Kind kind;
        bool enabled, hovered, pressed;
        QColor fill, text;
    };
    const QColor rest(243, 241, 239), lit(235, 232, 229);
    const Case cases[] = {
        {"primary-resting", BrandButton::Kind::primary, true, false, false, rest, Brand::ink},
        {"primary-hovered", BrandButton::Kind::primary, true, true, false, lit, Brand::ink},
        {"primary-pressed", BrandButton::Kind::primary, true, false, true, overWhite(rest, 0.75), overWhite(Brand::ink, 0.75)},
        {"primary-disabled-hovered", BrandButton::Kind::primary, false, true, false, rest, Brand::ink},
        {"secondary-resting", BrandButton::Kind::secondary, true, false, false, Qt::white, Brand::tabText},
        {"secondary-hovered", BrandButton::Kind::secondary, true, true, false, rest, Brand::ink},
        {"secondary-disabled-hovered", BrandButton::Kind::secondary, false, true, false, Qt::white, Brand::tabText},
        {"destructive-resting", BrandButton::Kind::destructive, true, false, false, rest, Brand::danger},
        {"destructive-hovered", BrandButton::Kind::destructive, true, true, false, lit, Brand::danger},
    };
    for (const auto& c : cases) {
        BrandButton button(QStringLiteral("저장하기 Save"), c.kind);
        button.setEnabled(c.enabled);
        if (c.hovered) hover(button, true);
        button.setDown(c.pressed);
        const QImage image = render(button);
        keep(image, QStringLiteral("button-") + c.name);
        EXPECT_EQ(image.height(), 30) << c.name;
        EXPECT_TRUE(near(image.pixelColor(6, 15), c.fill)) << c.name << " fill " << image.pixelColor(6, 15).name().toStdString();
        EXPECT_TRUE(near(strongest(button, button.rect().adjusted(12, 0, -12, 0), c.fill), c.text, 6)) << c.name << " text colour";
        const QRect ink = inkBounds(image, c.fill, 60);
        EXPECT_GE(ink.left(), 12) << c.name << " label clipped";
        EXPECT_LE(ink.right(), image.width() - 12) << c.name << " label clipped";
    }
}

TEST(BrandButton, aLabelWithItsOwnFaceKeepsIt) {
    BrandButton plain(QStringLiteral("확인"));
    EXPECT_EQ(plain.font().styleName(), QStringLiteral("Medium"));
    EXPECT_EQ(plain.font().pixelSize(), 11);
    BrandButton custom(QStringLiteral("확인"));
    custom.setFont(BrandFonts::face("SUIT-Bold", 13));
    EXPECT_EQ(custom.font().styleName(), QStringLiteral("Bold"));
}

TEST(BrandBadge, drawsTheSkyFrameAroundItsText) {
    BrandBadge badge(QStringLiteral("진행 중"));
    const QImage image = render(badge);
    keep(image, QStringLiteral("badge"));
    EXPECT_TRUE(near(image.pixelColor(image.width() / 2, 0), Brand::sky, 3)) << "border";
    EXPECT_TRUE(near(image.pixelColor(2, image.height() / 2), overWhite(Brand::sky, 0.13), 2)) << "fill";
    EXPECT_TRUE(near(strongest(badge, badge.rect().adjusted(5, 2, -5, -2), overWhite(Brand::sky, 0.13)), Brand::ink, 6));
}

TEST(GrayBadge, paperCoversThePaddingAroundTheText) {
    GrayBadge badge(QStringLiteral("기본"));
    const QImage image = render(badge);
    keep(image, QStringLiteral("gray-badge"));
    const QFontMetrics fm(BrandFonts::face("SUIT-Medium", 10));
    EXPECT_EQ(image.width(), fm.horizontalAdvance(QStringLiteral("기본")) + 10);
    EXPECT_TRUE(near(image.pixelColor(2, image.height() / 2), Brand::paper));
    EXPECT_TRUE(near(image.pixelColor(image.width() / 2, 1), Brand::paper));
    const QRect ink = inkBounds(image, Brand::paper, 40);
    EXPECT_GE(ink.left(), 4);
    EXPECT_LE(ink.right(), image.width() - 5);
}

TEST(HoverHighlight, showsTheShadeOnlyWhileActiveAndHovered) {
    auto* label = new QLabel(QStringLiteral("행"));
    label->setFixedSize(80, 32);
    HoverHighlight highlight(label, 16, false);
    const QColor shade = overWhite(Qt::black, 0.045);

    hover(highlight, true);
    EXPECT_TRUE(near(render(highlight).pixelColor(40, 2), Qt::white, 0)) << "inactive: no shade";
    highlight.setActive(true);
    const QImage lit = render(highlight);
    keep(lit, QStringLiteral("hover-highlight-hovered"));
    EXPECT_TRUE(near(lit.pixelColor(40, 2), shade, 1)) << "turning active under the pointer shows it at once";
    EXPECT_TRUE(near(lit.pixelColor(0, 0), Qt::white, 1)) << "rounded corner";
    hover(highlight, false);
    EXPECT_TRUE(near(render(highlight).pixelColor(40, 2), Qt::white, 0));
}
