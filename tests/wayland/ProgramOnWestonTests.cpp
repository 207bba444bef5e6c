// The real program on a Wayland desktop that none of its compositor adapters
// reaches: weston, which names no window to other programs. The window in
// front is still recorded through accessibility, and the program's menu says
// what it cannot see there.
#include "WaylandTestSupport.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/AX/Atspi.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

// What the menu tells a user of this desktop, word for word: what is not
// recorded here, what still is, and where everything is.
constexpr const char* kUnknownDesktopNotice =
    "이 Wayland 데스크톱은 맨 앞의 창을 다른 프로그램에 알려 주지 않아 스크린샷과 화면 글자, 자리 비움을 기록하지 "
    "못하고 있습니다. 앱, 창 제목, 창의 글자와 문서 경로는 접근성으로 기록하고, 다운로드와 코딩 도구 대화 기록은 계속 "
    "기록합니다. X11 세션, KDE Plasma, OMBRIK 확장을 설치한 GNOME에서는 모두 기록합니다.";

// The settings' screen recording tile on this desktop, with accessibility on.
constexpr const char* kScreenTile =
    "이 Wayland 데스크톱은 창을 찍지 못해요. 스크린샷, 화면 글자, 자리 비움은 남지 않아요. 앱, 창 제목, 주소, 문서 경로, "
    "창의 글자는 기록해요.";

struct RecordedWindow {
    std::string appBundle, text;
};

// The first observation of the window with that title that carries the
// window's text.
std::optional<RecordedWindow> recordedWithText(TLDatabase& db, const std::string& title) {
    return db.read([&](Connection& c) -> std::optional<RecordedWindow> {
        auto q = c.prepare("SELECT o.app_bundle, t.text FROM observations o "
                           "JOIN text_snapshots t ON t.id = o.text_id WHERE o.window_title = ? ORDER BY o.id LIMIT 1");
        q.bind(1, title);
        if (!q.step()) return std::nullopt;
        return RecordedWindow{q.text(0), q.text(1)};
    });
}

// The application's top-level window of that name.
std::optional<Node> topLevel(AccessibilityBus& a11y, const Node& application, const std::string& name) {
    for (const auto& window : a11y.childNodes(application))
        if (a11y.nameOf(window) == name) return window;
    return std::nullopt;
}

TEST(ProgramOnWeston, recordsTheWindowInFrontThroughAccessibilityAndSaysWhatItCannotSee) {
    SessionBus bus;
    Weston weston(bus);
    // Accessibility is on in this session, as a screen reader or the
    // desktop's own setting leaves it.
    bus.startAccessibility("");
    ASSERT_TRUE(Atspi::enable());
    AccessibilityBus a11y(bus.address());

    ProgramInSession program(weston.clientEnvironment());
    ASSERT_TRUE(program.ready()) << program.log();
    // With no tray on this desktop the program's window opens at start and
    // takes the front.
    std::optional<Node> ombrik, window;
    ASSERT_TRUE(eventually(60, [&] {
        return (ombrik = a11y.application("OMBRIK")) && (window = topLevel(a11y, *ombrik, "OMBRIK")) &&
               a11y.active(*window);
    })) << program.log();

    // The user opens a document: its window takes the front.
    TestWindow notes("gtk", "org.example.Notes", kReviewTitle,
                     {"분기 보고서 초안을 검토하고 의견을 정리합니다.", "Quarterly report draft, review notes."},
                     weston.clientEnvironment());
    TLDatabase db(program.database().string());
    std::optional<RecordedWindow> recorded;
    ASSERT_TRUE(eventually(90, [&] { return (recorded = recordedWithText(db, kReviewTitle)).has_value(); }))
        << program.log();
    EXPECT_EQ(recorded->appBundle, "org.example.Notes");
    EXPECT_NE(recorded->text.find("분기 보고서 초안을 검토하고"), std::string::npos) << recorded->text;

    // The menu in the window's title bar, opened as a screen reader opens
    // it, says what this desktop keeps from the program. A popup, it is no
    // child of the program in the tree: it is found as it shows.
    a11y.watchShown();
    ASSERT_TRUE(a11y.pressWhenEnabled(*window, "메뉴"));
    std::optional<Node> menu, notice;
    std::size_t looked = 0;
    EXPECT_TRUE(eventually(30, [&] {
        const auto shown = a11y.shown();
        for (; !menu && looked < shown.size(); ++looked) {
            if (shown[looked].bus != ombrik->bus) continue;
            std::optional<Node> n = shown[looked];
            for (int up = 0; n && up < 30 && !menu; ++up, n = a11y.parentOf(*n))
                if (a11y.nameOf(*n) == "OMBRIK 메뉴") menu = n;
        }
        return menu && (notice = a11y.find(*menu, "알림", {"label"}));
    })) << "no notice in the menu";
    if (notice) {
        EXPECT_EQ(a11y.descriptionOf(*notice), kUnknownDesktopNotice);
    }

    // Nothing of the program's own windows is recorded, though its window
    // was in front before the document's.
    EXPECT_EQ(ProgramInSession::ownObservations(db), 0);

    // The settings say the same of screen recording: not to be had here,
    // and what is recorded in its place; starting again would change nothing.
    // The tile says it once the collectors' word on who names the windows
    // has reached the screen.
    ASSERT_TRUE(a11y.pressWhenEnabled(*window, "설정"));
    std::optional<Node> screen;
    EXPECT_TRUE(eventually(30, [&] {
        return (screen = a11y.find(*window, "화면 기록", {})) && a11y.find(*screen, "쓸 수 없음", {"label"}) &&
               a11y.find(*screen, kScreenTile, {"label"});
    })) << "the screen tile does not say what this desktop cannot give and what it keeps";
    EXPECT_FALSE(a11y.find(*window, "화면 기록은 허용한 뒤 앱을 다시 실행해 주세요.", {"label"}));
}

// The compositor goes away under the running program (the session ends, the
// compositor crashes): the program ends, and its log says why before it does.
TEST(ProgramOnWeston, aCompositorThatGoesAwayIsLoggedBeforeTheProgramEnds) {
    SessionBus bus;
    auto weston = std::make_unique<Weston>(bus);
    ProgramInSession program(weston->clientEnvironment());
    ASSERT_TRUE(program.ready()) << program.log();
    weston.reset();
    EXPECT_TRUE(eventually(30, [&] {
        return program.log().find("디스플레이 서버와의 연결이 끊겨 앱 종료") != std::string::npos;
    })) << program.log();
}

}  // namespace
