#include "TessaloomApp/State/CalendarState.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomApp/State/CalendarState.hpp"
#include "TessaloomApp/Views/Calendar/CalendarView.hpp"
#include "TessaloomCore/Demo/DemoGraph.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/EventSuggestionStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/DateText.hpp"

namespace tessaloom::SnapshotCatalog {
namespace {

// Two pending event suggestions, tomorrow afternoon and the day after in
// the morning, for the calendar page and its side panel.
std::unique_ptr<TLDatabase> suggestionScene() {
    std::unique_ptr<TLDatabase> db;
    try {
        db = TLDatabase::inMemory();
        const std::string zone = DateText::currentTimeZoneId();
        const double now = systemNow();
        db->write([&](Connection& c) {
            EventSuggestionStore::insert(c, "디자인 리뷰 회의", todayAt(14, 0) + 86400, todayAt(15, 0) + 86400, false,
                                         std::nullopt, "메일: 내일 오후 2시에 디자인 리뷰 회의가 있습니다.", now, zone);
            EventSuggestionStore::insert(c, "분기 보고서 제출", todayAt(10, 0) + 2 * 86400,
                                         todayAt(11, 0) + 2 * 86400, false, std::nullopt,
                                         "메신저: 모레 오전 10시까지 보고서를 올려 주세요.", now, zone);
        });
    } catch (const std::exception&) {
        // The page shows what was stored.
    }
    return db;
}

}  // namespace

Snapshot graphWindow(const QString& name, bool detailOpen, QSize size) {
    return {name, size, [detailOpen] {
                std::unique_ptr<TLDatabase> db;
                std::optional<std::int64_t> first;
                try {
                    db = TLDatabase::inMemory();
                    const auto written = DemoGraph::write(*db, systemNow());
                    if (!written.tasks.empty()) first = written.tasks.front();
                } catch (const std::exception&) {
                    // The tab shows what was stored.
                }
                auto state = previewState(std::move(db), [](AppState& s) {
                    s.phase = AppPhase::ready;
                    s.status = readyStatus();
                    s.selectedTab = MainTab::graph;
                });
                state->tasks().refreshTasksNow();
                if (detailOpen && first) {
                    state->tasks().selectedTaskId = first;
                    state->tasks().setTaskDetailOpen(true);
                }
                return hold(new MainWindow(*state), state);
            }};
}

// The screens drawn by web pages: the graph tab alone, and the calendar page
// with the suggestions waiting beside it.
std::vector<Snapshot> webPages() {
    return {
        graphWindow(QStringLiteral("GR-01"), false),
        {QStringLiteral("CAL-01"), kWindowSize,
         [] {
             auto state = previewState(suggestionScene(), [](AppState& s) { s.phase = AppPhase::ready; });
             state->calendar().attach(state->database());
             return hold(new CalendarView(state->calendar(), UserDefaults::standard()), state);
         }},
    };
}

}  // namespace tessaloom::SnapshotCatalog
