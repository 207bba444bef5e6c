#pragma once
// The generated graph of the size a year of use reaches: 5,000 tasks,
// 150,000 nodes and 1,500,000 edges in a real database file. Shared by the
// benchmarks of graph reads and of the tasks screen.
#include "TessaloomCore/Ontology/TBox.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>

namespace bench_year {

using namespace tessaloom;


constexpr int kTasks = 5000;
constexpr int kNodes = 150000;
constexpr int kEdges = 1500000;
constexpr int kSessions = 60000;
constexpr int kHotLinks = 10000;
// The conversations a year of use leaves in the chat's lists.
constexpr int kConversations = 10000;
constexpr double kBase = 1.7e9;
const char* const kHotResource = "https://docs.example.com/reference/hot-page";

struct Fixture {
    std::filesystem::path folder;
    std::unique_ptr<TLDatabase> db;
    double generateSeconds = 0;

    // TESSALOOM_GRAPH_BENCH_DB names a database file to keep between runs:
    // generated when missing, reused when present.
    Fixture() {
        if (const char* kept = std::getenv("TESSALOOM_GRAPH_BENCH_DB")) {
            const bool exists = std::filesystem::exists(kept);
            db = std::make_unique<TLDatabase>(kept);
            if (exists) return;
        } else {
            char pattern[] = "/tmp/ombrik-graph-bench-XXXXXX";
            folder = ::mkdtemp(pattern);
            db = std::make_unique<TLDatabase>((folder / "tessaloom.sqlite").string());
        }
        const auto start = std::chrono::steady_clock::now();
        db->write([&](Connection& c) { generate(c); });
        generateSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // A year's graph lives in the main file, not in a write-ahead log
        // holding one giant transaction.
        Connection(db->path().value(), Connection::Mode::readWrite).exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }

    ~Fixture() {
        db.reset();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }

