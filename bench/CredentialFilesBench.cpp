// The rule that tells whether a file with two names is a second name of a
// credential or of the program's own data, in two crowded homes: one whose
// data folder holds 5,000 captures, one whose kubectl cache holds 4,000
// files. The file asked about is an ordinary one, so every place is looked
// at in full.
#include "TessaloomCore/Platform/CredentialFiles.hpp"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace tessaloom;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
}

struct CrowdedHome {
    fs::path home;
    std::vector<fs::path> own;
    std::vector<fs::path> folders;  // every folder of the places, to stamp anew
    struct stat asked {};

    explicit CrowdedHome(bool captures) {
        home = fs::temp_directory_path() /
               ("ombrik-second-name-bench-" + std::to_string(::getpid()) + (captures ? "-captures" : "-kube"));
        const auto data = home / ".local/share/Tessaloom";
        own = {data, home / ".config/Tessaloom"};
        write(data / "tessaloom.sqlite");
        write(home / ".config/Tessaloom/defaults.json");
        for (int item = 0; item < 40; ++item) write(data / "library" / ("item" + std::to_string(item)) / "report.pdf");
        for (const char* key : {".ssh/id_ed25519", ".ssh/id_ed25519.pub", ".ssh/config", ".ssh/known_hosts",
                                ".gnupg/pubring.kbx", ".gnupg/private-keys-v1.d/4F2A.key", ".aws/credentials",
                                ".config/gcloud/legacy_credentials/me@example.com/adc.json", ".netrc"})
            write(home / key);
        if (captures) {
            // Ten days of 500 captures each, as the recorder files them.
            for (int day = 1; day <= 10; ++day)
                for (int i = 0; i < 500; ++i)
                    write(data / "captures" / ("2026-03-" + std::to_string(10 + day)) / (std::to_string(i) + ".jpg"));
        } else {
            // kubectl's HTTP cache, flat, and its discovery cache, a folder per API group and version.
            for (int i = 0; i < 3000; ++i) write(home / ".kube/cache/http" / std::to_string(i));
            for (int group = 0; group < 100; ++group)
                for (int i = 0; i < 10; ++i)
                    write(home / ".kube/cache/discovery/cluster" / ("group" + std::to_string(group)) / "v1" /
                          ("resources" + std::to_string(i) + ".json"));
        }
        write(home / "Documents/plain.txt");
        fs::create_hard_link(home / "Documents/plain.txt", home / "Documents/plain-too.txt");
        ::stat((home / "Documents/plain.txt").c_str(), &asked);
        for (const auto& entry : fs::recursive_directory_iterator(home))
            if (entry.is_directory() && !entry.path().string().starts_with((home / "Documents").string()))
                folders.push_back(entry.path());
    }
    // Folders whose stamps are younger than the rule's settling time are read
    // on every call.
    static void settle() { std::this_thread::sleep_for(std::chrono::milliseconds(2100)); }
    ~CrowdedHome() {
        std::error_code ignored;
        fs::remove_all(home, ignored);
    }
    bool ask() const { return bool(CredentialFiles::isSecondName(asked, home, own)); }
};

CrowdedHome& crowded(bool captures) {
    static CrowdedHome withCaptures(true), withKubeCache(false);
    return captures ? withCaptures : withKubeCache;
}

// Every folder's stamp moved since the last call: all are read again, as on
// the first call.
void BM_SecondNameFirstCall(benchmark::State& state) {
    auto& home = crowded(state.range(0) == 0);
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& folder : home.folders) {
            write(folder / ".stamp");
            fs::remove(folder / ".stamp");
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(home.ask());
    }
}
BENCHMARK(BM_SecondNameFirstCall)->Arg(0)->Arg(1)->ArgName("kube")->Unit(benchmark::kMillisecond)->Iterations(20);

// Nothing changed since the last call, whose folders have settled.
void BM_SecondNameRepeatedCall(benchmark::State& state) {
    auto& home = crowded(state.range(0) == 0);
    home.settle();
    home.ask();
    for (auto _ : state) benchmark::DoNotOptimize(home.ask());
}
BENCHMARK(BM_SecondNameRepeatedCall)->Arg(0)->Arg(1)->ArgName("kube")->Unit(benchmark::kMicrosecond);

// One capture added since the last call, as the recorder does every few
// seconds: that day's folder is read again.
void BM_SecondNameCallAfterANewCapture(benchmark::State& state) {
    auto& home = crowded(true);
    const auto today = home.own.front() / "captures/2026-03-20";
    home.settle();
    home.ask();
    int added = 0;
    for (auto _ : state) {
        state.PauseTiming();
        write(today / ("new" + std::to_string(++added) + ".jpg"));
        state.ResumeTiming();
        benchmark::DoNotOptimize(home.ask());
    }
}
BENCHMARK(BM_SecondNameCallAfterANewCapture)->Unit(benchmark::kMicrosecond)->Iterations(50);

}  // namespace
