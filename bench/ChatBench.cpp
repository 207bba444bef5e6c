// The chat's reads over a store of a year of work. The store is generated
// once per run with bulk SQL in one transaction; OMBRIK_CHAT_BENCH_SCALE
// shrinks or grows it (1 = about 3 M observations, 500 k texts, 50 k nodes,
// 10 k conversations with 100 k messages).
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/ContextSearch.hpp"
#include "TessaloomCore/Chat/FileTextExtractor.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Storage/BigramTokenizer.hpp"
#include "TessaloomCore/Storage/Migrations.hpp"
#include "TessaloomCore/Storage/ShortWordIndexFill.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "FillHolds.hpp"
#include "core/DocumentFixtures.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace tessaloom;
namespace fs = std::filesystem;

namespace {

constexpr double kYearEnd = 1'765'000'000;
constexpr double kYear = 365 * 86400.0;

double scale() {
    const char* text = std::getenv("OMBRIK_CHAT_BENCH_SCALE");
    return text ? std::atof(text) : 1.0;
}

struct YearStore {
    fs::path folder;
    std::unique_ptr<TLDatabase> db;

    YearStore() {
        folder = fs::temp_directory_path() / ("ombrik-chat-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        db = std::make_unique<TLDatabase>((folder / "bench.sqlite").string());
        const auto n = [](double full) { return static_cast<std::int64_t>(full * scale()) + 1; };
        const auto observations = n(3'000'000), texts = n(500'000), tasks = n(5'000), sessions = n(45'000),
                   conversations = n(10'000), messages = n(100'000), cards = n(100'000), chats = n(50'000);
        db->write([&](Connection& c) {
            // 8,000 three-syllable words, so that one word is in a few texts in a
            // thousand, as in real writing; "보고서" and words starting "일정" are among them.
            c.exec(R"SQL(
CREATE TEMP TABLE syllables(n INTEGER PRIMARY KEY, a TEXT, b TEXT, c TEXT);
INSERT INTO syllables(a, b, c) VALUES ('보','고','서'),('일','정','표'),('회','의','록'),('예','산','안'),('디','자','인'),
 ('배','포','판'),('고','객','사'),('계','약','금'),('매','출','액'),('분','석','기'),('초','안','지'),('발','표','문'),
 ('자','료','집'),('검','토','용'),('요','청','서'),('버','그','창'),('수','정','본'),('기','획','팀'),('문','서','함'),('메','일','함');
CREATE TEMP TABLE words(id INTEGER PRIMARY KEY, w TEXT);
INSERT INTO words(id, w) SELECT 1 + (x.n - 1) * 400 + (y.n - 1) * 20 + (z.n - 1), x.a || y.b || z.c
FROM syllables x, syllables y, syllables z;
)SQL");
            const auto sentence = [](const char* seed) {
                std::string s;
                for (int k = 0; k < 24; ++k)
                    s += std::string(k ? " || ' ' || " : "") + "(SELECT w FROM words WHERE id = 1 + ((" + seed + ") * " +
                         std::to_string(7919 + 104729 * k) + " + " + std::to_string(k * k * 31) + ") % 8000)";
                return s;
            };
            c.run("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < ?) "
                  "INSERT INTO nodes(label, key, title, props, created_at, updated_at) "
                  "SELECT 'Task', 'task:' || i, (SELECT w FROM words WHERE id = 1 + i % 8000) || ' 업무 ' || i, "
                  "json_object('active_seconds', i % 9000), ? - (i % 365) * 86400, ? - (i % 365) * 86400 FROM seq",
                  tasks, kYearEnd, kYearEnd);
            c.run("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < ?) "
                  "INSERT INTO nodes(label, key, title, props, created_at, updated_at) "
                  "SELECT 'Session', 'session:' || i, '세션 ' || i, json_object('summary', " + sentence("i") +
                      "), ? - (i % 365) * 86400, ? - (i % 365) * 86400 FROM seq",
                  sessions, kYearEnd, kYearEnd);
            c.run("INSERT INTO edges(src, dst, type, first_at, last_at) SELECT s.id, 1 + s.id % ?, 'PART_OF', 0, 0 "
                  "FROM nodes s WHERE s.label = 'Session'",
                  tasks);
            c.run("WITH RECURSIVE seq(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM seq WHERE i < ?) "
                  "INSERT INTO text_snapshots(hash, source, text, created_at) SELECT 'h' || i, 'ax', " + sentence("i") +
                      ", 0 FROM seq",
                  texts);
            c.run("WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < ? - 1) "
                  "INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, text_id, task_id) "
                  "SELECT ? - ? + i * (? / ?), 'focus', 'org.app', '앱', '창 ' || (i % 1000), "
                  "CASE WHEN i % 6 = 0 THEN 1 + (i / 6) % ? END, 1 + (i / 600) % ? FROM seq",
                  observations, kYearEnd, kYear, kYear, static_cast<double>(observations), texts, tasks);
            c.run("WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < ? - 1) "
                  "INSERT INTO screen_cards(ts_start, ts_end, screen_hash, app_bundle, app_name, activity, content, kind, created_at) "
                  "SELECT ? - ? + i * (? / ?), ? - ? + i * (? / ?) + 60, i, 'org.app', '앱', '화면 ' || (i % 100), " +
                      sentence("i + 3") + ", 'document', 0 FROM seq",
                  cards, kYearEnd, kYear, kYear, static_cast<double>(cards), kYearEnd, kYear, kYear,
                  static_cast<double>(cards));
            c.run("WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < ? - 1) "
                  "INSERT INTO chat_messages(ts, tool, session_id, cwd, text, ingested_at, task_id) "
                  "SELECT ? - ? + i * (? / ?), 'claude', 's' || (i % 500), '/home/me/p' || (i % 20), " +
                      sentence("i + 5") + ", 0, 1 + i % ? FROM seq",
                  chats, kYearEnd, kYear, kYear, static_cast<double>(chats), tasks);
            c.run("WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < ? - 1) "
                  "INSERT INTO app_conversations(id, updated_at, payload) SELECT 'C' || i, ? - ? + i * (? / ?), "
                  "json_object('id', 'C' || i, 'title', (SELECT w FROM words WHERE id = 1 + i % 8000) || ' 대화', "
                  "'skillIDs', json_array(), 'scope', json_object()) FROM seq",
                  conversations, kYearEnd, kYear, kYear, static_cast<double>(conversations));
            c.run("WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < ? - 1) "
                  "INSERT INTO app_messages(id, conversation_id, created_at, payload) "
                  "SELECT 'M' || i, 'C' || (i % ?), ? - ? + i * (? / ?), json_object('id', 'M' || i, 'status', 'complete', "
                  "'role', CASE WHEN i % 2 THEN 'assistant' ELSE 'user' END, 'text', " +
                      sentence("i + 11") + ", 'artifacts', json_array()) FROM seq",
                  messages, conversations, kYearEnd, kYear, kYear, static_cast<double>(messages));
            const auto calendar = PeriodCalendar::current();
            for (const auto& day : calendar.days(kYearEnd - kYear, kYearEnd))
                for (int t = 1; t <= 20; ++t)
                    c.run("INSERT INTO usage_ledger(day, task_key, target_kind, target_key, seconds, first_at, last_at, frozen) "
                          "VALUES (?, ?, 'task', ?, ?, 0, 0, 1)",
                          day, "task:" + std::to_string(t), "task:" + std::to_string(t), 600.0 * t);
        });
        // The program checkpoints its log as it runs: reads come from the
        // database file, not from a log of the whole generated year.
        db->outsideTransaction([](Connection& c) { c.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
    }
    ~YearStore() {
        db.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
};

YearStore& store() {
    static YearStore s;
    return s;
}

}  // namespace

// One search per iteration, reported with its median and 95th percentile:
// the chat waits on the slow ones.
static void searchContextTimes(benchmark::State& state, const std::string& query, double from) {
    ContextSearch search(*store().db, std::nullopt, {}, true);
    std::vector<double> ms;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(search.search(query, from, kYearEnd));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}

// search_context with a three-character Korean word over the whole year.
static void BM_SearchContextTrigram(benchmark::State& state) { searchContextTimes(state, "보고서", 0); }
BENCHMARK(BM_SearchContextTrigram)->Unit(benchmark::kMillisecond)->Iterations(100);

// A two-character query cannot use trigrams as words: over 30 days.
static void BM_SearchContextShortQuery30Days(benchmark::State& state) {
    searchContextTimes(state, "일정", kYearEnd - 30 * 86400);
}
BENCHMARK(BM_SearchContextShortQuery30Days)->Unit(benchmark::kMillisecond)->Iterations(100);

// A two-character word that no record holds: every record of the 30 days is read.
static void BM_SearchContextShortRareQuery30Days(benchmark::State& state) {
    searchContextTimes(state, "휴가", kYearEnd - 30 * 86400);
}
BENCHMARK(BM_SearchContextShortRareQuery30Days)->Unit(benchmark::kMillisecond)->Iterations(50);

// A one-character word that no record holds: the indexes look it up alone.
static void BM_SearchContextOneCharacterRareQuery30Days(benchmark::State& state) {
    searchContextTimes(state, "휴", kYearEnd - 30 * 86400);
}
BENCHMARK(BM_SearchContextOneCharacterRareQuery30Days)->Unit(benchmark::kMillisecond)->Iterations(20);

// Words no record holds, of one, two and three characters (Korean and
// Latin), looked up over the whole year: every section of record search
// answers from its indexes. Beside it the floor, measured in the same run on
// the same store: the same words as plain full-text queries of the same
// indexes, every row they name read. With the argument 1 the graph nodes,
// coding assistant messages, digests and recordings are read through their
// tables, as while their indexes are still being filled (and as before they
// had any).
static void BM_SearchShortWordsOverTheYear(benchmark::State& state) {
    const char* tableSections[] = {"nodes_bigrams", "chat_messages_bigrams", "digests_bigrams", "recordings_bigrams"};
    if (state.range(0) == 1)
        store().db->write([&](Connection& c) {
            for (const char* index : tableSections)
                c.run("INSERT INTO short_word_fill(name, done, boundary) VALUES (?, 0, 1e15)", index);
        });
    ContextSearch search(*store().db, std::nullopt, {}, true);
    const std::vector<std::string> words = {"휴", "휴가", "휴가철", "qz", "q", "qzx"};
    const char* trigramIndexes[] = {"text_snapshots_chat_fts", "observation_places_fts", "screen_cards_fts",
                                    "nodes_chat_fts",          "digests_fts",            "chat_messages_chat_fts",
                                    "recordings_fts",          "app_messages_fts",       "app_conversation_titles_fts"};
    const auto plainQueries = [&](const std::string& word) {
        store().db->read([&](Connection& c) {
            const auto covering = BigramTokenizer::coveringQuery(word);
            const bool pairs = Text::graphemeCount(word) < 3;
            std::vector<std::string> indexes;
            if (pairs)
                for (const char* index : Migrations::shortWordIndexes) indexes.emplace_back(index);
            else
                indexes.assign(std::begin(trigramIndexes), std::end(trigramIndexes));
            for (const auto& index : indexes) {
                auto q = c.prepare("SELECT rowid FROM " + index + " WHERE " + index + " MATCH ?");
                q.bind(1, pairs ? *covering : "\"" + word + "\"");
                while (q.step()) benchmark::DoNotOptimize(q.int64(0));
            }
        });
    };
    std::vector<double> ms, floor;
    std::size_t i = 0;
    for (auto _ : state) {
        const auto& word = words[i++ % words.size()];
        auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(search.search(word, 0, kYearEnd));
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        state.PauseTiming();
        t0 = std::chrono::steady_clock::now();
        plainQueries(word);
        floor.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        state.ResumeTiming();
    }
    const auto p95 = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, v.size() * 95 / 100)];
    };
    const auto p50 = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    state.counters["p50_ms"] = p50(ms);
    state.counters["p95_ms"] = p95(ms);
    state.counters["fts5_floor_p50_ms"] = p50(floor);
    state.counters["fts5_floor_p95_ms"] = p95(floor);
    if (state.range(0) == 1)
        store().db->write([&](Connection& c) {
            for (const char* index : tableSections) c.run("DELETE FROM short_word_fill WHERE name = ?", index);
        });
}
BENCHMARK(BM_SearchShortWordsOverTheYear)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(60);

// Opening the year's store when the step that makes the short-word indexes
// has not run yet (the step itself, before the tray can show: "open_s"),
// then filling them as the program does after start-up, a slice per write
// transaction ("fill_s"; how long a slice held it: "slice_max_ms",
// "slice_p50_ms", and how many held it past 30 ms), and the
// file's size without and with the indexes (after a checkpoint and a rewrite
// of the copy).
static void BM_ShortWordIndexStepOnTheYear(benchmark::State& state) {
    const auto copy = (store().folder / "pending.sqlite").string();
    const auto megabytes = [](const std::string& file) {
        return static_cast<double>(fs::file_size(file)) / (1024.0 * 1024.0);
    };
    const char* stepIndexes[] = {"text_snapshots_bigrams", "observations_place_bigrams", "screen_cards_bigrams",
                                 "app_messages_bigrams"};
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(copy);
        store().db->outsideTransaction([&](Connection& c) { c.run("VACUUM INTO ?", copy); });
        {
            Connection c(copy, Connection::Mode::readWrite);
            for (const char* index : stepIndexes) {
                for (const char* trigger : {"_ai", "_ad", "_au"})
                    c.exec(std::string("DROP TRIGGER ") + index + trigger);
                c.exec(std::string("DROP TABLE ") + index);
            }
            c.exec("DROP TABLE app_messages_bigram_rows; DELETE FROM tl_migrations WHERE identifier = "
                   "'v27-short-word-indexes'; VACUUM");
        }
        state.counters["mb_without"] = megabytes(copy);
        state.ResumeTiming();
        {
            auto t0 = std::chrono::steady_clock::now();
            TLDatabase db(copy);
            state.counters["open_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            t0 = std::chrono::steady_clock::now();
            const auto holds = bench_fill::fillHolds(db);
            state.counters["fill_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            state.counters["slice_max_ms"] = holds.back();
            state.counters["slice_p50_ms"] = holds[holds.size() / 2];
            state.counters["slices_over_30ms"] =
                static_cast<double>(holds.end() - std::upper_bound(holds.begin(), holds.end(), 30.0));
            state.PauseTiming();
            db.outsideTransaction([](Connection& c) { c.exec("PRAGMA wal_checkpoint(TRUNCATE); VACUUM"); });
        }
        state.counters["mb_with"] = megabytes(copy);
        state.ResumeTiming();
    }
    fs::remove(copy);
}
BENCHMARK(BM_ShortWordIndexStepOnTheYear)->Unit(benchmark::kSecond)->Iterations(1);

static void BM_ConversationSearch(benchmark::State& state) {
    ChatStore chats(*store().db);
    for (auto _ : state) benchmark::DoNotOptimize(chats.searchConversations("보고서", 30));
}
BENCHMARK(BM_ConversationSearch)->Unit(benchmark::kMillisecond);

// Deleting one conversation of two turns from the year's chats, its words
// merged out of the message and title search indexes with it.
static void BM_DeleteConversationOnTheYear(benchmark::State& state) {
    ChatStore chats(*store().db);
    for (auto _ : state) {
        state.PauseTiming();
        ChatConversation conversation;
        conversation.title = "지울 대화";
        for (int turn = 0; turn < 2; ++turn) {
            ConversationMessage question(conversation.id, "user", "보고서 일정 질문 " + std::to_string(turn), "complete");
            ConversationMessage answer(conversation.id, "assistant", "회의록 예산안 답변", "complete");
            chats.startTurn(conversation, question, answer);
        }
        state.ResumeTiming();
        chats.deleteConversation(conversation.id);
    }
}
BENCHMARK(BM_DeleteConversationOnTheYear)->Unit(benchmark::kMillisecond)->Iterations(5);

// Deleting one judged recording from the year's store: its node goes from
// the year's graph, and its words are merged out of the recordings' and the
// graph's search indexes with it.
static void BM_DeleteRecordingOnTheYear(benchmark::State& state) {
    RecordingStore recordings(*store().db);
    for (auto _ : state) {
        state.PauseTiming();
        Recording r;
        r.startedAt = kYearEnd - 3600;
        r.endedAt = kYearEnd - 1800;
        r.title = "예산안 검토 회의";
        r.transcript = "보고서 일정 회의록 예산안 디자인 배포판 고객사 계약금";
        r.status = Recording::Status::ready;
        r.readyAt = kYearEnd - 1700;
        const auto id = *recordings.insert(r).id;
        store().db->write([&](Connection& c) {
            GraphTx(c).upsertNode("Resource", "recording:" + std::to_string(id), std::nullopt, *r.title, {}, kYearEnd);
        });
        state.ResumeTiming();
        recordings.remove(id);
    }
}
BENCHMARK(BM_DeleteRecordingOnTheYear)->Unit(benchmark::kMillisecond)->Iterations(5);

static void BM_SummarizePeriod7Days(benchmark::State& state) {
    ContextSearch search(*store().db, std::nullopt, {}, true);
    const auto calendar = PeriodCalendar::current();
    for (auto _ : state) benchmark::DoNotOptimize(search.summarize(kYearEnd - 7 * 86400, kYearEnd, std::nullopt, calendar));
}
BENCHMARK(BM_SummarizePeriod7Days)->Unit(benchmark::kMillisecond);

// A 300-page text PDF, each page a paragraph of text.
static void BM_ExtractPDF300Pages(benchmark::State& state) {
    const auto file = fs::temp_directory_path() / ("ombrik-bench-" + std::to_string(::getpid()) + ".pdf");
    {
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
        std::string kids;
        for (int i = 0; i < 300; ++i) {
            std::string stream = "BT /F1 10 Tf 50 750 Td 12 TL";
            for (int line = 0; line < 50; ++line)
                stream += " (Page " + std::to_string(i + 1) + " line " + std::to_string(line) +
                          " quarterly report budget review deploy metrics) '";
            stream += " ET";
            const auto id = objects.size() + 1;
            kids += std::to_string(id) + " 0 R ";
            objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                              "/Contents " + std::to_string(id + 1) + " 0 R >>");
            objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
        }
        objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count 300 >>";
        std::string out = "%PDF-1.4\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const auto xref = out.size();
        out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (auto o : offsets) {
            char line[32];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
            out += line;
        }
        out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
               std::to_string(xref) + "\n%%EOF\n";
        std::ofstream(file, std::ios::binary) << out;
    }
    for (auto _ : state) benchmark::DoNotOptimize(FileTextExtractor::read(file));
    fs::remove(file);
}
BENCHMARK(BM_ExtractPDF300Pages)->Unit(benchmark::kMillisecond)->Iterations(3);

// Office archives built to expand: 200,000 cells that all show one 1 MB
// shared string, and 20,000 slides that are one compressed stream of 8 MB.
// Both end at a cap (of characters, of inflated bytes) within a second.
static void BM_ExtractExpandingOfficeFiles(benchmark::State& state) {
    const auto folder = fs::temp_directory_path() / ("ombrik-bench-office-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::string sheet = "<worksheet><sheetData><row>";
    for (int i = 0; i < 200'000; ++i) sheet += "<c t=\"s\"><v>0</v></c>";
    sheet += "</row></sheetData></worksheet>";
    testing::writeZip(folder / "cells.xlsx",
                      {{"xl/sharedStrings.xml", "<sst><si><t>" + std::string(1'000'000, 'x') + "</t></si></sst>"},
                       {"xl/worksheets/sheet1.xml", sheet}});
    std::vector<std::string> names;
    for (int i = 1; i <= 20'000; ++i) names.push_back("ppt/slides/slide" + std::to_string(i) + ".xml");
    testing::writeSharedStreamZip(folder / "deck.pptx",
                                  "<p:sld xmlns:a=\"a\">" + std::string(7'900'000, ' ') + "<a:t>x</a:t></p:sld>", names);
    const auto file = folder / (state.range(0) == 0 ? "cells.xlsx" : "deck.pptx");
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(FileTextExtractor::read(file));
        } catch (const std::exception&) {
        }
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_ExtractExpandingOfficeFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
