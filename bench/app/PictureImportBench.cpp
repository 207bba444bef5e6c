// A picture imported into the library is read for its text: what the import
// costs in memory above what the program held before it, for a blank
// one-bit PNG of the given side in pixels (4000: a 9 KB file of 16 million
// pixels). "peak_extra_mb": the process's high-water mark during the import
// above its resident memory before it (the recogniser's language data, some
// 35 MB, is loaded for each import and let go after it); "png_kb": the file.
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QCoreApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

using namespace tessaloom;

namespace {

long statusKilobytes(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::stol(line.substr(field.size()));
    return -1;
}

}  // namespace

static void BM_ImportBlankPicture(benchmark::State& state) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "ombrik-picture-bench-XXXXXX").string();
    const fs::path folder = ::mkdtemp(pattern.data());
    const auto side = static_cast<int>(state.range(0));
    // Outside the program's own folder, whose files are never imported.
    const auto picture = folder / "pictures" / "blank.png";
    fs::create_directories(picture.parent_path());
    {
        QImage blank(side, side, QImage::Format_Mono);
        blank.fill(1);
        blank.save(QString::fromStdString(picture.string()));
    }
    fs::create_directories(folder / "data");
    state.counters["png_kb"] = static_cast<double>(fs::file_size(picture)) / 1024.0;
    {
        TLDatabase db((folder / "data" / "tessaloom.sqlite").string());
        LibraryState library(db);  // with the program's own reader of documents and pictures
        double peak = 0;
        for (auto _ : state) {
            state.PauseTiming();
            // Starts the high-water mark afresh at what is resident now.
            std::ofstream("/proc/self/clear_refs") << "5";
            const long before = statusKilobytes("VmRSS:");
            state.ResumeTiming();
            library.importFiles({picture}, std::nullopt, std::nullopt);
            while (library.busy()) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            state.PauseTiming();
            if (library.error()) {
                state.SkipWithError(library.error()->toStdString().c_str());
                break;
            }
            peak = std::max(peak, static_cast<double>(statusKilobytes("VmHWM:") - before) / 1024.0);
            state.ResumeTiming();
        }
        state.counters["peak_extra_mb"] = peak;
    }
    fs::remove_all(folder);
}
BENCHMARK(BM_ImportBlankPicture)->Arg(16)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(2);
