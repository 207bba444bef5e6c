#include "TessaloomCore/Memory/EventCompressor.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

using namespace tessaloom;

namespace {

// A busy half hour: 3,000 samples across a dozen contexts that change 150
// times, with 100 short idle spans; it compresses to 150 rows.
struct Window {
    std::vector<Observation> observations;
    std::vector<IdleSpan> idle;
    std::map<std::int64_t, std::string> texts;
    std::vector<ChatMessage> chats;
};

Window makeWindow() {
    Window w;
    const char* urls[] = {"https://github.com/org/repo/pull/12", "https://arxiv.org/abs/2401.00001",
                          "https://docs.python.org/3/library/json.html", "http://localhost:5173/#/settings",
                          "https://www.youtube.com/watch?v=abc&t=10"};
    double ts = 0;
    for (int i = 0; i < 3000; ++i) {
        Observation o;
        o.id = i + 1;
        // Each context opens with a sample that holds for three seconds,
        // then quick ones; a short idle span falls among the quick ones of
        // two contexts out of three.
        o.ts = ts;
        ts += i % 20 == 0 ? 3.0 : 0.45;
        if (i % 20 == 5 && w.idle.size() < 100) w.idle.push_back({std::nullopt, o.ts, o.ts + 1.0});
        o.trigger = "periodic";
        const int context = (i / 20) % 12;
        if (context < 5) {
            o.appBundle = "org.mozilla.firefox";
            o.appName = "Firefox";
            o.url = urls[context];
            o.windowTitle = "Page " + std::to_string(context) + " — Mozilla Firefox";
        } else {
            o.appBundle = "code";
            o.appName = "Code";
            o.windowTitle = "file" + std::to_string(context) + ".cpp - project - Visual Studio Code";
        }
        o.textId = context + 1;
        w.observations.push_back(o);
    }
    for (int i = 1; i <= 12; ++i) w.texts[i] = std::string(2000, 'x') + " text of window " + std::to_string(i);
    for (int i = 0; i < 20; ++i) {
        ChatMessage m;
        m.id = i + 1;
        m.ts = i * 90.0;
        m.tool = "claude-code";
        m.sessionId = "s" + std::to_string(i % 3);
        m.cwd = "/home/u/project";
        m.text = "please refactor the parser and keep the tests green";
        w.chats.push_back(m);
    }
    return w;
}

}  // namespace

static void BM_CompressAndMerge3000Observations(benchmark::State& state) {
    const Window w = makeWindow();
    const RuleClassifier::FileExists none = [](const std::string&) { return false; };
    std::size_t rows = 0;
    for (auto _ : state) {
        auto r = EventCompressor::compress(w.observations, w.idle, w.texts, w.observations.back().ts + 3, "/home/u",
                                           none, 150, 90, 300, 24);
        r = EventCompressor::merge(std::move(r), w.chats, {}, "/home/u", none, 300);
        rows = r.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_CompressAndMerge3000Observations)->Unit(benchmark::kMillisecond);

// The collectors' writes while the screens read: insert one observation and
// upsert its text, with another connection reading the queue all the time.
static void BM_InsertWhileReading(benchmark::State& state) {
    char tmpl[] = "/tmp/tessaloom-bench-XXXXXX";
    const std::filesystem::path dir = ::mkdtemp(tmpl);
    {
        TLDatabase db((dir / "bench.sqlite").string());
        EventStore store(db);
        std::atomic<bool> stop{false};
        std::thread reader([&] {
            while (!stop) benchmark::DoNotOptimize(store.unprocessed(150));
        });
        std::vector<double> inserts;
        std::vector<double> upserts;
        int i = 0;
        const auto since = [](auto t0) {
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        };
        for (auto _ : state) {
            Observation o;
            o.ts = ++i;
            o.trigger = "periodic";
            o.appBundle = "org.mozilla.firefox";
            o.appName = "Firefox";
            o.windowTitle = "Page";
            auto t0 = std::chrono::steady_clock::now();
            store.insert(o);
            inserts.push_back(since(t0));
            t0 = std::chrono::steady_clock::now();
            store.upsertText("window text " + std::to_string(i), "ax", i);
            upserts.push_back(since(t0));
        }
        stop = true;
        reader.join();
        const auto p = [](std::vector<double>& v, double q) {
            std::sort(v.begin(), v.end());
            return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * q))];
        };
        state.counters["insert_p50_ms"] = p(inserts, 0.5);
        state.counters["insert_p99_ms"] = p(inserts, 0.99);
        state.counters["upsert_p50_ms"] = p(upserts, 0.5);
        state.counters["upsert_p99_ms"] = p(upserts, 0.99);
    }
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_InsertWhileReading)->Unit(benchmark::kMillisecond)->Iterations(2000);
