#include "TessaloomApp/Views/Calendar/CalendarWebView.hpp"
#include "TessaloomApp/Views/Calendar/CalendarView.hpp"
#include "TessaloomApp/Views/Web/WebModule.hpp"
#include "calendar/CalendarTestSupport.hpp"
#include "support/FrameCounts.hpp"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

QStringList labels(QWidget& root) {
    QStringList out;
    for (auto* l : root.findChildren<QLabel*>())
        if (l->isVisibleTo(&root)) out << l->text();
    return out;
}

QAbstractButton* button(QWidget& root, const QString& name) {
    for (auto* b : root.findChildren<QAbstractButton*>())
        if (b->accessibleName() == name) return b;
    return nullptr;
}

void save(QWidget& w, const char* name) {
    std::filesystem::create_directories(TESSALOOM_RENDER_DIR);
    w.grab().save(QString(TESSALOOM_RENDER_DIR) + "/" + name + ".png");
}

}  // namespace

TEST(CalendarScreen, showsSuggestionsCalendarsAndTheirControls) {
    CalendarFixture f;
    const auto cal = f.store.addCalendar("화면 캘린더", "#5e97c8");
    f.suggest("디자인 리뷰", seoul("2026-12-16T14:00"), false, "Slack · 수요일 2시 리뷰");
    f.suggest("분기 보고서 마감", seoul("2026-12-18T00:00"), true);
    auto& s = f.makeState();
    ASSERT_TRUE(f.read(s.service()));
    CalendarView view(s, f.defaults);
    view.resize(1180, 760);
    view.show();
    ASSERT_TRUE(waitFor([&] {
        return labels(view).contains("디자인 리뷰") && view.findChild<QWidget*>("permissionCard") == nullptr;
    }));
    const auto shown = labels(view);
    EXPECT_TRUE(shown.contains("일정 제안"));
    EXPECT_TRUE(shown.contains("Slack · 수요일 2시 리뷰"));
    EXPECT_TRUE(shown.contains("등록할 캘린더"));
    EXPECT_TRUE(shown.contains("구글 계정을 바로 연결하려면 앱에 구글 클라이언트 ID가 필요해요"));
    EXPECT_FALSE(shown.contains("연결한 캘린더가 없어요"));
    ASSERT_NE(button(view, "등록: 디자인 리뷰"), nullptr);
    ASSERT_NE(button(view, "무시: 분기 보고서 마감"), nullptr);

    // The target menu offers our own calendar first, then writable ones by account.
    auto* target = view.findChild<QToolButton*>("registerTarget");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->text(), "옴브릭");
    QStringList items;
    for (auto* a : target->menu()->actions())
        if (!a->isSeparator()) items << a->text();
    EXPECT_EQ(items.front(), "옴브릭 (기본)");
    EXPECT_TRUE(items.contains("화면 캘린더"));

    // A row hides its calendar and the page is asked to fetch again.
    QTest::qWait(1500);
    save(view, "calendar-screen");
    auto* row = button(view, "화면 캘린더");
    ASSERT_NE(row, nullptr);
    row->click();
    EXPECT_TRUE(s.hidden().contains(cal));
    EXPECT_TRUE(waitFor([&] {
        auto* again = button(view, "화면 캘린더");
        return again && again->accessibleDescription() == "숨긴 캘린더";
    }));

    // Dismissing from a card.
    button(view, "무시: 분기 보고서 마감")->click();
    EXPECT_TRUE(waitFor([&] { return !labels(view).contains("분기 보고서 마감"); }));
}

TEST(CalendarScreen, withoutAccessTheCardAsksForIt) {
    CalendarFixture f;
    auto& s = f.makeState(false);
    s.attach(&f.db.get());
    CalendarView view(s, f.defaults, nullptr, [](QWidget*) -> QWidget* { return nullptr; });
    view.resize(1180, 760);
    view.show();
    ASSERT_TRUE(waitFor([&] { return labels(view).contains("기록에서 찾은 일정이 없어요"); }));
    ASSERT_NE(view.findChild<QWidget*>("permissionCard"), nullptr);
    const auto shown = labels(view);
    EXPECT_TRUE(shown.contains("캘린더 권한을 켜면 연결한 캘린더의 일정이 보여요"));
    EXPECT_TRUE(shown.contains("기록에서 찾은 일정이 없어요"));
    EXPECT_FALSE(shown.contains("등록할 캘린더"));
    EXPECT_FALSE(shown.contains("연결한 캘린더가 없어요"));
    ASSERT_NE(button(view, "허용하기"), nullptr);
    save(view, "calendar-screen-no-access");
    // Allowing asks the store, which answers on this desktop.
    button(view, "허용하기")->click();
    EXPECT_TRUE(s.connecting());
    EXPECT_TRUE(waitFor([&] { return s.granted(); }));
    EXPECT_TRUE(waitFor([&] { return view.findChild<QWidget*>("permissionCard") == nullptr; }));
}

