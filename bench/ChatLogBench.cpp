#include "TessaloomCollectors/ChatLogWatcher.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace tessaloom;
namespace fs = std::filesystem;

namespace {

class BenchDir {
public:
    BenchDir() {
        char tmpl[] = "/tmp/tessaloom-bench-XXXXXX";
        path_ = ::mkdtemp(tmpl);
    }
    ~BenchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string isoTime(double seconds) {
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&whole, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buffer;
}

// A stretch of a Claude Code session as it is written: one prompt, then the
// assistant's replies and tool results, which are most of the bytes.
std::string sessionStretch(double ts, int n, std::size_t bytes) {
    std::string out = fmt::format(
        R"({{"type":"user","sessionId":"s-{}","timestamp":"{}","cwd":"/home/u/app","message":{{"role":"user","content":"prompt {} about the failing migration test"}}}})"
        "\n",
        n % 7, isoTime(ts), n);
    int part = 0;
    while (out.size() < bytes) {
        const std::size_t body = std::min<std::size_t>(bytes - out.size(), part % 3 == 2 ? 6000 : 1500);
        if (part % 3 == 2)
            out += fmt::format(
                R"({{"type":"user","sessionId":"s-{}","timestamp":"{}","message":{{"role":"user","content":[{{"type":"tool_result","content":"{}"}}]}}}})"
                "\n",
                n % 7, isoTime(ts + part), std::string(body, 'o'));
        else
            out += fmt::format(
                R"({{"type":"assistant","sessionId":"s-{}","timestamp":"{}","message":{{"role":"assistant","content":[{{"type":"text","text":"{}"}}]}}}})"
                "\n",
                n % 7, isoTime(ts + part), std::string(body, 'a'));
        ++part;
    }
    return out;
}

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::stol(line.substr(std::string_view(field).size()));
    return -1;
}

}  // namespace

// The steady state: 50 session logs already read, 2 KB appended to each
// (100 KB in all) since the last scan.
static void BM_ChatLogIncrementalScan50Files(benchmark::State& state) {
    AppLog::setTesting(true);
    BenchDir dir;
    TLDatabase db((dir.path() / "bench.sqlite").string());
    EventStore store(db);
    const fs::path projects = dir.path() / "home/.claude/projects";
    std::vector<fs::path> logs;
    const double now = systemNow();
    for (int i = 0; i < 50; ++i) {
        logs.push_back(projects / fmt::format("-home-u-project{}", i % 10) / fmt::format("session-{}.jsonl", i));
        fs::create_directories(logs.back().parent_path());
        std::ofstream(logs.back()) << sessionStretch(now - 3600, i, 200'000);
    }
    ChatLogWatcher watcher(store, (dir.path() / "home").string());
    watcher.scanAll();

    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        for (std::size_t i = 0; i < logs.size(); ++i)
            std::ofstream(logs[i], std::ios::app) << sessionStretch(now - 3000 + round, round * 100 + static_cast<int>(i), 2048);
        state.ResumeTiming();
        watcher.scanAll();
    }
    state.counters["new_kb"] = 100;
}
BENCHMARK(BM_ChatLogIncrementalScan50Files)->Unit(benchmark::kMillisecond);

// The first read of a 200 MB session log: the memory it takes on top of
// what the process held before, reported as peak_extra_mb.
static void BM_ChatLogFirstRead200MB(benchmark::State& state) {
    AppLog::setTesting(true);
    BenchDir dir;
    const fs::path log = dir.path() / "home/.claude/projects/-home-u-app/long.jsonl";
    fs::create_directories(log.parent_path());
    const double now = systemNow();
    {
        std::ofstream out(log);
        std::size_t written = 0;
        for (int n = 0; written < 200u * 1024 * 1024; ++n) {
            const auto stretch = sessionStretch(now - 80000 + n, n, 40'000);
            out << stretch;
            written += stretch.size();
        }
    }

    double peakExtra = 0;
    int prompts = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dbFile = dir.path() / fmt::format("db-{}/bench.sqlite", prompts);
        auto db = std::make_unique<TLDatabase>(dbFile.string());
        EventStore store(*db);
        ChatLogWatcher watcher(store, (dir.path() / "home").string());
        std::ofstream("/proc/self/clear_refs") << "5";  // restart the peak at the present size
        const long before = statusKilobytes("VmRSS:");
        state.ResumeTiming();

        watcher.scanAll();

        state.PauseTiming();
        peakExtra = static_cast<double>(statusKilobytes("VmHWM:") - before) / 1024.0;
        prompts = static_cast<int>(store.chatMessages(0, 1e12).size());
        state.ResumeTiming();
    }
    state.counters["peak_extra_mb"] = peakExtra;
    state.counters["prompts"] = prompts;
    state.counters["log_mb"] = static_cast<double>(fs::file_size(log)) / (1024.0 * 1024.0);
}
BENCHMARK(BM_ChatLogFirstRead200MB)->Unit(benchmark::kMillisecond)->Iterations(1);
