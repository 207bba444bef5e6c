#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/GazingMark.hpp"
#include "TessaloomApp/Views/Kit/ThinScrollLight.hpp"
#include "app/WidgetTestSupport.hpp"

#include <QElapsedTimer>
#include <QApplication>
#include <QCursor>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

struct ScrollFixture {
    QScrollArea area;
    QWidget* content = new QWidget;
    ThinScrollLight* light;
    explicit ScrollFixture(int contentHeight) {
        area.setFrameShape(QFrame::NoFrame);
        content->setFixedSize(200, contentHeight);
        area.setWidget(content);
        area.resize(200, 300);
        light = ThinScrollLight::attach(&area);
        area.show();
        QApplication::processEvents();
    }
};

}  // namespace

TEST(ThinScrollLight, aThirdOfTheContentShowsAsAThirdOfTheHeight) {
    ScrollFixture f(900);
    EXPECT_FALSE(f.area.verticalScrollBar()->isVisible()) << "the system scroller is hidden";
    EXPECT_FALSE(f.light->isLineVisible());
    f.area.verticalScrollBar()->setValue(300);
    EXPECT_TRUE(f.light->isLineVisible());
    const QRectF line = f.light->lineRect();
    EXPECT_NEAR(line.height(), 100, 0.5);
    EXPECT_NEAR(line.top(), 100, 0.5);
    EXPECT_EQ(f.light->geometry().right(), 200 - 1 - 3) << "3 points inside the right edge";
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.light->lineOpacity() == 1; }, 30000)) << "the line never faded in";
    QImage image(f.area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    f.area.render(&image);
    keep(image, QStringLiteral("thin-scroll-light"));
    const QColor background = image.pixelColor(195, 50);  // the list's own background above the line
    const double a = 0.35;
    auto blend = [&](int ink, int bg) { return int(std::lround(ink * a + bg * (1 - a))); };
    const QColor expected(blend(36, background.red()), blend(21, background.green()), blend(15, background.blue()));
    EXPECT_TRUE(near(image.pixelColor(195, 150), expected, 2)) << image.pixelColor(195, 150).name().toStdString();
    EXPECT_TRUE(near(image.pixelColor(193, 150), background, 0)) << "2 points wide";
    EXPECT_TRUE(near(image.pixelColor(196, 150), expected, 2));
    EXPECT_TRUE(near(image.pixelColor(197, 150), background, 0));
}

TEST(ThinScrollLight, fadesOutAfterTheLastScrollAndIgnoresResizes) {
    ScrollFixture f(900);
    // Steps closer than 0.8 seconds keep the line up (with room for a slow
    // machine); it goes once the last step is 0.8 seconds old.
    // A busy machine may hold a step back past the 0.8 seconds; only the
    // steps that came in time are judged.
    for (int step = 1; step <= 4; ++step) {
        QElapsedTimer sinceStep;
        sinceStep.start();
        f.area.verticalScrollBar()->setValue(step * 40);
        settle(250);
        if (sinceStep.elapsed() < 700) {
            EXPECT_TRUE(f.light->isLineVisible()) << "still visible while scrolling, step " << step;
        }
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.light->isLineVisible(); }, 30000))
        << "hidden 0.8 seconds after the last step";
    f.area.resize(200, 340);
    QApplication::processEvents();
    EXPECT_FALSE(f.light->isLineVisible()) << "a resize alone does not show the line";
}

TEST(ThinScrollLight, lineStaysInsideOnOverscrollAndVanishesWhenAllFits) {
    ScrollFixture f(900);
    f.light->setMetrics({-50, 900, 300});
    EXPECT_NEAR(f.light->lineRect().top(), 0, 1e-9);
    EXPECT_NEAR(f.light->lineRect().height(), 100, 0.5);
    f.light->setMetrics({2000, 900, 300});
    EXPECT_NEAR(f.light->lineRect().bottom(), 300, 0.5);
    f.light->setMetrics({10, 300, 300});
    EXPECT_TRUE(f.light->isLineVisible());
    EXPECT_TRUE(f.light->lineRect().isEmpty()) << "content no taller than the view draws no line";
    f.light->setMetrics({20, 900, 0});
    EXPECT_TRUE(f.light->lineRect().isEmpty());
}

