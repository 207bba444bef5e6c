#pragma once
// Audio fixtures: signals, speech spoken by espeak-ng, a tiny Whisper model,
// and a look into an audio file through libavformat.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tessaloom::testing {

// Interleaved frames: white noise (seeded) on every channel.
std::vector<float> noise(int frames, int channels, float amplitude, unsigned seed = 1);
// Interleaved frames: the same sine on every channel.
std::vector<float> sine(int frames, int channels, int rate, float amplitude, double hz = 440);

// espeak-ng speaking the text into a WAV file (22,050 Hz mono).
void speak(const std::string& voice, const std::string& text, const std::filesystem::path& wav);

// The tiny random-weight multilingual ggml model (written once per run).
const std::filesystem::path& tinyWhisperModel();

struct AudioFacts {
    std::string codec;
    int sampleRate = 0;
    int channels = 0;
    double seconds = 0;      // from the packets
    double bitRate = 0;      // payload bits per second
    bool readable = false;
};
AudioFacts inspect(const std::filesystem::path& file);

}  // namespace tessaloom::testing
