#include "TessaloomApp/Recording/AudioPlayback.hpp"

#include "TessaloomApp/Recording/CaptureWriter.hpp"

#include <pulse/simple.h>

namespace tessaloom {

AudioPlayback::AudioPlayback(std::string server) : server_(std::move(server)) {}

AudioPlayback::~AudioPlayback() { stop(); }

bool AudioPlayback::start(const std::filesystem::path& file, std::function<void()> ended) {
    stop();
    AudioFileInfo::Frames frames;
    try {
        frames = AudioFileInfo::frames(file);
    } catch (const std::exception&) {
        return false;
    }
    if (!frames.format.usable() || frames.samples.empty()) return false;
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(frames.format.sampleRate),
                              static_cast<uint8_t>(frames.format.channels)};
    int error = 0;
    pa_simple* stream = pa_simple_new(server_.empty() ? nullptr : server_.c_str(), "OMBRIK", PA_STREAM_PLAYBACK,
                                      nullptr, "녹음 듣기", &spec, nullptr, nullptr, &error);
    if (!stream) return false;
    position_ = 0;
    playing_ = true;
    thread_ = std::jthread([this, stream, frames = std::move(frames), ended = std::move(ended)](std::stop_token stop) {
        const std::size_t channels = static_cast<std::size_t>(frames.format.channels);
        // A twentieth of a second per write, so that a stop is heard at once.
        const std::size_t chunk = static_cast<std::size_t>(frames.format.sampleRate / 20) * channels;
        std::size_t at = 0;
        int error = 0;
        bool failed = false;
        while (at < frames.samples.size() && !stop.stop_requested()) {
            const std::size_t n = std::min(chunk, frames.samples.size() - at);
            if (pa_simple_write(stream, frames.samples.data() + at, n * sizeof(float), &error) < 0) {
                failed = true;
                break;
            }
            at += n;
            position_ = static_cast<double>(at / channels) / frames.format.sampleRate;
        }
        const bool finished = !failed && !stop.stop_requested();
        if (finished) pa_simple_drain(stream, &error);
        else pa_simple_flush(stream, &error);
        pa_simple_free(stream);
        playing_ = false;
        if (finished && ended) ended();
    });
    return true;
}

void AudioPlayback::stop() {
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    playing_ = false;
}

}  // namespace tessaloom
