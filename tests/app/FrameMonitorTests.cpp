#include "TessaloomApp/Shell/FrameMonitor.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace tessaloom {
namespace {

// Feeds the gaps (seconds) after a first frame at t = 1; the lines logged,
// one per line.
std::string run(const std::vector<double>& gaps, double frameDuration, const QString& screen = "채팅") {
    FrameCounter counter;
    double now = 1;
    std::string lines;
    counter.tick(now, frameDuration, screen);
    for (const double gap : gaps) {
        now += gap;
        if (auto line = counter.tick(now, frameDuration, screen)) lines += line->toStdString() + "\n";
    }
    return lines;
}

std::vector<double> repeated(double gap, int count) { return std::vector<double>(count, gap); }

std::vector<double> joined(std::vector<double> a, const std::vector<double>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(FrameCounter, logsOnlySecondsWithLateFramesAndClassifiesThemByTheFrameDuration) {
    const double d60 = 1.0 / 60;
    struct Case {
        const char* name;
        std::vector<double> gaps;
        double frameDuration;
        std::string lines;
    };
    const std::vector<Case> cases{
        {"a second of 58 frames, one late and one very late", joined({0.030, 0.0614}, repeated(0.0165, 56)), d60,
         "프레임 채팅: 58장 중 늦음 2 (많이 늦음 1), 가장 긴 간격 61ms\n"},
        {"a smooth second writes nothing", repeated(d60, 70), d60, ""},
        // Durations of 1/64 s keep the sums exact.
        {"exactly one and a half frames is on time", joined({1.5 / 64}, repeated(1.0 / 64, 70)), 1.0 / 64, ""},
        {"without a frame duration, 13 ms is late and 26 ms very late", joined({0.013, 0.026}, repeated(0.010, 100)), 0,
         "프레임 채팅: 99장 중 늦음 2 (많이 늦음 1), 가장 긴 간격 26ms\n"},
        // The counters start again after every second, logged or not.
        {"a late frame in the second second only", joined(repeated(0.0165, 61), joined({0.1}, repeated(0.0165, 60))), d60,
         "프레임 채팅: 56장 중 늦음 1 (많이 늦음 1), 가장 긴 간격 100ms\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.gaps, c.frameDuration), c.lines) << c.name;
}

}  // namespace
}  // namespace tessaloom