TEST(GazingMark, blinksOncePerPeriodAtItsHashedMoment) {
    const double k = 4000;  // some period
    const double start = k * 3.7 + 3.52 * GazingMark::hash(k);
    EXPECT_DOUBLE_EQ(GazingMark::openness(start - 0.01, 0.06), 1);
    EXPECT_NEAR(GazingMark::openness(start + 0.045, 0.06), 0.5, 1e-6);
    EXPECT_DOUBLE_EQ(GazingMark::openness(start + 0.09, 0.06), 0.06);
    EXPECT_DOUBLE_EQ(GazingMark::openness(start + 0.09, 0.1), 0.1);
    EXPECT_DOUBLE_EQ(GazingMark::openness(start + 0.19, 0.06), 1);
    for (double n : {0.0, 1.0, 17.0, 123456.0}) {
        EXPECT_GE(GazingMark::hash(n), 0);
        EXPECT_LT(GazingMark::hash(n), 1);
    }
}

TEST(GazingMark, hopAndGlanceStayWithinTheirReach) {
    double highest = 0, widest = 0;
    for (double t = 800000000; t < 800000000 + 60; t += 0.01) {
        highest = std::min(highest, GazingMark::hop(t, 100));
        widest = std::max(widest, std::abs(GazingMark::glance(t, 100)));
    }
    EXPECT_LT(highest, -4.5);
    EXPECT_GE(highest, -5.0);
    EXPECT_GT(widest, 2.9);
    EXPECT_LE(widest, 3.0);
}

TEST(GazingMark, eyesTurnTowardThePointer) {
    const QPointF centre(400, 300);
    const struct {
        QPointF pointer;
        QPointF offset;
    } cases[] = {
        {centre, {0, 0}},
        {centre + QPointF(100, 0), {0.009 * 120, 0}},
        {centre + QPointF(0, 300), {0, 0.018 * 120}},
        {centre + QPointF(-600, 0), {-0.018 * 120, 0}},
    };
    for (const auto& c : cases) {
        const QPointF got = GazingMark::gazeOffset(centre, c.pointer, 120);
        EXPECT_NEAR(got.x(), c.offset.x(), 1e-9);
        EXPECT_NEAR(got.y(), c.offset.y(), 1e-9);
    }
}

TEST(GazingMark, animatesOnlyWhileShownInTheActiveWindow) {
    double now = 800000000;
    GazingMark mark(120, nullptr, [&] { return now; });
    EXPECT_EQ(mark.drawing(), GazingMark::Drawing::threeLayer);
    EXPECT_EQ(mark.sizeHint(), QSize(120, 120));
    EXPECT_FALSE(mark.isAnimating());
    mark.show();
    QApplication::setActiveWindow(&mark);
    QApplication::processEvents();
    ASSERT_TRUE(mark.isActiveWindow());
    EXPECT_TRUE(mark.isAnimating());
    mark.setReduceMotion(true);
    EXPECT_FALSE(mark.isAnimating()) << "reduce motion stands the figure still";
    mark.setReduceMotion(false);
    EXPECT_TRUE(mark.isAnimating());
    mark.hide();
    EXPECT_FALSE(mark.isAnimating()) << "hidden: its timer stops";
    mark.show();
    QApplication::setActiveWindow(&mark);
    QApplication::processEvents();
    EXPECT_TRUE(mark.isAnimating());
}