    static void generate(Connection& c) {
        GraphTx tx(c);
        TBox::seed(tx, kBase);
        std::mt19937_64 random(42);
        const auto uniform = [&](int n) { return static_cast<int>(random() % static_cast<std::uint64_t>(n)); };

        auto insertNode = c.prepare(
            "INSERT INTO nodes(label, key, subtype, title, props, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
        const auto node = [&](const char* label, const std::string& key, std::optional<std::string> subtype,
                              const std::string& title, const std::string& props, double at) {
            insertNode.reset();
            insertNode.bindAll(label, key, subtype, title, props, at, at);
            insertNode.run();
            return c.lastInsertRowid();
        };
        auto insertEdge = c.prepare(
            "INSERT INTO edges(src, dst, type, props, weight, hits, first_at, last_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        std::int64_t edgeCount = c.scalarInt("SELECT COUNT(*) FROM edges").value_or(0);
        const auto edge = [&](std::int64_t src, std::int64_t dst, const char* type, double weight, double at,
                              const char* props = "{}") {
            insertEdge.reset();
            insertEdge.bindAll(src, dst, type, props, weight, std::int64_t{1}, at, at);
            insertEdge.run();
            ++edgeCount;
        };

        std::vector<std::int64_t> taskTypes, resourceTypes;
        for (const auto& t : TBox::leafTaskTypes()) taskTypes.push_back(tx.node("TaskType", t)->id);
        for (const auto& r : TBox::resourceTypes()) resourceTypes.push_back(tx.node("ResourceType", r.name)->id);

        const auto ids = [&](int count, const char* label, auto&& keyOf, auto&& titleOf, auto&& propsOf) {
            std::vector<std::int64_t> out;
            out.reserve(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
                out.push_back(node(label, keyOf(i), std::nullopt, titleOf(i), propsOf(i), kBase + i));
            return out;
        };
        const auto none = [](int) { return std::string("{}"); };

        const auto themes = ids(50, "Theme", [](int i) { return fmt::format("분야 {}", i); },
                                [](int i) { return fmt::format("분야 {}", i); }, none);
        const auto projects = ids(300, "Project", [](int i) { return fmt::format("/home/user/work/project-{}", i); },
                                  [](int i) { return fmt::format("project-{}", i); }, none);
        const auto topics = ids(3000, "Topic", [](int i) { return fmt::format("주제 {}", i); },
                                [](int i) { return fmt::format("주제 {}", i); }, none);
        const auto apps = ids(120, "App", [](int i) { return fmt::format("org.example.app{}", i); },
                              [](int i) { return fmt::format("앱 {}", i); }, none);
        const auto problems = ids(1500, "Problem", [](int i) { return fmt::format("problem:{:08x}", i); },
                                  [](int i) { return fmt::format("빌드 오류 {}: undefined reference", i); },
                                  [](int i) { return fmt::format(R"({{"at":{},"kind":"error"}})", kBase + i * 60); });
        const auto tasks = ids(kTasks, "Task", [](int i) { return fmt::format("task:{:016x}", i * 2654435761u); },
                               [](int i) { return fmt::format("업무 {} — 논문 초안과 실험 정리", i); },
                               [&](int i) {
                                   return fmt::format(
                                       R"({{"active_seconds":{},"goal":"목표 {}","last_active":{},"project_seconds":{{"/home/user/work/project-{}":{}}},"status":"{}","summary":"업무 {}의 요약: 자료를 읽고 코드를 고쳤다"}})",
                                       600 + i % 7200, i, kBase + 86400.0 * 365 * i / kTasks, i % 300, 60 + i % 900,
                                       i % 10 == 0 ? "done" : "active", i);
                               });
        const auto laterItems = ids(1500, "LaterItem", [](int i) { return fmt::format("later:{}", i); },
                                    [](int i) { return fmt::format("나중에: 리뷰 답장 {}", i); },
                                    [](int i) { return fmt::format(R"({{"at":{},"done":{}}})", kBase + i, i % 2 ? "true" : "false"); });
        const int resourceCount = kNodes - 35 - 50 - 300 - 3000 - 120 - 1500 - kTasks - 1500 - kSessions;
        std::vector<std::int64_t> resources;
        resources.reserve(static_cast<std::size_t>(resourceCount));
        resources.push_back(node("Resource", kHotResource, "Documentation", "자주 보는 문서", R"({"last_seen":1700000000})", kBase));
        for (int i = 1; i < resourceCount; ++i)
            resources.push_back(node("Resource", fmt::format("https://site{}.example.com/articles/{}", i % 997, i),
                                     i % 3 ? "WebPage" : "Paper", fmt::format("자료 {} · 참고 문서 제목", i),
                                     fmt::format(R"({{"last_seen":{}}})", kBase + i), kBase + i));
        std::vector<std::int64_t> sessions;
        sessions.reserve(kSessions);
        for (int i = 0; i < kSessions; ++i) {
            const double start = kBase + 86400.0 * 365 * i / kSessions;
            sessions.push_back(node("Session", fmt::format("session:{:08x}", i), std::nullopt,
                                    fmt::format("세션 {}", i),
                                    fmt::format(R"({{"active_seconds":{},"end":{},"start":{},"summaries":["세션 {} 요약"],"summary":"세션 {} 요약","work_end":{}}})",
                                                300 + i % 1800, start + 1800, start, i, i, start + 1700),
                                    start));
        }

        for (int i = 0; i < kTasks; ++i) {
            edge(tasks[i], themes[i % themes.size()], "PART_OF", 0, kBase + i);
            edge(tasks[i], taskTypes[i % taskTypes.size()], "INSTANCE_OF", 0, kBase + i);
            for (int k = 0; k < 4; ++k) edge(tasks[i], topics[(i * 4 + k) % topics.size()], "ABOUT", 0, kBase + i + k);
        }
        for (std::size_t p = 0; p < projects.size(); ++p) edge(tasks[p], projects[p], "ON", 600, kBase);
        for (std::size_t i = 0; i < laterItems.size(); ++i) edge(laterItems[i], tasks[i * 3], "FOR", 0, kBase);
        for (std::size_t i = 0; i < problems.size(); ++i) edge(problems[i], resources[1 + i * 7], "RESOLVED_BY", 0, kBase);
        for (std::size_t i = 0; i < resources.size(); ++i) {
            edge(resources[i], resourceTypes[1 + i % 7], "INSTANCE_OF", 0, kBase);
            if (i % 10 < 3) edge(resources[i], projects[i % projects.size()], "BELONGS_TO", 0, kBase);
            if (i % 10 == 5) edge(resources[i], topics[i % topics.size()], "ABOUT", 0, kBase);
        }
        for (int i = 0; i < kSessions; ++i) {
            const double at = kBase + 86400.0 * 365 * i / kSessions;
            edge(sessions[i], tasks[static_cast<std::size_t>(i) * kTasks / kSessions], "PART_OF", 0, at);
            for (int k = 0; k < 3; ++k) edge(sessions[i], apps[(i * 3 + k) % apps.size()], "USED", 60 + uniform(600), at);
            if (i + 1 < kSessions) edge(sessions[i], sessions[i + 1], "SWITCHED_TO", 0, at, R"({"kind":"planned"})");
            if (i % 40 == 0) edge(sessions[i], problems[(i / 40) % problems.size()], "HIT", 0, at);
        }

        // The rest are TOUCHED edges; every sixth session also touched the hot resource.
        const std::int64_t touches = kEdges - edgeCount;
        const std::int64_t regular = touches - kHotLinks;
        const auto regularResources = static_cast<std::int64_t>(resources.size()) - 1;
        for (int i = 0; i < kSessions; ++i) {
            const double at = kBase + 86400.0 * 365 * i / kSessions;
            const std::int64_t count = regular / kSessions + (i < regular % kSessions ? 1 : 0);
            const std::int64_t first = uniform(static_cast<int>(regularResources));
            for (std::int64_t k = 0; k < count; ++k)
                edge(sessions[i], resources[1 + (first + k * 7919) % regularResources], "TOUCHED", 5 + uniform(900), at + k);
            if (i % 6 == 0 && i / 6 < kHotLinks) edge(sessions[i], resources[0], "TOUCHED", 5 + uniform(900), at);
        }
    }
};

// One task worked on in 3,000 sessions, each with three applications and two
// notes, added to the year's graph; its id.
inline std::int64_t addBusyTask(TLDatabase& db) {
    const double end = kBase + 86400.0 * 366;
    return db.write([&](Connection& c) {
        GraphTx tx(c);
        const auto task = tx.upsertNode("Task", "task:busy", std::nullopt, "아주 오래 한 업무",
                                        {{"active_seconds", 3000 * 1800}, {"last_active", end}}, end);
        for (int i = 0; i < 3000; ++i) {
            const double start = end - (3000 - i) * 3600.0;
            const auto s = tx.upsertNode("Session", fmt::format("session:busy:{}", i), std::nullopt,
                                         fmt::format("바쁜 세션 {}", i),
                                         {{"start", start},
                                          {"end", start + 1800},
                                          {"summaries", JSONValue::Array{fmt::format("요약 {}", i), "두 번째 줄"}}},
                                         start);
            tx.upsertEdge(s, task, "PART_OF", {}, 0, start, true);
            for (int k = 0; k < 3; ++k)
                tx.upsertEdge(s, tx.node("App", fmt::format("org.example.app{}", (i + k) % 120))->id, "USED", {}, 300,
                              start, true);
            for (int k = 0; k < 2; ++k)
                tx.upsertEdge(s,
                              tx.upsertNode("Resource", fmt::format("file:~/busy/{}.md", (i * 2 + k) % 400), "Note",
                                            fmt::format("노트 {}", (i * 2 + k) % 400), {}, start),
                              "TOUCHED", {}, 120, start, true);
        }
        return task;
    });
}

}  // namespace bench_year
