#include "TessaloomApp/Recording/TranscribeTrace.hpp"

#include "TessaloomApp/Recording/CaptureWriter.hpp"
#include "TessaloomApp/Recording/SpeechTranscriber.hpp"
#include "TessaloomApp/Recording/WhisperEngine.hpp"
#include "TessaloomCore/Platform/AtomicFile.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Recording/LiveTranscription.hpp"
#include "TessaloomCore/Recording/RecordingPipeline.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace tessaloom::TranscribeTrace {

namespace {

double now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// The trace lines, appended from the run, the engines and the live chunks.
class Lines {
public:
    void append(std::string line) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(line));
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        return Text::joined(items_, "\n") + "\n";
    }

private:
    std::mutex mutex_;
    std::vector<std::string> items_;
};

std::vector<std::string> live(const std::filesystem::path& audio, double speed, Lines& lines) {
    auto& engine = WhisperEngine::shared();
    const double start = now();
    engine.prewarm();
    lines.append(fmt::format("model ready {:.1f}s", now() - start));
    LiveTranscription session([&](const std::vector<float>& samples, std::stop_token stop) {
        const double chunkStart = now();
        auto heard = engine.transcribe(samples, stop);
        lines.append(fmt::format("chunk {:.1f}s audio → {:.1f}s, {} lines", static_cast<double>(samples.size()) / 16000,
                                 now() - chunkStart, heard.lines.size()));
        return heard;
    });
    const auto file = AudioFileInfo::frames(audio);
    const auto temp = std::filesystem::temp_directory_path() / ("live-trace-" + Crypto::uuidString() + ".m4a");
    struct Remove {
        std::filesystem::path p;
        ~Remove() {
            std::error_code ec;
            std::filesystem::remove(p, ec);
        }
    } remove{temp};
    CaptureWriter writer(temp, file.format, [&](std::vector<float> samples) { session.feed(std::move(samples)); });
    const double feedStart = now();
    const auto channels = static_cast<std::size_t>(file.format.channels);
    const std::size_t total = file.samples.size() / channels;
    for (std::size_t at = 0; at < total; at += 4096) {
        const auto count = std::min<std::size_t>(4096, total - at);
        writer.write(file.samples.data() + at * channels, static_cast<int>(count));
        std::this_thread::sleep_for(
            std::chrono::duration<double>(static_cast<double>(count) / file.format.sampleRate / speed));
    }
    writer.close();
    lines.append(fmt::format("fed {:.1f}s of audio in {:.1f}s", writer.secondsWritten(), now() - feedStart));
    const double end = now();
    auto heard = session.finish();
    lines.append(fmt::format("ready {:.1f}s after the end", now() - end));
    return heard.lines;
}

void body(const Target& target, Lines& lines) {
    double duration = 0;
    if (auto d = AudioFileInfo::duration(target.audio)) duration = *d;
    lines.append(fmt::format("audio {} {:.1f}s", target.audio.filename().string(), duration));
    const char* engine = std::getenv("TESSALOOM_TRANSCRIBE_ENGINE");
    const std::string name = engine ? engine : "";
    try {
        if (name == "live") {
            auto speed = number(std::getenv("TESSALOOM_TRANSCRIBE_SPEED")).value_or(1);
            if (!(speed > 0) || !std::isfinite(speed)) speed = 1;
            lines.append(result(live(target.audio, speed, lines)));
            return;
        }
        std::shared_ptr<Transcribing> transcriber;
        auto trace = [&lines](const std::string& line) { lines.append(line); };
        if (name == "apple") {
            SpeechTranscriber::Options options;
            // The developer wants to see the recogniser itself run.
            options.expectedLanguage = "en";
            options.trace = trace;
            if (auto g = number(std::getenv("TESSALOOM_TRANSCRIBE_GAIN"))) options.gainOverride = static_cast<float>(*g);
            transcriber = std::make_shared<SpeechTranscriber>(options);
        } else {
            transcriber = std::make_shared<WhisperTranscriber>(nullptr, trace);
        }
        const double start = now();
        auto heard = transcriber->transcribe(target.audio, duration, [](double) {}, {});
        lines.append(fmt::format("elapsed {:.1f}s", now() - start));
        lines.append(result(heard.lines));
    } catch (const std::exception& e) {
        lines.append("== failed " + std::string(e.what()));
    }
}

}  // namespace

Target target(const std::string& argument) {
    const auto bar = argument.find('|');
    if (bar == std::string::npos) return {argument, argument + ".trace.txt"};
    const auto second = argument.find('|', bar + 1);
    return {argument.substr(0, bar), argument.substr(bar + 1, second == std::string::npos ? std::string::npos : second - bar - 1)};
}

std::optional<double> number(const char* text) {
    if (!text || !*text) return std::nullopt;
    double value = 0;
    const auto end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::string result(const std::vector<std::string>& raw) {
    const auto cleaned = TranscriptCleanup::clean(raw);
    std::string out = fmt::format("== utterances {} (raw {})\n", cleaned.size(), raw.size());
    std::vector<std::string> items;
    for (const auto& line : cleaned) items.push_back("- " + line);
    return out + Text::joined(items, "\n");
}

void execute(const std::string& argument, double timeoutSeconds) {
    const auto where = target(argument);
    auto lines = std::make_shared<Lines>();
    auto state = std::make_shared<std::pair<std::mutex, std::condition_variable>>();
    auto done = std::make_shared<bool>(false);
    std::thread([where, lines, state, done] {
        body(where, *lines);
        std::lock_guard lock(state->first);
        *done = true;
        state->second.notify_all();
    }).detach();
    {
        std::unique_lock lock(state->first);
        if (!state->second.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return *done; }))
            lines->append(fmt::format("== timed out after {:.0f}s", timeoutSeconds));
    }
    try {
        AtomicFile::write(where.output, lines->text());
    } catch (...) {
    }
}

void run(const std::string& argument) {
    execute(argument);
    std::_Exit(0);
}

}  // namespace tessaloom::TranscribeTrace