// The calendar tab draws only while what it shows changes: shown and left
// alone, with the desktop's calendars or with the card that asks for them
// over the calendar, nothing of it is painted and its page asks for no frame;
// the user's click on the next week draws it at once, and the tab rests
// again.
TEST(CalendarScreen, theTabDrawsOnlyWhileWhatItShowsChanges) {
    for (const bool access : {true, false}) {
        SCOPED_TRACE(access ? "with the desktop's calendars" : "with the card that asks for them");
        CalendarFixture f;
        f.suggest("쉬는 동안의 제안", seoul("2026-12-16T15:00"));
        auto& s = f.makeState(access);
        if (access) ASSERT_TRUE(f.read(s.service()));
        else s.attach(&f.db.get());
        CalendarView view(s, f.defaults);
        view.resize(1180, 760);
        view.show();
        auto* web = view.findChild<CalendarWebView*>();
        ASSERT_NE(web, nullptr);
        ASSERT_TRUE(waitFor([&] {
            return web->property(WebModule::drawnProperty).toBool() && labels(view).contains("쉬는 동안의 제안") &&
                   (view.findChild<QWidget*>("permissionCard") != nullptr) != access;
        }));
        tessaloom::testing::WebFrames frames(*web);
        tessaloom::testing::PaintCount paints(&view, true);
        const auto counts = [&] { return std::pair(frames.counts(), paints.count()); };
        ASSERT_TRUE(tessaloom::testing::comesToRest(counts))
            << "shown and left alone, the tab still draws: " << frames.counts() << ", " << paints.count() << " paints";

        const auto evaluate = [&](const QString& script) {
            std::optional<QVariant> out;
            web->page()->runJavaScript(script, [&](const QVariant& v) { out = v; });
            waitFor([&] { return out.has_value(); });
            return out.value_or(QVariant());
        };
        const auto firstDay = [&] {
            return evaluate("document.querySelector('.fc-col-header-cell').dataset.date").toString();
        };
        const QString shownWeek = firstDay();
        const auto counted = frames.counts();
        const QJsonObject box =
            QJsonDocument::fromJson(
                evaluate("JSON.stringify(document.querySelector('.fc-next-button').getBoundingClientRect())")
                    .toString()
                    .toUtf8())
                .object();
        QTest::mouseClick(web->focusProxy(), Qt::LeftButton, {},
                          QPointF(box.value("x").toDouble() + box.value("width").toDouble() / 2,
                                  box.value("y").toDouble() + box.value("height").toDouble() / 2)
                              .toPoint());
        EXPECT_TRUE(waitFor([&] { return firstDay() != shownWeek; })) << "the click did not reach the calendar";
        EXPECT_TRUE(waitFor([&] { return frames.counts().painted > counted.painted; }))
            << "the next week was not drawn: " << frames.counts();
        EXPECT_TRUE(tessaloom::testing::comesToRest(counts))
            << "after the next week the tab still draws: " << frames.counts() << ", " << paints.count() << " paints";
    }
}

TEST(CalendarScreen, colourTextsAndAccountNames) {
    struct Case { const char* text; QColor color; };
    const Case cases[] = {{"#5E97C8", QColor(94, 151, 200)}, {"", QColor(138, 117, 102)},
                          {"#zz0000", QColor(138, 117, 102)}, {"#", QColor(138, 117, 102)}};
    for (const auto& c : cases) EXPECT_EQ(CalendarView::sourceColor(c.text), c.color) << c.text;
    EXPECT_EQ(CalendarView::accountName(""), "이 컴퓨터");
    EXPECT_EQ(CalendarView::accountName("Google"), "Google");
}

namespace {

int registeringButtons(QWidget& root) {
    int n = 0;
    for (auto* b : root.findChildren<QAbstractButton*>())
        if (b->accessibleName().startsWith("등록: ") && b->text() == "등록 중…" && !b->isEnabled()) ++n;
    return n;
}

std::vector<std::string> ownEventsTitled(StoreWriter& store, const std::string& title) {
    std::vector<std::string> out;
    for (const auto& calendar : store.calendarsTitled("옴브릭"))
        for (const auto& text : store.events(calendar))
            if (text.find("SUMMARY:" + title + "\r\n") != std::string::npos) out.push_back(text);
    return out;
}

}  // namespace

