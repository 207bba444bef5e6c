#pragma once
// The year's store: the benches' year graph (5,000 tasks, 150,000 nodes,
// 1,500,000 edges), 720,000 observations, the 240,000 downloads' file events
// a busy user gathers (one for every third observation, each naming the
// observation before it, as the collector writes them) and 10,000
// conversations of 100,000 messages, its short-word indexes filled and its
// log checkpointed into the file, as a long-used store is. Shared by the
// program's benchmarks and the store's own.
#include "TessaloomCore/Storage/Migrations.hpp"
#include "YearGraph.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace bench_year {

inline void fillYearStore(TLDatabase& db) {
    constexpr double kEnd = kBase + 365 * 86400.0;
    constexpr std::int64_t kObservations = 720000, kConversations = 10000, kMessages = 100000;
    db.write([&](Connection& c) {
        Fixture::generate(c);
        c.run("WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < ? - 1) "
              "INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, url, batch_id, task_id) "
              "SELECT ? + i * 10.0, 'periodic', CASE WHEN i % 3 THEN 'org.mozilla.firefox' ELSE 'code' END, "
              "CASE WHEN i % 3 THEN 'Firefox' ELSE 'Code' END, '문서 ' || (i % 500), "
              "'https://example.com/page/' || (i % 2000), NULL, 1 + (i / 600) % 5000 FROM seq",
              kObservations, kEnd - kObservations * 10.0);
        c.exec("INSERT INTO file_events(ts, path, kind, origin_url, observation_id) "
               "SELECT ts + 4, '/home/u/다운로드/자료 ' || id || '.pdf', 'created', "
               "'https://example.com/files/' || (id % 2000), id FROM observations WHERE id % 3 = 0");
        c.run("WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < ? - 1) "
              "INSERT INTO app_conversations(id, updated_at, payload) SELECT 'C' || i, ? - i * 3000.0, "
              "json_object('id', 'C' || i, 'title', '대화 ' || i, 'skillIDs', json_array(), 'scope', json_object()) "
              "FROM seq",
              kConversations, kEnd);
        c.run("WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < ? - 1) "
              "INSERT INTO app_messages(id, conversation_id, created_at, payload) "
              "SELECT 'M' || i, 'C' || (i % ?), ? - (i % ?) * 3000.0 + i / ?, json_object('id', 'M' || i, "
              "'conversationID', 'C' || (i % ?), 'status', 'complete', "
              "'role', CASE WHEN (i / ?) % 2 THEN 'assistant' ELSE 'user' END, "
              "'text', '메시지 ' || i || ' 보고서 일정 회의록 예산안 디자인', 'artifacts', json_array()) FROM seq",
              kMessages, kConversations, kEnd, kConversations, kConversations, kConversations, kConversations);
    });
    db.write([](Connection& c) {
        while (!Migrations::pendingShortWordIndexes(c).empty()) Migrations::fillShortWordIndexes(c, 3600);
    });
    db.outsideTransaction([](Connection& c) { c.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
}

// The year's store made once per run, or kept in the file
// TESSALOOM_PROGRAM_BENCH_YEAR_DB names (made when missing).
class YearStore {
public:
    static const std::filesystem::path& path() {
        static YearStore store;
        return store.path_;
    }

private:
    YearStore() {
        if (const char* kept = std::getenv("TESSALOOM_PROGRAM_BENCH_YEAR_DB"); kept && *kept) {
            path_ = kept;
            if (std::filesystem::exists(path_)) return;
        } else {
            folder_ = std::filesystem::temp_directory_path() / ("ombrik-year-store-" + std::to_string(::getpid()));
            std::filesystem::create_directories(folder_);
            path_ = folder_ / "year.sqlite";
        }
        TLDatabase db(path_.string());
        fillYearStore(db);
    }
    ~YearStore() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
    std::filesystem::path path_;
};

}  // namespace bench_year
