#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/HoverScrollingText.hpp"
#include "TessaloomApp/Views/Kit/PageNumbers.hpp"
#include "TessaloomApp/Views/Kit/ReadOnlyTextView.hpp"
#include "app/WidgetTestSupport.hpp"

#include <QElapsedTimer>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <QFontMetricsF>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

// The numbers a user sees, with 0 for a gap.
std::vector<int> shown(int current, int pages) {
    std::vector<int> out;
    for (const auto& slot : PageNumbers::numbers(current, pages)) out.push_back(slot ? *slot + 1 : 0);
    return out;
}

}  // namespace

TEST(PageNumbers, numbersWithGaps) {
    const struct {
        int current, pages;
        std::vector<int> numbers;
    } cases[] = {
        {0, 20, {1, 2, 3, 4, 0, 20}},
        {3, 20, {1, 2, 3, 4, 5, 0, 20}},
        {10, 20, {1, 0, 10, 11, 12, 0, 20}},
        {16, 20, {1, 0, 16, 17, 18, 19, 20}},
        {17, 20, {1, 0, 17, 18, 19, 20}},
        {19, 20, {1, 0, 17, 18, 19, 20}},
        {25, 20, {1, 0, 17, 18, 19, 20}},
        {4, 8, {1, 0, 4, 5, 6, 7, 8}},
        {0, 8, {1, 2, 3, 4, 0, 8}},
        {7, 8, {1, 0, 5, 6, 7, 8}},
        {3, 7, {1, 2, 3, 4, 5, 6, 7}},
        {0, 1, {1}},
        {0, 0, {}},
        {0, -3, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.current, c.pages), c.numbers) << c.current << " of " << c.pages;
}

TEST(PageNumbers, drawsTheCurrentPageAndReportsEveryChoice) {
    PageNumbers pager;
    pager.apply(10, 20);
    const QImage image = render(pager);
    keep(image, QStringLiteral("pager-middle"));
    ASSERT_EQ(pager.pageButtons().size(), 5);
    QAbstractButton* current = pager.pageButtons()[2];
    EXPECT_EQ(current->accessibleName(), QStringLiteral("11쪽"));
    const QRect r = current->geometry();
    EXPECT_GE(r.width(), 28);
    EXPECT_EQ(r.height(), 28);
    EXPECT_EQ(image.pixelColor(r.left() + 2, r.center().y()), Brand::paper);
    EXPECT_TRUE(near(strongest(pager, r, Brand::paper), Brand::ink, 6)) << "current number in ink";
    EXPECT_TRUE(near(strongest(pager, pager.pageButtons()[0]->geometry()), Brand::gray, 6));
    EXPECT_TRUE(near(strongest(pager, pager.previousArrow()->geometry()), Brand::tabText, 6)) << "enabled arrow";

    QSignalSpy spy(&pager, &PageNumbers::select);
    QTest::mouseClick(current, Qt::LeftButton);
    QTest::mouseClick(pager.nextArrow(), Qt::LeftButton);
    QTest::mouseClick(pager.previousArrow(), Qt::LeftButton);
    ASSERT_EQ(spy.count(), 3);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 10) << "the current page reports itself";
    EXPECT_EQ(spy.at(1).at(0).toInt(), 11);
    EXPECT_EQ(spy.at(2).at(0).toInt(), 9);
    EXPECT_EQ(pager.current(), 10) << "the caller keeps the index";

    hover(*pager.pageButtons()[1], true);
    hover(*current, true);
    const QImage hovered = render(pager);
    keep(hovered, QStringLiteral("pager-hovered"));
    const QRect other = pager.pageButtons()[1]->geometry();
    EXPECT_TRUE(near(hovered.pixelColor(other.left() + 2, other.center().y()), QColor(243, 243, 243), 1));
    EXPECT_EQ(hovered.pixelColor(r.left() + 2, r.center().y()), Brand::paper) << "no shade on the current page";
}