// The calendar service stopped: 등록 answers at once and the card shows that
// it registers until the service goes on and takes the event.
TEST(CalendarScreen, registeringWhileTheCalendarServiceIsStoppedShowsItRunsUntilTheEventLands) {
    CalendarFixture f;
    f.removeOwnCalendars();
    const auto id = f.suggest("멈춘 동안 넣을 일정", seoul("2026-12-19T10:00"));
    auto& s = f.makeState();
    ASSERT_TRUE(f.read(s.service()));
    CalendarView view(s, f.defaults, nullptr, [](QWidget*) -> QWidget* { return nullptr; });
    view.show();
    ASSERT_TRUE(waitFor([&] { return button(view, "등록: 멈춘 동안 넣을 일정") != nullptr; }));
    {
        Stopped factory(kCalendarFactory);
        ASSERT_TRUE(factory.found());
        button(view, "등록: 멈춘 동안 넣을 일정")->click();
        EXPECT_TRUE(s.registering(id));
        EXPECT_TRUE(waitFor([&] { return registeringButtons(view) == 1; }));
        // The registry makes the program's calendar; the stopped service
        // cannot open it to take the event.
        EXPECT_TRUE(waitFor([&] { return f.store.calendarsTitled("옴브릭").size() == 1; }));
        EXPECT_EQ(f.status(id), "pending");
        EXPECT_EQ(registeringButtons(view), 1);
    }
    ASSERT_TRUE(waitFor([&] { return f.status(id) == "registered"; }, 60000));
    EXPECT_TRUE(waitFor([&] { return !labels(view).contains("멈춘 동안 넣을 일정"); }));
    EXPECT_EQ(f.store.calendarsTitled("옴브릭").size(), 1u);
    EXPECT_EQ(ownEventsTitled(f.store, "멈춘 동안 넣을 일정").size(), 1u);
    f.removeOwnCalendars();
}

// Two suggestions registered while the registry does not answer: both show
// that they register, and once it goes on both land in one calendar of the
// program's own.
TEST(CalendarScreen, twoRegistrationsWhileTheRegistryIsStoppedLandInOneOwnCalendar) {
    CalendarFixture f;
    f.removeOwnCalendars();
    const auto first = f.suggest("첫째로 넣을 일정", seoul("2026-12-21T10:00"));
    const auto second = f.suggest("둘째로 넣을 일정", seoul("2026-12-21T14:00"));
    auto& s = f.makeState();
    ASSERT_TRUE(f.read(s.service()));
    CalendarView view(s, f.defaults, nullptr, [](QWidget*) -> QWidget* { return nullptr; });
    view.show();
    ASSERT_TRUE(waitFor([&] {
        return button(view, "등록: 첫째로 넣을 일정") != nullptr && button(view, "등록: 둘째로 넣을 일정") != nullptr;
    }));
    {
        Stopped registry(kSourceRegistry);
        ASSERT_TRUE(registry.found());
        button(view, "등록: 첫째로 넣을 일정")->click();
        button(view, "등록: 둘째로 넣을 일정")->click();
        EXPECT_TRUE(s.registering(first) && s.registering(second));
        EXPECT_TRUE(waitFor([&] { return registeringButtons(view) == 2; }));
    }
    ASSERT_TRUE(waitFor([&] { return f.status(first) == "registered" && f.status(second) == "registered"; }, 60000));
    EXPECT_EQ(f.store.calendarsTitled("옴브릭").size(), 1u);
    EXPECT_EQ(ownEventsTitled(f.store, "첫째로 넣을 일정").size(), 1u);
    EXPECT_EQ(ownEventsTitled(f.store, "둘째로 넣을 일정").size(), 1u);
    f.removeOwnCalendars();
}

// The program's own calendar is there but cannot be opened: the
// registration ends in its reason on the card, and the suggestion stays
// pending with its button back.
TEST(CalendarScreen, aRegistrationThatCannotLandSaysWhyOnItsCardAndStaysPending) {
    CalendarFixture f;
    f.unopenableOwnCalendar();
    const auto id = f.suggest("넣지 못할 일정", seoul("2026-12-29T10:00"));
    auto options = f.options();
    options.desktop.waitTime = std::chrono::seconds(1);
    auto& s = f.makeState(options);
    ASSERT_TRUE(f.read(s.service()));
    CalendarView view(s, f.defaults, nullptr, [](QWidget*) -> QWidget* { return nullptr; });
    view.show();
    ASSERT_TRUE(waitFor([&] { return button(view, "등록: 넣지 못할 일정") != nullptr; }));
    button(view, "등록: 넣지 못할 일정")->click();
    EXPECT_TRUE(s.registering(id));
    ASSERT_TRUE(waitFor([&] { return labels(view).contains("등록하지 못했어요: 새 캘린더를 열지 못했어요"); }));
    EXPECT_EQ(f.status(id), "pending");
    EXPECT_TRUE(f.decided.empty());
    auto* again = button(view, "등록: 넣지 못할 일정");
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isEnabled());
    f.removeOwnCalendars();
}
