// The library screens over a library of 10,000 items (4,000 uploads, 3,000
// generated results, 3,000 saved answers, each with its stored file) and
// 500 recordings. Measured: the page from nothing to its first painted
// frame at the home and at each list, one frame of scrolling a list by a
// screen, and what asking for the thumbnails of a screenful of rows costs
// the GUI thread while none is made yet.
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/Views/Library/LibraryKindViews.hpp"
#include "TessaloomApp/Views/Library/LibraryThumbnails.hpp"
#include "TessaloomApp/Views/Library/LibraryView.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QCoreApplication>
#include <QScrollBar>
#include "FrameWatch.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <unistd.h>

using namespace tessaloom;

namespace {

struct Library {
    std::filesystem::path folder;
    TLDatabase* db = nullptr;
    std::unique_ptr<AppState> state;
    std::unique_ptr<LibraryState> library;

    Library() {
        std::string pattern = (std::filesystem::temp_directory_path() / "ombrik-library-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        auto database = std::make_unique<TLDatabase>((folder / "tessaloom.sqlite").string());
        db = database.get();
        const double now = 1'790'000'000;
        const std::pair<const char*, int> kinds[] = {{"upload", 4000}, {"generated", 3000}, {"note", 3000}};
        const auto directory = db->libraryDirectory();
        db->write([&](Connection& c) {
            auto insert = c.prepare("INSERT INTO app_library (id, created_at, payload, text) VALUES (?, ?, ?, '')");
            int n = 0;
            for (const auto& [kind, count] : kinds)
                for (int i = 0; i < count; ++i, ++n) {
                    const std::string k = kind;
                    const std::string file = k == "note" ? "note.md" : fmt::format("자료 {}.{}", i, k == "upload" ? "pdf" : "html");
                    ChatLibraryItem item(fmt::format("{} {}", k == "note" ? "저장한 답변" : "자료", i), file, k);
                    item.createdAt = now - n * 3600.0;
                    insert.bind(1, item.id).bind(2, item.createdAt).bind(3, item.toJSON()).step();
                    insert.reset();
                    std::filesystem::create_directories(directory / item.id);
                    std::ofstream(directory / item.id / file) << "# " << item.title << "\n본문";
                }
        });
        RecordingStore recordings(*db);
        for (int i = 0; i < 500; ++i) {
            Recording r;
            r.startedAt = now - i * 7200.0;
            r.endedAt = r.startedAt + 60;
            r.duration = 60;
            r.status = Recording::Status::ready;
            r.transcript = "내용";
            recordings.insert(r);
        }
        state = std::make_unique<AppState>(AppState::Preview{}, std::move(database), [](AppState&) {});
        state->recording().refreshRecordings();
        library = std::make_unique<LibraryState>(*db);
    }
    ~Library() {
        library.reset();
        state.reset();
        std::filesystem::remove_all(folder);
    }
    static Library& shared() {
        static Library library;
        return library;
    }
};

const char* const kKinds[] = {"home", "", "upload", "generated", "note", "recording"};

// From nothing to the page's first painted frame at one kind.
void BM_LibraryFirstPaint(benchmark::State& s) {
    auto& lib = Library::shared();
    const QString kind = QString::fromLatin1(kKinds[s.range(0)]);
    s.SetLabel(kind.isEmpty() ? "all" : kind.toStdString());
    for (auto _ : s) {
        LibraryView page(*lib.library, *lib.state, kind);
        page.resize(1180, 716);
        page.show();
        benchmark::DoNotOptimize(page.grab());
    }
}
BENCHMARK(BM_LibraryFirstPaint)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// One frame of a list scrolled by a screen.
void BM_LibraryScrollFrame(benchmark::State& s) {
    auto& lib = Library::shared();
    const QString kind = QString::fromLatin1(kKinds[s.range(0)]);
    s.SetLabel(kind.isEmpty() ? "all" : kind.toStdString());
    LibraryView page(*lib.library, *lib.state, kind);
    page.resize(1180, 716);
    page.show();
    page.grab();
    auto& rows = page.kindView()->rows();
    auto* bar = rows.verticalScrollBar();
    int step = 0;
    for (auto _ : s) {
        bar->setValue((++step * rows.viewport()->height()) % std::max(1, bar->maximum()));
        benchmark::DoNotOptimize(rows.viewport()->grab());
    }
}
BENCHMARK(BM_LibraryScrollFrame)->DenseRange(1, 5)->Unit(benchmark::kMillisecond);

// Four seconds of scrolling a list 60 points a frame through the event
// loop: the longest frame the program's frame monitor saw.
void BM_LibraryScrollPresentedFrames(benchmark::State& s) {
    auto& lib = Library::shared();
    const QString kind = QString::fromLatin1(kKinds[s.range(0)]);
    s.SetLabel(kind.isEmpty() ? "all" : kind.toStdString());
    LibraryView page(*lib.library, *lib.state, kind);
    page.resize(1180, 716);
    page.show();
    QCoreApplication::processEvents();
    auto& rows = page.kindView()->rows();
    auto* bar = rows.verticalScrollBar();
    double longest = 0;
    for (auto _ : s) {
        bar->setValue(0);
        const double ms = bench_frames::longestFrameWhile(page, 240, [&](int i) { bar->setValue(i * 60 % std::max(1, bar->maximum())); });
        longest = std::max(longest, ms);
        s.SetIterationTime(ms / 1e3);
    }
    s.counters["longest_presented_frame_ms"] = longest;
}
BENCHMARK(BM_LibraryScrollPresentedFrames)->DenseRange(1, 5)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

// Asking for 40 thumbnails that are not made yet: the GUI thread only
// queues them.
void BM_LibraryThumbnailRequests(benchmark::State& s) {
    auto& lib = Library::shared();
    std::vector<std::filesystem::path> files;
    for (const auto& item : lib.library->items())
        if (item.kind == "upload") files.push_back(lib.library->store().url(item));
    std::string pattern = (std::filesystem::temp_directory_path() / "ombrik-thumbs-XXXXXX").string();
    const std::filesystem::path cache = ::mkdtemp(pattern.data());
    std::size_t next = 0;
    for (auto _ : s) {
        LibraryThumbnails thumbnails(cache);
        for (int i = 0; i < 40; ++i, ++next)
            benchmark::DoNotOptimize(thumbnails.image(lib.library->store().directory(), files[next % files.size()], {52, 56}));
        s.PauseTiming();
        thumbnails.waitForDone();
        s.ResumeTiming();
    }
    std::filesystem::remove_all(cache);
}
BENCHMARK(BM_LibraryThumbnailRequests)->Unit(benchmark::kMicrosecond);

}  // namespace
