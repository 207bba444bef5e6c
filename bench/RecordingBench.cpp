#include "TessaloomApp/Recording/CaptureWriter.hpp"
#include "TessaloomApp/Recording/WhisperEngine.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>

using namespace tessaloom;

// One tap buffer of a 48 kHz stereo microphone: converted for the file and
// for speech, and AAC-encoded into the fragmented file. Reports the mean and
// the 99th percentile per buffer, and the share of one core that capture
// takes (time per buffer over the 85 ms of sound a buffer holds).
static void BM_CaptureBuffer(benchmark::State& state) {
    const auto file = std::filesystem::temp_directory_path() / "ombrik-bench-capture.m4a";
    std::vector<float> buffer(4096 * 2);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> dist(-0.3f, 0.3f);
    for (auto& s : buffer) s = dist(rng);
    std::vector<double> micros;
    {
        CaptureWriter writer(file, {48000, 2}, [](std::vector<float> s) { benchmark::DoNotOptimize(s.data()); });
        for (auto _ : state) {
            const auto t0 = std::chrono::steady_clock::now();
            writer.write(buffer.data(), 4096);
            micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::filesystem::remove(file);
    std::sort(micros.begin(), micros.end());
    double sum = 0;
    for (double m : micros) sum += m;
    const double mean = micros.empty() ? 0 : sum / static_cast<double>(micros.size());
    state.counters["mean_us"] = mean;
    state.counters["p99_us"] = micros.empty() ? 0 : micros[static_cast<std::size_t>(0.99 * static_cast<double>(micros.size() - 1))];
    state.counters["core_share_pct"] = mean / (4096.0 / 48000 * 1e6) * 100;
}
BENCHMARK(BM_CaptureBuffer)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// Decoding 30 seconds with the real model, when it has been downloaded on
// this machine; the benchmark never downloads it.
static void BM_WhisperDecode30s(benchmark::State& state) {
    const auto models = TLDatabase::defaultDirectory() / "models";
    const auto model = WhisperModelFile::small();
    if (!std::filesystem::exists(models / model.fileName)) {
        state.SkipWithError("not measured here: the Whisper model is not on this machine");
        for (auto _ : state) {
        }
        return;
    }
    WhisperEngine engine({models, model});
    std::vector<float> samples(16000 * 30);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.2f * std::sin(static_cast<float>(i) * 0.03f) * std::sin(static_cast<float>(i) * 0.0004f);
    engine.prewarm();
    for (auto _ : state) benchmark::DoNotOptimize(engine.transcribe(samples));
}
BENCHMARK(BM_WhisperDecode30s)->Unit(benchmark::kSecond)->Iterations(1);
