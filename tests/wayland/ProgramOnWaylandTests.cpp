// The real program in a Wayland session, as a user starts it there.
#include "WaylandTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <gtest/gtest.h>

#include <chrono>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

class ProgramOnWayland : public ::testing::TestWithParam<std::string> {};

double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The document in front is recorded with its application and title; with
// the program's own window in front, nothing of it is: the program sees its
// window there and keeps that time as time away from the work.
TEST_P(ProgramOnWayland, recordsTheNativeWindowInFrontAndNeverItsOwn) {
    SessionBus bus;
    auto compositor = TestCompositor::start(GetParam(), bus);
    TestWindow notes("gtk", "org.example.Notes", kReviewTitle,
                     {"분기 보고서 초안을 검토하고 의견을 정리합니다.", "Quarterly report draft, review notes."},
                     compositor->clientEnvironment());

    ProgramInSession program(compositor->clientEnvironment());
    ASSERT_TRUE(program.ready()) << program.log();
    TLDatabase db(program.database().string());
    // The document's rows, and the spans away from the work (with those
    // that have ended), from the given time on.
    auto documentRows = [&](double since) {
        return db.read([&](Connection& c) {
            auto q = c.prepare("SELECT COUNT(*) FROM observations WHERE app_bundle = ? AND window_title = ? AND ts >= ?");
            q.bind(1, "org.example.Notes");
            q.bind(2, kReviewTitle);
            q.bind(3, since);
            return q.step() ? q.int64(0) : 0;
        });
    };
    auto spansAway = [&](double since, bool ended) {
        return db.read([&](Connection& c) {
            auto q = c.prepare("SELECT COUNT(*) FROM idle_spans WHERE start_ts >= ? AND (? = 0 OR end_ts IS NOT NULL)");
            q.bind(1, since);
            q.bind(2, ended);
            return q.step() ? q.int64(0) : 0;
        });
    };
    // The program's window may have taken the front as it opened: the
    // user brings the document back.
    EXPECT_TRUE(eventually(90, [&] {
        compositor->focus(kReviewTitle);
        return documentRows(0) > 0;
    })) << program.log();

    // The user goes to the program's window: the program sees it in front
    // (its time is kept apart from the work), then the document again.
    const double own = now();
    EXPECT_TRUE(eventually(60, [&] {
        compositor->focus("OMBRIK");
        return spansAway(own, false) > 0;
    })) << program.log();
    const double back = now();
    ASSERT_TRUE(compositor->focus(kReviewTitle));
    EXPECT_TRUE(eventually(60, [&] {
        return spansAway(own, true) > 0 && documentRows(back) > 0;
    })) << program.log();
    EXPECT_EQ(ProgramInSession::ownObservations(db), 0);
}

INSTANTIATE_TEST_SUITE_P(Compositors, ProgramOnWayland, ::testing::Values("sway", "kwin", "gnome"),
                         [](const auto& info) { return info.param; });

}  // namespace
