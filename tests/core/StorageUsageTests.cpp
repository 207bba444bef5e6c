#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/StorageUsage.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>

using namespace tessaloom;
using tessaloom::testing::TempDatabase;
using tessaloom::testing::TempDir;
using Category = StorageUsage::Category;

TEST(StorageUsage, namesFallIntoTheirCategories) {
    struct Case {
        const char* name;
        Category category;
    };
    const Case cases[] = {
        {"text_snapshots", Category::screenText},
        {"text_snapshots_chat_fts_data", Category::screenText},
        {"project_tasks", Category::chatLibrary},
        {"idx_project_tasks_project", Category::other},
        {"idx_app_messages_conversation", Category::chatLibrary},
        {"file_events", Category::other},
        {"idx_file_suggestions_status", Category::other},
        {"screen_cards_fts_idx", Category::screenCards},
        {"sqlite_autoindex_usage_ledger_1", Category::digests},
        {"retention_pins", Category::digests},
        {"edges", Category::graph},
        {"observations_place_bigrams_data", Category::observations},  // the short-word indexes go with their rows
        {"text_snapshots_bigrams_idx", Category::screenText},
    };
    for (const auto& c : cases) EXPECT_EQ(StorageUsage::category(c.name), c.category) << c.name;
}

TEST(StorageUsage, measuresTheDatabaseByCategoryAndItsGrowth) {
    TempDatabase db;
    const double now = 1'750'000'000;
    db.get().write([&](Connection& c) {
        // A quarter of the text arrived in the last 30 days.
        const std::string block(3000, 't');
        for (int i = 0; i < 400; ++i)
            c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?, 'ax', ?, ?)",
                  "h" + std::to_string(i), block, i < 100 ? now - 86400.0 : now - 90 * 86400.0);
    });
    TempDir captures;
    std::ofstream(captures / "shot.jpg") << std::string(10000, 'j');
    std::filesystem::create_directories(db.get().recordingsDirectory());
    std::ofstream(db.get().recordingsDirectory() / "a.m4a") << std::string(5000, 'a');

    const auto u = StorageUsage::measure(db.get(), captures.path(), now);
    EXPECT_TRUE(u.measuredWithDBStat);
    EXPECT_GT(u.bytes.at(Category::screenText), 1'200'000);
    EXPECT_GE(u.bytes.at(Category::screenshots), 10000);
    EXPECT_GE(u.bytes.at(Category::recordings), 5000);
    EXPECT_EQ(u.bytes.at(Category::chatLibrary) > 0, true);
    const auto expected = u.bytes.at(Category::screenText) / 4 / 30;
    EXPECT_NEAR(static_cast<double>(u.dailyGrowth.at(Category::screenText)), static_cast<double>(expected), 2.0);
    EXPECT_FALSE(u.dailyGrowth.contains(Category::observations));  // an empty table grows nothing
    EXPECT_GT(u.databaseFileBytes, 0);
    EXPECT_GT(u.pageSize, 0);
    EXPECT_EQ(u.totalDailyGrowth(), u.dailyGrowth.at(Category::screenText));

    const auto noFolder = StorageUsage::measure(db.get(), std::nullopt, now);
    EXPECT_FALSE(noFolder.bytes.contains(Category::screenshots));
    const auto missing = StorageUsage::measure(db.get(), captures / "missing", now);
    EXPECT_EQ(missing.bytes.at(Category::screenshots), 0);

    const auto memory = TLDatabase::inMemory();
    const auto m = StorageUsage::measure(*memory, std::nullopt, now);
    EXPECT_EQ(m.databaseFileBytes, 0);
    EXPECT_TRUE(m.dailyGrowth.empty());
    EXPECT_TRUE(m.bytes.contains(Category::chatLibrary));
}

TEST(StorageUsage, estimatesTablesFromTheirContent) {
    auto db = TLDatabase::inMemory();
    db->write([](Connection& c) {
        c.exec(R"(CREATE TABLE "odd""name" ("a""b" TEXT, n INTEGER))");
        c.exec(R"(INSERT INTO "odd""name" VALUES ('hello', 42), (NULL, NULL))");
    });
    const auto estimates = db->read([](Connection& c) { return StorageUsage::estimateTables(c); });
    auto it = std::find_if(estimates.begin(), estimates.end(), [](const auto& e) { return e.first == "odd\"name"; });
    ASSERT_NE(it, estimates.end());
    EXPECT_EQ(it->second, 5 + 2 + 2 * 8);
    EXPECT_TRUE(std::none_of(estimates.begin(), estimates.end(),
                             [](const auto& e) { return e.first == "screen_cards_fts"; }));
    EXPECT_TRUE(std::any_of(estimates.begin(), estimates.end(),
                            [](const auto& e) { return e.first == "screen_cards_fts_data"; }));
}
