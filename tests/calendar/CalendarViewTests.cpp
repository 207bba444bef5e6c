#include "TessaloomApp/Views/Calendar/CalendarWebView.hpp"
#include "TessaloomApp/Views/Calendar/CalendarView.hpp"
#include "calendar/CalendarTestSupport.hpp"

#include <QAbstractButton>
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
    s.attach(&f.db.get());
    CalendarView view(s, f.defaults);
    view.resize(1180, 760);
    view.show();
    ASSERT_TRUE(waitFor([&] { return labels(view).contains("디자인 리뷰"); }));
    const auto shown = labels(view);
    EXPECT_TRUE(shown.contains("일정 제안"));
    EXPECT_TRUE(shown.contains("Slack · 수요일 2시 리뷰"));
    EXPECT_TRUE(shown.contains("등록할 캘린더"));
    EXPECT_TRUE(shown.contains("구글 계정을 바로 연결하려면 앱에 구글 클라이언트 ID가 필요해요"));
    EXPECT_FALSE(shown.contains("연결한 캘린더가 없어요"));
    EXPECT_EQ(view.findChild<QWidget*>("permissionCard"), nullptr);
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
    // Allowing connects to the store, which answers on this desktop.
    button(view, "허용하기")->click();
    EXPECT_TRUE(s.granted());
    EXPECT_TRUE(waitFor([&] { return view.findChild<QWidget*>("permissionCard") == nullptr; }));
}

TEST(CalendarScreen, colourTextsAndAccountNames) {
    struct Case { const char* text; QColor color; };
    const Case cases[] = {{"#5E97C8", QColor(94, 151, 200)}, {"", QColor(138, 117, 102)},
                          {"#zz0000", QColor(138, 117, 102)}, {"#", QColor(138, 117, 102)}};
    for (const auto& c : cases) EXPECT_EQ(CalendarView::sourceColor(c.text), c.color) << c.text;
    EXPECT_EQ(CalendarView::accountName(""), "이 컴퓨터");
    EXPECT_EQ(CalendarView::accountName("Google"), "Google");
}
