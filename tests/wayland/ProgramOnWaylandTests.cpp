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
    auto count = [&](const std::string& sql, double since) {
        return db.read([&](Connection& c) {
            auto q = c.prepare(sql);
            q.bind(1, since);
            return q.step() ? q.int64(0) : 0;
        });
    };
    const std::string documentRows =
        "SELECT COUNT(*) FROM observations WHERE app_bundle = 'org.example.Notes' AND window_title = '" +
        std::string(kReviewTitle) + "' AND ts >= ?";
    // The program's window may have taken the front as it opened: the
    // user brings the document back.
    EXPECT_TRUE(eventually(90, [&] {
        compositor->focus(kReviewTitle);
        return count(documentRows, 0) > 0;
    })) << program.log();

    // The user goes to the program's window: the program sees it in front
    // (its time is kept apart from the work), then the document again.
    const double own = now();
    EXPECT_TRUE(eventually(60, [&] {
        compositor->focus("OMBRIK");
        return count("SELECT COUNT(*) FROM idle_spans WHERE start_ts >= ?", own) > 0;
    })) << program.log();
    const double back = now();
    ASSERT_TRUE(compositor->focus(kReviewTitle));
    EXPECT_TRUE(eventually(60, [&] {
        return count("SELECT COUNT(*) FROM idle_spans WHERE start_ts >= ? AND end_ts IS NOT NULL", own) > 0 &&
               count(documentRows, back) > 0;
    })) << program.log();
    EXPECT_EQ(ProgramInSession::ownObservations(db), 0);
}

INSTANTIATE_TEST_SUITE_P(Compositors, ProgramOnWayland, ::testing::Values("sway", "kwin", "gnome"),
                         [](const auto& info) { return info.param; });

}  // namespace
