// The chat sidebar over a year's 10,000 conversations: every frame of
// scrolling the sidebar's whole list (wall time of a synchronous repaint,
// the worst frame in the counters) and rebuilding the list after a change;
// and the store's search behind the search panel over 2,000 conversations
// of ten answered messages each.
#include "TessaloomApp/Views/Chat/SidebarList.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include "FrameWatch.hpp"
#include "YearGraph.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <unistd.h>

using namespace tessaloom;

namespace {

// The sidebar lists a year's conversations; the search store keeps 2,000.
constexpr int kListed = bench_year::kConversations;
constexpr int kStored = 2000;
constexpr int kProjects = 12;
constexpr int kPinned = 40;
constexpr int kAnswers = 10;

std::string title(int i) {
    static const char* const words[] = {"주간 보고서 정리", "회의록 요약과 다음 할 일", "메일 초안",
                                        "출장 일정 확인", "분기 매출 분석 자료를 표로 정리해 달라는 요청"};
    return std::string(words[i % 5]) + " " + std::to_string(i);
}

SidebarContent content() {
    SidebarContent c;
    for (int p = 0; p < kProjects; ++p) c.projects.push_back({"P" + std::to_string(p), "프로젝트 " + std::to_string(p)});
    for (int i = 0; i < kListed; ++i) {
        ChatConversation conversation;
        conversation.id = "C" + std::to_string(i);
        conversation.title = title(i);
        conversation.updatedAt = 1'750'000'000.0 - i * 600;
        if (i % 5 == 0) conversation.projectID = "P" + std::to_string(i % kProjects);
        if (i < kPinned) conversation.pinnedAt = 1'750'000'000.0 - i;
        c.conversations.push_back(conversation);
        (conversation.pinnedAt ? c.pinned : c.recent).push_back(conversation);
    }
    c.currentID = "C100";
    c.busyID = "C3";
    return c;
}

// The GUI thread's own processor time: on a loaded machine the wall time of
// a frame also holds the time other processes had the core.
double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Store {
    std::filesystem::path folder;
    std::unique_ptr<TLDatabase> db;
    Store() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ombrik-sidebar-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        db = std::make_unique<TLDatabase>((folder / "tessaloom.sqlite").string());
        ChatStore chats(*db);
        const std::string body =
            "지난주 작업을 정리했습니다. 고객사 미팅 뒤 후속 조치를 나누고, 디자인 검토 일정과 배포 계획을 다시 "
            "맞췄어요. 다음 주에는 테스트 범위를 넓히고 문서를 보완할 예정입니다. ";
        for (int i = 0; i < kStored; ++i) {
            ChatConversation c;
            c.id = "C" + std::to_string(i);
            c.title = title(i);
            c.updatedAt = 1'750'000'000.0 - i * 600;
            chats.save(c);
            for (int m = 0; m < kAnswers; ++m) {
                ConversationMessage message(c.id, m % 2 ? "assistant" : "user",
                                            body + (m == 7 && i % 40 == 0 ? "분기 보고서 초안" : "") + std::to_string(m),
                                            "complete");
                message.createdAt = c.updatedAt - (kAnswers - m) * 30;
                chats.save(message);
            }
        }
    }
    ~Store() {
        db.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Store& store() {
    static Store s;
    return s;
}

}  // namespace

// Every frame of scrolling the whole sidebar list, 60 points a frame, with
// the pointer resting on a row so that its hover look is drawn too.
static void BM_ChatSidebarScrollWholeList(benchmark::State& bench) {
    SidebarListView view;
    view.rowModel()->setRows(SidebarRows::build(content(), {}));
    view.resize(241, 760);
    view.show();
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    // One pass first: the glyphs of the titles are rasterised once per run,
    // which belongs to the first paint, not to scrolling.
    for (int y = 0; y <= bar->maximum(); y += 60) {
        bar->setValue(y);
        view.viewport()->repaint();
    }
    double worst = 0, total = 0, worstCPU = 0;
    int frames = 0;
    std::vector<double> all;
    for (auto _ : bench) {
        bar->setValue(0);
        double elapsed = 0;
        for (int y = 0; y <= bar->maximum(); y += 60) {
            bar->setValue(y);
            view.rowDelegate()->hoverRow = view.indexAt(QPoint(40, 300)).row();
            QElapsedTimer t;
            const double cpu0 = threadMs();
            t.start();
            view.viewport()->repaint();
            const double ms = static_cast<double>(t.nsecsElapsed()) / 1e6;
            worstCPU = std::max(worstCPU, threadMs() - cpu0);
            worst = std::max(worst, ms);
            all.push_back(ms);
            elapsed += ms;
            total += ms;
            ++frames;
        }
        bench.SetIterationTime(elapsed / 1e3);
    }
    bench.counters["rows"] = view.rowModel()->rowCount();
    bench.counters["frames"] = frames;
    bench.counters["worst_frame_ms"] = worst;
    bench.counters["worst_frame_cpu_ms"] = worstCPU;
    bench.counters["mean_frame_ms"] = frames ? total / frames : 0;
    std::sort(all.begin(), all.end());
    if (!all.empty()) bench.counters["p99_frame_ms"] = all[std::min(all.size() - 1, all.size() * 99 / 100)];
}
BENCHMARK(BM_ChatSidebarScrollWholeList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Scrolling the whole list 60 points a frame through the event loop, as the
// wheel would: the longest frame the program's frame monitor saw.
static void BM_ChatSidebarScrollPresentedFrames(benchmark::State& bench) {
    SidebarListView view;
    view.rowModel()->setRows(SidebarRows::build(content(), {}));
    view.resize(241, 760);
    view.show();
    QApplication::processEvents();
    QScrollBar* bar = view.verticalScrollBar();
    const int steps = bar->maximum() / 60 + 1;
    double longest = 0;
    for (auto _ : bench) {
        bar->setValue(0);
        const double ms = bench_frames::longestFrameWhile(view, steps, [&](int i) {
            bar->setValue(i * 60);
            view.rowDelegate()->hoverRow = view.indexAt(QPoint(40, 300)).row();
        });
        longest = std::max(longest, ms);
        bench.SetIterationTime(ms / 1e3);
    }
    bench.counters["frames"] = steps;
    bench.counters["longest_presented_frame_ms"] = longest;
}
BENCHMARK(BM_ChatSidebarScrollPresentedFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// A change of the chat's lists (a pin, a new title): the lines are built
// again and handed to the list, which repaints in place when only marks
// changed.
static void BM_ChatSidebarRebuildAfterChange(benchmark::State& bench) {
    SidebarListView view;
    SidebarContent c = content();
    view.rowModel()->setRows(SidebarRows::build(c, {}));
    view.resize(241, 760);
    int n = 0;
    for (auto _ : bench) {
        c.currentID = "C" + std::to_string(++n % kListed);
        view.rowModel()->setRows(SidebarRows::build(c, {}));
    }
}
BENCHMARK(BM_ChatSidebarRebuildAfterChange)->Unit(benchmark::kMillisecond);

// The search panel's store query, with its median and 95th percentile: a
// word in some answers, and one found nowhere (every message is read).
static void conversationSearch(benchmark::State& bench, const std::string& query) {
    ChatStore chats(*store().db);
    std::vector<double> ms;
    std::size_t hits = 0;
    for (auto _ : bench) {
        const auto t0 = std::chrono::steady_clock::now();
        hits = chats.searchConversations(query, 30).size();
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    bench.counters["hits"] = static_cast<double>(hits);
    bench.counters["p50_ms"] = ms[ms.size() / 2];
    bench.counters["p95_ms"] = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
}
static void BM_ConversationSearch2000Found(benchmark::State& bench) { conversationSearch(bench, "분기 보고서"); }
BENCHMARK(BM_ConversationSearch2000Found)->Unit(benchmark::kMillisecond)->Iterations(40);
static void BM_ConversationSearch2000Nowhere(benchmark::State& bench) { conversationSearch(bench, "휴가 신청서"); }
BENCHMARK(BM_ConversationSearch2000Nowhere)->Unit(benchmark::kMillisecond)->Iterations(40);
