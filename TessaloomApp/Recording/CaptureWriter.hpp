#pragma once
#include "TessaloomCore/Support/Error.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom {

// The format of captured buffers: interleaved 32-bit float frames.
struct AudioFormat {
    int sampleRate = 0;
    int channels = 0;
    bool usable() const { return sampleRate > 0 && channels > 0; }
    bool operator==(const AudioFormat&) const = default;
};

// Why capture could not start or go on; the text is the user's.
class CaptureError : public Error {
public:
    enum class Case { noSoundServer, noInputDevice, file, engine };
    CaptureError(Case c, std::string detail = {}) : case_(c), detail_(std::move(detail)) {}
    Case kase() const { return case_; }
    const std::string& detail() const { return detail_; }
    std::string description() const override;

private:
    Case case_;
    std::string detail_;
};

// Receives every captured buffer, writes it as 44.1 kHz mono AAC at
// 64 kb/s into a fragmented MPEG-4 file (fragments of about one second, so
// a crash loses at most the last second), and hands the same sound as 16 kHz
// mono samples to whoever transcribes it while recording. Mono is the sum
// of the input channels.
class CaptureWriter {
public:
    static constexpr int fileRate = 44100;
    static constexpr int fileBitRate = 64000;
    static constexpr int speechRate = 16000;
    using SampleSink = std::function<void(std::vector<float>)>;

    // Throws CaptureError when the file or a converter cannot be made.
    CaptureWriter(const std::filesystem::path& file, AudioFormat input, SampleSink samples);
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // One buffer of interleaved frames in the current input format. Never
    // throws: a failing buffer is logged and lost. Does nothing once closed.
    void write(const float* frames, int frameCount);
    // Accepts buffers of a new input format from now on; the old converters
    // stay when the new ones cannot be made (CaptureError).
    void change(AudioFormat input);
    // Finishes the file. A write in flight completes first; later writes do
    // nothing and deliver no samples.
    void close();

    AudioFormat input() const;
    std::int64_t framesWritten() const;
    double secondsWritten() const { return static_cast<double>(framesWritten()) / fileRate; }

private:
    struct Impl;
    mutable std::mutex mutex_;  // one write, change or close at a time
    std::unique_ptr<Impl> impl_;
    SampleSink samples_;
};

// Lengths and samples of audio files.
namespace AudioFileInfo {
// Seconds of audio in the file, absent when it cannot be read or holds none.
std::optional<double> duration(const std::filesystem::path& file);
// The whole file as 16 kHz mono float samples, channels summed. Throws
// CaptureError (file) when it cannot be read.
std::vector<float> speechSamples(const std::filesystem::path& file);
// The whole file as interleaved float frames in its own rate and channels.
struct Frames {
    AudioFormat format;
    std::vector<float> samples;
};
Frames frames(const std::filesystem::path& file);
}  // namespace AudioFileInfo

}  // namespace tessaloom
