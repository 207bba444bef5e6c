#include "TessaloomApp/Views/MenuBar/MenuBarCalendar.hpp"
#include "calendar/CalendarTestSupport.hpp"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

QStringList shown(QWidget& root) {
    QStringList out;
    for (auto* l : root.findChildren<QLabel*>())
        if (l->isVisibleTo(&root)) out << l->text();
    for (auto* b : root.findChildren<QAbstractButton*>())
        if (b->isVisibleTo(&root)) out << b->accessibleName();
    return out;
}

}  // namespace

TEST(MenuBarCalendar, summaryOfTodayAndTheSuggestions) {
    struct Case { bool granted; int today, suggestions; const char* text; };
    const Case cases[] = {{true, 2, 1, "오늘 일정 2개, 일정 제안 1"}, {false, 0, 3, "일정 제안 3"},
                          {true, 0, 0, "오늘 일정 없음"}, {false, 0, 0, "권한 필요"}};
    for (const auto& c : cases) EXPECT_EQ(MenuBarCalendar::summary(c.granted, c.today, c.suggestions), c.text);
    EXPECT_EQ(MenuBarCalendar::dateTitle(seoul("2025-12-13T10:00")), "12월 13일 토요일");
}

TEST(MenuBarCalendar, expandedItShowsThreeCardsAndDecidesThem) {
    CalendarFixture f;
    for (int i = 0; i < 4; ++i) f.suggest("패널 제안 " + std::to_string(i), seoul("2026-12-20T10:00") + 3600 * i);
    auto& s = f.makeState(false);
    MenuBarCalendar section(s, &f.db.get());
    section.resize(600, 300);
    section.show();
    ASSERT_TRUE(waitFor([&] { return s.suggestions().size() == 4; }));
    EXPECT_FALSE(section.expanded());
    EXPECT_FALSE(shown(section).contains("패널 제안 0"));

    for (auto* b : section.findChildren<QAbstractButton*>())
        if (b->accessibleName() == "캘린더") b->click();
    EXPECT_EQ(f.defaults.boolValue("menuCalendarExpanded"), std::optional<bool>(true));
    ASSERT_TRUE(waitFor([&] { return shown(section).contains("패널 제안 0"); }));
    const auto texts = shown(section);
    EXPECT_TRUE(texts.contains("외 1"));
    EXPECT_FALSE(texts.contains("패널 제안 3"));
    EXPECT_TRUE(texts.contains("캘린더 권한을 켜면 오늘 일정이 보여요"));
    EXPECT_TRUE(texts.contains("일정 제안 4"));
    section.adjustSize();
    std::filesystem::create_directories(TESSALOOM_RENDER_DIR);
    section.grab().save(QString(TESSALOOM_RENDER_DIR) + "/menu-calendar.png");

    for (auto* b : section.findChildren<QAbstractButton*>())
        if (b->accessibleName() == "무시: 패널 제안 0") {
            b->click();
            break;
        }
    EXPECT_TRUE(waitFor([&] { return shown(section).contains("패널 제안 3") && !shown(section).contains("외 1"); }));
    EXPECT_EQ(s.suggestions().size(), 3u);
}
