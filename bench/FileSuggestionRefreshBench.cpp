// What the app state's five-second refresh reads of the filing suggestions:
// the waiting ones (each checked on disk), the decided count and one history
// page, here the last page of years of decisions.
#include "TessaloomCore/Files/FileSuggestionStore.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

using namespace tessaloom;
namespace fs = std::filesystem;

namespace {

struct Scratch {
    fs::path dir;
    Scratch() {
        std::string tmpl = (fs::temp_directory_path() / "ombrik-bench-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data());
    }
    ~Scratch() { fs::remove_all(dir); }
};

void BM_FileSuggestionRefreshReads(benchmark::State& state) {
    const int decided = static_cast<int>(state.range(0));
    constexpr int kWaiting = 30;
    Scratch scratch;
    TLDatabase db((scratch.dir / "bench.sqlite").string());
    db.write([&](Connection& c) {
        for (int i = 0; i < decided + kWaiting; ++i)
            c.run("INSERT INTO file_suggestions(ts, path, file_name, suggested_folder, confidence, source, status, "
                  "decided_at) VALUES (?, ?, 'report.pdf', '/home/u/Documents', 0.8, 'llm', ?, ?)",
                  1.7e9 + i * 60.0, "/home/u/Downloads/f" + std::to_string(i) + ".pdf",
                  i < decided ? (i % 3 ? "moved" : "ignored") : "pending",
                  i < decided ? std::optional<double>(1.7e9 + i * 60.0 + 30) : std::nullopt);
    });
    const FileSuggestionStore store(db);
    for (auto _ : state) {
        // Every waiting file is still there: nothing is closed.
        benchmark::DoNotOptimize(store.closeGone(2e9, [](const std::string&) { return true; }));
        auto pending = store.pending();
        const auto total = store.decidedCount();
        const int lastPage = static_cast<int>(std::max<std::int64_t>(0, (total - 1) / 20));
        auto page = store.decided(20, lastPage * 20);
        benchmark::DoNotOptimize(pending);
        benchmark::DoNotOptimize(page);
    }
}
BENCHMARK(BM_FileSuggestionRefreshReads)->Arg(1'000)->Arg(20'000)->Unit(benchmark::kMillisecond);

}  // namespace
