#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/PageHeader.hpp"
#include "app/WidgetTestSupport.hpp"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

TEST(BrandPageHeader, drawsTheWhiteBandWithTitleDetailAndRule) {
    struct Case {
        const char* name;
        std::optional<QString> detail;
        bool trailing;
    };
    const Case cases[] = {
        {"title-only", std::nullopt, false},
        {"with-detail", QStringLiteral("연결된 서비스 4개"), true},
        {"long-detail", QString(QStringLiteral("아주 긴 설명 ")).repeated(40), true},
    };
    for (const auto& c : cases) {
        BrandPageHeader header;
        header.apply(QStringLiteral("커넥터"), c.detail);
        if (c.trailing) header.setTrailing(new BrandButton(QStringLiteral("추가"), BrandButton::Kind::primary));
        const QImage image = render(header, QSize(720, header.sizeHint().height()));
        keep(image, QStringLiteral("page-header-") + c.name);
        const QFontMetrics title(BrandFonts::face("SUIT-SemiBold", 22));
        EXPECT_EQ(image.height(), 16 + std::max(title.height(), c.trailing ? 30 : 0) + 14) << c.name;
        for (int x : {0, 360, 719}) EXPECT_EQ(image.pixelColor(x, image.height() - 1), Brand::line) << c.name;
        EXPECT_EQ(image.pixelColor(4, 4), QColor(Qt::white)) << c.name;
        const QRect body = image.rect().adjusted(0, 0, 0, -1);
        const QRect ink = inkBounds(image, Qt::white, 40, body);
        EXPECT_GE(ink.left(), 34) << c.name;
        EXPECT_LE(ink.right(), 720 - 34) << c.name << " nothing drawn past the padding";
        const int titleWidth = title.horizontalAdvance(QStringLiteral("커넥터"));
        EXPECT_TRUE(near(strongest(header, QRect(34, 0, titleWidth, image.height() - 1)), Brand::ink, 6)) << c.name;
        const QColor detail = strongest(header, QRect(34 + titleWidth + 8, 0, 300, image.height() - 1));
        if (c.detail)
            EXPECT_TRUE(near(detail, Brand::gray, 6)) << c.name;
        else
            EXPECT_EQ(detail, QColor(Qt::white)) << c.name;
    }
}

TEST(TextTabs, showsSelectionCountsAndHover) {
    TextTabs tabs({QStringLiteral("파일"), QStringLiteral("기록"), QStringLiteral("설정")}, Brand::pillFill);
    tabs.apply(0, [](int i) { return i == 1 ? 1 : 0; });
    const QImage image = render(tabs, QSize(480, 56));
    keep(image, QStringLiteral("text-tabs"));
    EXPECT_EQ(image.height(), 56);
    EXPECT_EQ(image.pixelColor(240, 55), Brand::line);

    const QRect first = tabs.tab(0)->geometry(), second = tabs.tab(1)->geometry(), third = tabs.tab(2)->geometry();
    EXPECT_EQ(first.left(), 26);
    EXPECT_EQ(first.height(), 32);
    EXPECT_EQ(second.left() - first.right() - 1, 4);
    EXPECT_EQ(image.pixelColor(first.left() + 4, first.center().y()), Brand::pillFill) << "selected pill";
    EXPECT_EQ(image.pixelColor(second.left() + 4, second.center().y()), QColor(Qt::white));
    const QRect count(second.right() - 13 - 8, second.top(), 10, second.height());
    EXPECT_TRUE(near(strongest(tabs, count), Brand::blue, 6)) << "a count of 1 shows in blue";
    EXPECT_TRUE(near(strongest(tabs, third), Brand::tabText, 6)) << "a count of 0 shows nothing";
    EXPECT_TRUE(near(strongest(tabs, first, Brand::pillFill), Brand::ink, 6));
    EXPECT_EQ(tabs.tab(0)->font().styleName(), QStringLiteral("SemiBold"));
    EXPECT_EQ(tabs.tab(1)->font().styleName(), QStringLiteral("Regular"));

    hover(*tabs.tab(2), true);
    hover(*tabs.tab(0), true);
    const QImage hovered = render(tabs, QSize(480, 56));
    keep(hovered, QStringLiteral("text-tabs-hovered"));
    EXPECT_TRUE(near(hovered.pixelColor(third.left() + 6, third.center().y()), QColor(243, 243, 243), 1));
    EXPECT_EQ(hovered.pixelColor(first.left() + 4, first.center().y()), Brand::pillFill) << "no shade on the selected tab";

    QSignalSpy spy(&tabs, &TextTabs::selected);
    QTest::mouseClick(tabs.tab(2), Qt::LeftButton);
    QTest::mouseClick(tabs.tab(0), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 2);
    EXPECT_EQ(spy.at(1).at(0).toInt(), 0) << "clicking the selected tab sets it again";
    EXPECT_EQ(tabs.selection(), 0);
    EXPECT_EQ(tabs.tab(0)->font().styleName(), QStringLiteral("SemiBold"));
    QTest::mouseClick(tabs.tab(1), Qt::LeftButton);
    EXPECT_EQ(tabs.selection(), 1) << "a click selects at once";
    EXPECT_TRUE(tabs.tab(1)->isSelected());
    EXPECT_EQ(tabs.tab(1)->count(), 1) << "counts stay";
}

TEST(TextTabs, withoutCountsNoTabShowsOne) {
    TextTabs tabs({QStringLiteral("일반")}, Brand::pillFill);
    tabs.apply(0);
    const QImage image = render(tabs, QSize(240, 56));
    keep(image, QStringLiteral("text-tabs-single"));
    EXPECT_TRUE(near(strongest(tabs, tabs.tab(0)->geometry(), Brand::pillFill), Brand::ink, 6)) << "no count";
    EXPECT_EQ(image.pixelColor(tabs.tab(0)->geometry().left() + 4, 28), Brand::pillFill);
}

TEST(Eyebrow, isOneGrayCaptionLineInPlainText) {
    Eyebrow eyebrow(QStringLiteral("<b>오늘</b>"));
    EXPECT_EQ(eyebrow.textFormat(), Qt::PlainText);
    const QImage image = render(eyebrow);
    keep(image, QStringLiteral("eyebrow"));
    EXPECT_TRUE(near(strongest(eyebrow, eyebrow.rect()), Brand::gray, 6));
    EXPECT_EQ(eyebrow.font().pixelSize(), 11);
}
