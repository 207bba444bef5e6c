// The real program in a Wayland session, as a user starts it there: a
// native window in front is recorded with its application and title.
#include "WaylandTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

class ProgramOnWayland : public ::testing::TestWithParam<std::string> {};

TEST_P(ProgramOnWayland, recordsTheNativeWindowInFrontWithItsApplicationAndTitle) {
    SessionBus bus;
    auto compositor = TestCompositor::start(GetParam(), bus);
    TestWindow notes("gtk", "org.example.Notes", kReviewTitle,
                     {"분기 보고서 초안을 검토하고 의견을 정리합니다.", "Quarterly report draft, review notes."},
                     compositor->clientEnvironment());

    ProgramInSession program(compositor->clientEnvironment());
    ASSERT_TRUE(program.ready()) << program.log();
    TLDatabase db(program.database().string());
    const auto seen = [&] {
        return db.read([&](Connection& c) {
            auto q = c.prepare("SELECT COUNT(*) FROM observations WHERE app_bundle = ? AND window_title = ?");
            q.bind(1, std::string("org.example.Notes"));
            q.bind(2, std::string(kReviewTitle));
            return q.step() ? q.int64(0) : 0;
        });
    };
    // The program's window may have taken the front as it opened: the
    // user brings the document back.
    EXPECT_TRUE(eventually(90, [&] {
        compositor->focus(kReviewTitle);
        return seen() > 0;
    })) << program.log();
    // Nothing of the program itself is recorded, whichever window was in front.
    EXPECT_EQ(ProgramInSession::ownObservations(db), 0);
}

INSTANTIATE_TEST_SUITE_P(Compositors, ProgramOnWayland, ::testing::Values("sway", "kwin", "gnome"),
                         [](const auto& info) { return info.param; });

}  // namespace