TEST(PageNumbers, arrowsAreDisabledAtTheEnds) {
    const struct {
        int current, pages;
        bool previous, next;
        const char* name;
    } cases[] = {
        {0, 0, false, false, "pager-empty"},
        {0, 1, false, false, "pager-single"},
        {0, 8, false, true, "pager-first"},
        {7, 8, true, false, "pager-last"},
    };
    for (const auto& c : cases) {
        PageNumbers pager;
        pager.apply(c.current, c.pages);
        const QImage image = render(pager);
        keep(image, QString::fromLatin1(c.name));
        int shownButtons = 0;
        for (auto* b : pager.findChildren<QAbstractButton*>()) shownButtons += b->isVisibleTo(&pager) ? 1 : 0;
        EXPECT_EQ(shownButtons, pager.pageButtons().size() + 2) << c.name << ": earlier buttons are gone";
        EXPECT_EQ(pager.previousArrow()->isEnabled(), c.previous) << c.name;
        EXPECT_EQ(pager.nextArrow()->isEnabled(), c.next) << c.name;
        const QRect prev = pager.previousArrow()->geometry();
        EXPECT_TRUE(near(strongest(pager, prev), c.previous ? Brand::tabText : Brand::sub, 6)) << c.name;
        QSignalSpy spy(&pager, &PageNumbers::select);
        QTest::mouseClick(pager.previousArrow(), Qt::LeftButton);
        EXPECT_EQ(spy.count(), c.previous ? 1 : 0) << c.name;
    }
    PageNumbers single;
    single.apply(0, 1);
    const QImage image = render(single);
    ASSERT_EQ(single.pageButtons().size(), 1);
    EXPECT_EQ(image.pixelColor(single.pageButtons()[0]->geometry().topLeft() + QPoint(2, 14)), Brand::paper);
}

TEST(HoverScrollingText, slidesAnOverflowingTextOnceWhileHovered) {
    QWidget row;
    row.setFont(BrandFonts::face("SUIT-Regular", 12));
    auto* label = new HoverScrollingText(QStringLiteral("주간 회의록 정리와 다음 분기 계획 초안"), &row);
    const int full = label->textWidth();
    ASSERT_GT(full, 60);
    label->resize(full - 20, label->sizeHint().height());  // 20 points do not fit
    EXPECT_EQ(label->overflow(), 20);
    EXPECT_DOUBLE_EQ(label->slideSeconds(), 1.0) << "at least one second";
    const QImage resting = render(*label, label->size());
    keep(resting, QStringLiteral("scrolling-label-resting"));

    QElapsedTimer sinceHover;
    sinceHover.start();
    label->setRowHovered(true);
    EXPECT_TRUE(label->isScrolling());
    settle(100);
    if (sinceHover.elapsed() < 350) {
        EXPECT_EQ(label->offset(), 0) << "waits 0.4 seconds";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return label->offset() <= -20 + 0.01; }, 30000)) << label->offset();
    EXPECT_NEAR(label->offset(), -20, 0.01) << "ends with its last character at the right edge";
    const QImage slid = render(*label, label->size());
    keep(slid, QStringLiteral("scrolling-label-slid"));
    EXPECT_NE(slid, resting);
    label->setRowHovered(false);
    EXPECT_EQ(label->offset(), 0) << "jumps back at once";

    hover(*label, true);
    EXPECT_TRUE(label->isScrolling()) << "pointing at the label alone scrolls it as well";
    hover(*label, false);
    EXPECT_FALSE(label->isScrolling());
}

TEST(HoverScrollingText, longerSlidesRunAtThirtyPointsASecond) {
    QWidget row;
    row.setFont(BrandFonts::face("SUIT-Regular", 12));
    auto* label = new HoverScrollingText(QString(QStringLiteral("긴 대화 제목 ")).repeated(12), &row);
    label->resize(150, 20);
    const int overflow = label->textWidth() - 150;
    EXPECT_EQ(label->overflow(), overflow);
    EXPECT_NEAR(label->slideSeconds(), overflow / 30.0, 1e-9);
}

TEST(HoverScrollingText, fittingTextsAndReducedMotionNeverMove) {
    QWidget row;
    row.setFont(BrandFonts::face("SUIT-Regular", 12));
    auto* fits = new HoverScrollingText(QStringLiteral("짧은 제목"), &row);
    fits->resize(fits->textWidth() + 10, 20);
    fits->setRowHovered(true);
    EXPECT_FALSE(fits->isScrolling());
    EXPECT_TRUE(fits->toolTip().isEmpty());

    auto* still = new HoverScrollingText(QStringLiteral("첫 줄 <b>\n둘째 줄이 아주 길어서 넘칩니다"), &row);
    still->resize(60, 20);
    still->setReduceMotion(true);
    still->setRowHovered(true);
    EXPECT_FALSE(still->isScrolling());
    QTextDocument tip;
    tip.setHtml(still->toolTip());
    EXPECT_EQ(tip.toPlainText(), still->text()) << "the tooltip shows the text as written, break kept";
    EXPECT_EQ(still->accessibleName(), still->text());
    EXPECT_EQ(still->sizeHint().height(), QFontMetrics(row.font()).height()) << "one line";
}