TEST(GazingMark, smilingSwapsTheEyes) {
    double now = 800000000;
    GazingMark mark(160, nullptr, [&] { return now; });
    mark.setReduceMotion(true);  // a still pose: no breathing, sway or blink
    const QImage idle = render(mark);
    keep(idle, QStringLiteral("mascot-idle"));
    mark.setSmiling(true);
    const QImage smiling = render(mark);
    keep(smiling, QStringLiteral("mascot-smiling"));

    // The lower part of the open eyes: dark while idle, body while smiling.
    const QPoint eyeLow(qRound(220.0 / 512 * 160), qRound(290.0 / 512 * 160));
    EXPECT_LT(idle.pixelColor(eyeLow).lightness(), 60);
    EXPECT_GT(smiling.pixelColor(eyeLow).lightness(), 90);

    mark.setReduceMotion(false);
    mark.setSmiling(false);
    now += 0.05;
    keep(render(mark), QStringLiteral("mascot-turning-back"));
    now += 1;
    const QImage back = render(mark);
    keep(back, QStringLiteral("mascot-moving"));
    EXPECT_FALSE(back.isNull());
}

TEST(GazingMark, fallsBackToWhatPicturesThereAre) {
    using D = GazingMark::Drawing;
    const struct {
        bool three, body, matte;
        D drawing;
    } cases[] = {
        {true, true, true, D::threeLayer},   {true, false, false, D::threeLayer}, {false, true, true, D::paintedEyes},
        {false, false, true, D::still},      {false, false, false, D::none},
    };
    for (const auto& c : cases) EXPECT_EQ(GazingMark::choose(c.three, c.body, c.matte), c.drawing);
}

TEST(GazingMark, paintedEyesFollowThePointerAndLesserPicturesStandStill) {
    double now = 800000000;
    GazingMark::Pictures bodyOnly;
    bodyOnly.iconBody = Brand::iconBody();
    bodyOnly.iconMatte = Brand::iconMatte();
    GazingMark mark(200, nullptr, [&] { return now; }, bodyOnly);
    EXPECT_EQ(mark.drawing(), GazingMark::Drawing::paintedEyes);
    mark.resize(200, 200);
    mark.show();
    QApplication::setActiveWindow(&mark);
    QApplication::processEvents();
    EXPECT_TRUE(mark.isAnimating());

    // The brightest column of the lower eye area: where the white eyes are.
    auto eyeColumn = [&] {
        const QImage image = render(mark, QSize(200, 200));
        int best = -1, bestWhite = -1;
        for (int x = 60; x < 140; ++x) {
            int white = 0;
            for (int y = 110; y < 150; ++y) white += image.pixelColor(x, y).lightness() > 240 ? 1 : 0;
            if (white > bestWhite) bestWhite = white, best = x;
        }
        return best;
    };
    const QPoint centre = mark.mapToGlobal(QPoint(100, 100));
    QCursor::setPos(centre);
    now += 1;  // let the eyes settle on the target
    const int middle = eyeColumn();
    QCursor::setPos(centre + QPoint(400, 0));
    now += 1;
    render(mark, QSize(200, 200));  // one frame to follow
    now += 1;
    const QImage looking = render(mark, QSize(200, 200));
    keep(looking, QStringLiteral("mascot-painted-eyes-looking-right"));
    EXPECT_GE(eyeColumn() - middle, 3) << "eyes turn 1.8 % of 200 points toward the pointer";
    mark.setSmiling(true);
    now += 1;
    keep(render(mark, QSize(200, 200)), QStringLiteral("mascot-painted-eyes-smiling"));

    GazingMark::Pictures matteOnly;
    matteOnly.iconMatte = Brand::iconMatte();
    GazingMark still(120, nullptr, [&] { return now; }, matteOnly);
    still.show();
    QApplication::setActiveWindow(&still);
    QApplication::processEvents();
    EXPECT_EQ(still.drawing(), GazingMark::Drawing::still);
    EXPECT_FALSE(still.isAnimating()) << "a still picture has no frames";
    keep(render(still), QStringLiteral("mascot-still"));

    GazingMark none(120, nullptr, [&] { return now; }, GazingMark::Pictures{});
    EXPECT_EQ(none.drawing(), GazingMark::Drawing::none);
    EXPECT_EQ(none.sizeHint(), QSize(0, 0)) << "no picture takes no space";
}
