#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/ScreenText.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;

TEST(ScreenText, cutsOnlyAnEditorsTextToItsLimitInCharacters) {
    std::string syllables;
    for (int i = 0; i < 3001; ++i) syllables += "한";
    // A family emoji with a skin tone: several code points, one character.
    std::string emoji;
    for (int i = 0; i < 3001; ++i) emoji += "\U0001F469\U0001F3FD\u200D\U0001F4BB";
    struct Case {
        std::string text;
        const char* bundle;
        const char* name;
        std::size_t characters;
    };
    const Case cases[] = {
        {std::string(3000, 'a'), "code", "Code", 3000},
        {std::string(3001, 'a'), "code", "Code", 3000},
        {syllables, "com.jetbrains.pycharm", "PyCharm", 3000},
        {emoji, "org.example.Thing", "Zed", 3000},
        {std::string(10000, 'a'), "firefox", "Firefox", 10000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text::graphemeCount(ScreenText::trimmed(c.text, c.bundle, c.name)), c.characters) << c.bundle;
    EXPECT_EQ(ScreenText::trimmed(syllables, "code", "Code"), syllables.substr(0, 9000));
}

namespace {

struct OffTaskFixture {
    std::unique_ptr<TLDatabase> db = TLDatabase::inMemory();
    PeriodCalendar calendar{"Asia/Seoul"};

    std::int64_t text(Connection& c, const std::string& t) {
        c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?, 'ax', ?, 0)", t, t);
        return c.lastInsertRowid();
    }
    std::int64_t observation(Connection& c, const std::string& day, std::int64_t textId, bool offTask) {
        c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, text_id, off_task) "
              "VALUES (?, 'poll', 'a', 'a', ?, ?)",
              *calendar.dayStart(day) + 3600, textId, offTask ? 1 : 0);
        return c.lastInsertRowid();
    }
};

}  // namespace

TEST(ScreenText, dropsTheTextOfOldOffTaskRowsOutsidePinnedDays) {
    OffTaskFixture f;
    f.db->write([&](Connection& c) {
        const auto alone = f.text(c, "alone"), shared = f.text(c, "shared"), pinned = f.text(c, "pinned"),
                   recent = f.text(c, "recent"), work = f.text(c, "work");
        const auto a = f.observation(c, "2025-01-13", alone, true);
        const auto s = f.observation(c, "2025-01-13", shared, true);
        const auto w = f.observation(c, "2025-01-14", shared, false);
        const auto p = f.observation(c, "2025-01-10", pinned, true);
        const auto after = f.observation(c, "2025-01-12", pinned, true);
        const auto r = f.observation(c, "2025-03-01", recent, true);
        f.observation(c, "2025-01-13", work, false);
        c.run("INSERT INTO retention_pins(kind, key, created_at) VALUES ('period', '2025-01-06..2025-01-11', 0)");

        EXPECT_EQ(ScreenText::dropOffTask(c, *f.calendar.dayStart("2025-02-01"), f.calendar), 1);
        auto textOf = [&](std::int64_t id) { return c.scalarInt("SELECT text_id FROM observations WHERE id = ?", id); };
        EXPECT_FALSE(textOf(a));
        EXPECT_FALSE(textOf(s));
        EXPECT_EQ(textOf(w), shared);  // the work row still shows the shared text
        EXPECT_EQ(textOf(p), pinned);  // inside the pin
        EXPECT_FALSE(textOf(after));
        EXPECT_EQ(textOf(r), recent);  // newer than the bound
        EXPECT_EQ(*c.scalarInt("SELECT COUNT(*) FROM text_snapshots"), 4);

        EXPECT_EQ(ScreenText::dropOffTask(c, std::vector<std::int64_t>{}), 0);
        EXPECT_EQ(ScreenText::dropOffTask(c, std::vector<std::int64_t>{a, w}), 0);
    });
}
