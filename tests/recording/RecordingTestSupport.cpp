#include "recording/RecordingTestSupport.hpp"

extern "C" {
#include <libavformat/avformat.h>
}

#include <cmath>
#include <cstdlib>
#include <random>
#include <stdexcept>
#include <unistd.h>

namespace tessaloom::testing {

std::vector<float> noise(int frames, int channels, float amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> out(static_cast<std::size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f) {
        const float v = dist(rng);
        for (int c = 0; c < channels; ++c) out[static_cast<std::size_t>(f) * channels + c] = v;
    }
    return out;
}

std::vector<float> sine(int frames, int channels, int rate, float amplitude, double hz) {
    std::vector<float> out(static_cast<std::size_t>(frames) * channels);
    for (int f = 0; f < frames; ++f) {
        const auto v = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * f / rate));
        for (int c = 0; c < channels; ++c) out[static_cast<std::size_t>(f) * channels + c] = v;
    }
    return out;
}

void speak(const std::string& voice, const std::string& text, const std::filesystem::path& wav) {
    const std::string command = std::string(TESSALOOM_ESPEAK) + " -v " + voice + " -w '" + wav.string() + "' '" + text + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("espeak-ng failed");
}

const std::filesystem::path& tinyWhisperModel() {
    static const std::filesystem::path model = [] {
        auto path = std::filesystem::temp_directory_path() / ("tessaloom-tiny-whisper-" + std::to_string(::getpid()) + ".bin");
        const std::string command = std::string("/usr/bin/python3 '") + TESSALOOM_TINY_WHISPER_SCRIPT + "' '" + path.string() + "'";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("the tiny model script failed");
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove(std::filesystem::temp_directory_path() /
                                        ("tessaloom-tiny-whisper-" + std::to_string(::getpid()) + ".bin"),
                                    ec);
        });
        return path;
    }();
    return model;
}

AudioFacts inspect(const std::filesystem::path& file) {
    AudioFacts facts;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return facts;
    if (avformat_find_stream_info(format, nullptr) >= 0) {
        const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (index >= 0) {
            const auto* st = format->streams[index];
            facts.codec = avcodec_get_name(st->codecpar->codec_id);
            facts.sampleRate = st->codecpar->sample_rate;
            facts.channels = st->codecpar->ch_layout.nb_channels;
            std::int64_t ticks = 0, bytes = 0;
            AVPacket* packet = av_packet_alloc();
            while (av_read_frame(format, packet) >= 0) {
                if (packet->stream_index == index) ticks += packet->duration, bytes += packet->size;
                av_packet_unref(packet);
            }
            av_packet_free(&packet);
            const double raw = static_cast<double>(ticks) * av_q2d(st->time_base);
            facts.seconds = raw - static_cast<double>(st->codecpar->initial_padding) / facts.sampleRate;
            facts.bitRate = raw > 0 ? static_cast<double>(bytes) * 8 / raw : 0;
            facts.readable = true;
        }
    }
    avformat_close_input(&format);
    return facts;
}

}  // namespace tessaloom::testing
