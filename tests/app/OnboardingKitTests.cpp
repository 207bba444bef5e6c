#include "TessaloomApp/Shell/OnboardingKit.hpp"
#include "TessaloomCore/Storage/BundledResources.hpp"
#include "WidgetTestSupport.hpp"

#include <QMouseEvent>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tessaloom {
namespace {
using namespace tessaloom::testing;

TEST(OnboardingKit, numberDotDigitsAndButtonOpacity) {
    for (const auto& [size, text] : std::vector<std::pair<int, qreal>>{{22, 11}, {24, 11}, {25, 13}, {30, 13}})
        EXPECT_EQ(OnboardingKit::numberDotTextSize(size), text) << size;

    using K = CapsuleButton::Kind;
    struct Case {
        K kind;
        bool enabled, pressed;
        qreal opacity;
    };
    const Case cases[] = {
        {K::primary, true, false, 1},    {K::primary, true, true, 0.8},  {K::primary, false, false, 0.4},
        {K::primary, false, true, 0.4},  {K::secondary, true, true, 0.8}, {K::secondary, false, true, 0.4},
        {K::pill, true, false, 1},       {K::pill, true, true, 0.7},
    };
    for (const auto& c : cases) {
        CapsuleButton b(QStringLiteral("시작"), c.kind);
        b.setEnabled(c.enabled);
        b.setDown(c.pressed);
        EXPECT_DOUBLE_EQ(b.opacity(), c.opacity) << int(c.kind) << c.enabled << c.pressed;
    }
    EXPECT_EQ(BackMark().size(), QSize(29, 11));
}

// A missing picture is looked for again on every use; once found it is kept,
// even when the file goes away afterwards.
TEST(OnboardingKit, artIsCachedOnlyOnceFound) {
    const auto folder = BundledResources::url("Brand");
    ASSERT_TRUE(folder);
    EXPECT_FALSE(OnboardingArt::image(QStringLiteral("zul")).isNull());
    // A name of this run's own: the art found stays cached for the
    // process, a repeated run's probe among it.
    static int runs = 0;
    const QString name = QStringLiteral("probe_%1_%2").arg(::getpid()).arg(++runs);
    const auto file = *folder / (name.toStdString() + ".png");
    EXPECT_TRUE(OnboardingArt::image(name).isNull());
    QImage dot(4, 4, QImage::Format_ARGB32);
    dot.fill(Qt::red);
    ASSERT_TRUE(dot.save(QString::fromStdString(file.string())));
    EXPECT_EQ(OnboardingArt::image(name).size(), QSize(4, 4));
    std::filesystem::remove(file);
    EXPECT_EQ(OnboardingArt::image(name).size(), QSize(4, 4));

    // A missing picture keeps its square empty.
    ArtImage missing(QStringLiteral("no_such_picture"), 30);
    EXPECT_EQ(missing.size(), QSize(30, 30));
    const QImage drawn = render(missing);
    EXPECT_EQ(drawn.pixelColor(15, 15), QColor(Qt::white));
}

}  // namespace
}  // namespace tessaloom
