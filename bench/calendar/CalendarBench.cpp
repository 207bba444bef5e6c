// The calendar service over a real Evolution Data Server on a private bus:
// a month of 1,000 events in five calendars. The web calendar asks for a
// range on every view change; a refresh runs on the GUI thread after every
// batch and every change of the store.
#include "calendar/CalendarTestSupport.hpp"

#include <QApplication>
#include <benchmark/benchmark.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

struct Month {
    Month() {
        const double first = seoul("2026-12-01T00:00");
        for (int c = 0; c < 5; ++c) {
            const auto cal = f.store.addCalendar("벤치 캘린더 " + std::to_string(c));
            for (int i = 0; i < 200; ++i) {
                const double at = first + (i % 31) * 86400 + (8 + i % 10) * 3600 + c * 600;
                f.store.addEvent(cal, vevent("bench-" + std::to_string(c) + "-" + std::to_string(i),
                                             "SUMMARY:회의 " + std::to_string(i) + "\r\n",
                                             "DTSTART:" + icalUTC(at) + "\r\nDTEND:" + icalUTC(at + 1800) + "\r\n"));
            }
        }
        for (int i = 0; i < 50; ++i)
            f.suggest("벤치 제안 " + std::to_string(i), seoul("2026-12-16T09:00") + i * 43200);
        f.make().attach(&f.db.get());
    }
    CalendarFixture f;
};

Month& month() {
    static Month m;
    return m;
}

void BM_MonthFeedOfFiveCalendars(benchmark::State& state) {
    auto& s = *month().f.service;
    const double from = seoul("2026-11-30T00:00"), to = seoul("2027-01-11T00:00");
    std::size_t records = 0;
    for (auto _ : state) {
        s.feed(from, to, [&](std::vector<JSONValue> r) { records = r.size(); });
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(BM_MonthFeedOfFiveCalendars)->Unit(benchmark::kMillisecond)->Iterations(10);

// The first feed after the store changed reads every calendar again.
void BM_MonthFeedAfterAChange(benchmark::State& state) {
    auto& m = month();
    auto& s = *m.f.service;
    const auto cal = m.f.store.calendarsTitled("벤치 캘린더 0").front();
    const double from = seoul("2026-11-30T00:00"), to = seoul("2027-01-11T00:00");
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto before = s.changes();
        m.f.store.addEvent(cal, vevent("changed-" + std::to_string(n++), "SUMMARY:추가\r\n",
                                       "DTSTART:" + icalUTC(seoul("2026-12-31T10:00")) + "\r\n"));
        waitFor([&] { return s.changes() > before; });
        state.ResumeTiming();
        s.feed(from, to, [](std::vector<JSONValue> r) { benchmark::DoNotOptimize(r.size()); });
    }
}
BENCHMARK(BM_MonthFeedAfterAChange)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_RefreshWithFiftyPending(benchmark::State& state) {
    auto& s = *month().f.service;
    for (auto _ : state) s.refresh();
    state.counters["pending"] = static_cast<double>(s.suggestions().size());
}
BENCHMARK(BM_RefreshWithFiftyPending)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    CalendarTestDesktop::get();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
