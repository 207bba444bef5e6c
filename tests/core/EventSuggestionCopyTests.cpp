#include "TessaloomCore/Calendar/EventSuggestionCopy.hpp"
#include "core/CalendarTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

TEST(EventSuggestionCopy, dateTextInTheGivenZone) {
    const double start = seoul("2025-03-04T09:05");
    struct Case { bool allDay; const char* zone; const char* text; };
    const Case cases[] = {
        {false, "Asia/Seoul", "3월 4일 화 09:05"},
        {true, "Asia/Seoul", "3월 4일 화"},
        {false, "America/Los_Angeles", "3월 3일 월 16:05"},
    };
    for (const auto& c : cases) EXPECT_EQ(EventSuggestionCopy::dateText(start, c.allDay, c.zone), c.text) << c.zone;
}

TEST(EventSuggestionCopy, bodyLines) {
    const double start = seoul("2025-03-04T19:00");
    EXPECT_EQ(EventSuggestionCopy::body("도윤와 저녁 약속", start, false, "", kSeoul), "도윤와 저녁 약속\n3월 4일 화 19:00");
    EXPECT_EQ(EventSuggestionCopy::body("도윤와 저녁 약속", start, false, "카카오톡 · 내일 7시", kSeoul),
              "도윤와 저녁 약속\n3월 4일 화 19:00\n카카오톡 · 내일 7시");

    // Evidence from older or foreign rows stays one cut line.
    const std::string body =
        EventSuggestionCopy::body("마감", start, true, "Firefox · " + std::string(300, 'x') + "\n<b>", kSeoul);
    EXPECT_EQ(body, "마감\n3월 4일 화\nFirefox · " + std::string(150, 'x') + "…");

    ScopedEnv zone("TZ", "America/Los_Angeles");
    EventSuggestion s;
    s.title = "회의";
    s.start = seoul("2025-03-04T09:05");
    EXPECT_EQ(EventSuggestionCopy::body(s), "회의\n3월 3일 월 16:05");
}

TEST(EventSuggestionCopy, markupServersGetEntities) {
    EXPECT_EQ(EventSuggestionCopy::markupEscaped("Tom & <b>Jerry</b> > 3"), "Tom &amp; &lt;b&gt;Jerry&lt;/b&gt; &gt; 3");
    EXPECT_EQ(EventSuggestionCopy::markupEscaped("내일 7시"), "내일 7시");
}