TEST(TextBlock, heightFollowsTheNonEmptyLines) {
    const struct {
        QString text;
        int ceiling, height;
    } cases[] = {
        {QString(), 400, 69},
        {QStringLiteral("한 줄"), 400, 69},
        {QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"), 400, 205},
        {QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8\n9\n10"), 120, 120},
        {QStringLiteral("a\n\n\nb\r\n\r\nc"), 400, 86},
        {QStringLiteral("a\u2028b\u2029c\u0085d\ve\ff"), 400, 137},
    };
    for (const auto& c : cases) EXPECT_EQ(TextBlock::boxHeight(c.text, c.ceiling), c.height) << c.text.toStdString();

    TextBlock block(QStringLiteral("보낸 내용"), QStringLiteral("system: 당신은 업무 기록을 정리합니다.\nuser: 오늘 한 일"), 300);
    const QImage image = render(block, QSize(360, block.sizeHint().height()));
    keep(image, QStringLiteral("text-block"));
    EXPECT_EQ(block.boxHeight(), 69);
    const QRect box = block.view()->parentWidget()->geometry();
    EXPECT_EQ(box.top() - block.titleLabel()->geometry().bottom() - 1, 8);
    EXPECT_EQ(image.pixelColor(box.left() + 6, box.bottom() - 3), Brand::paper);
    EXPECT_TRUE(near(strongest(block, box, Brand::paper), Brand::gray, 6)) << "body text in gray";
}

TEST(ReadOnlyTextView, selectableButNotEditableAndKeepsItsPlaceForTheSameText) {
    QString longText;
    for (int i = 0; i < 200; ++i) longText += QStringLiteral("줄 %1: <b>표시되는 그대로</b>\n").arg(i);
    ReadOnlyTextView view(longText);
    view.resize(320, 200);
    view.show();
    QApplication::setActiveWindow(&view);
    QApplication::processEvents();

    QTest::keyClicks(&view, QStringLiteral("typed"));
    EXPECT_EQ(view.text(), longText) << "typing does nothing";
    EXPECT_TRUE(view.toHtml().contains(QStringLiteral("&lt;b&gt;"))) << "markup is shown as text";
    view.selectAll();
    view.copy();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(QStringLiteral("줄 0: <b>")));
    EXPECT_TRUE(copied.contains(QStringLiteral("줄 199: <b>표시되는 그대로</b>")));

    view.verticalScrollBar()->setValue(500);
    view.apply(longText);
    EXPECT_EQ(view.verticalScrollBar()->value(), 500) << "the same text keeps the scroll position";
    view.apply(longText + QStringLiteral("끝"));
    EXPECT_EQ(view.verticalScrollBar()->value(), 0) << "a new text starts at the top";
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0) << "long lines wrap";
}

TEST(ReadOnlyTextView, faceAndColourAreFixedWhenMade) {
    ReadOnlyTextView body(QStringLiteral("본문"));
    EXPECT_EQ(body.font().family(), QStringLiteral("SUIT"));
    EXPECT_EQ(body.font().pixelSize(), 11);
    EXPECT_EQ(body.palette().color(QPalette::Text), Brand::gray);
    ReadOnlyTextView mono(QStringLiteral("{\"rows\": []}"), true);
    // What the user sees: every glyph has the same advance.
    const QFontMetricsF metrics(mono.font());
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("i")), metrics.horizontalAdvance(QStringLiteral("W")))
        << QFontInfo(mono.font()).family().toStdString();
    EXPECT_EQ(mono.palette().color(QPalette::Text), Brand::tabText);
    const QImage image = render(mono, QSize(240, 60));
    keep(image, QStringLiteral("read-only-text-monospaced"));
    EXPECT_TRUE(near(strongest(mono, mono.rect()), Brand::tabText, 6));
    const QRect ink = inkBounds(image, Qt::white);
    EXPECT_GE(ink.left(), 12);
    EXPECT_GE(ink.top(), 9);
}
