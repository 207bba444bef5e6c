#pragma once
#include "TessaloomApp/Recording/CaptureWriter.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tessaloom {

// What the app state holds to record: start into a file, stop for the
// seconds written.
class AudioRecording {
public:
    virtual ~AudioRecording() = default;
    virtual void start(const std::filesystem::path& to, CaptureWriter::SampleSink samples) = 0;
    virtual double stop() = 0;
};

// Captures the desktop sound server's default input (PulseAudio, or
// PipeWire through its PulseAudio interface) on a thread of its own, in
// buffers of 4096 frames at the device's own rate and channel count, into a
// CaptureWriter. When the device goes away mid-recording the capture is
// reopened on the new default input, into the same file.
class VoiceRecorder : public AudioRecording {
public:
    static constexpr int bufferFrames = 4096;

    // `server`: a sound server address; empty for the desktop's own.
    explicit VoiceRecorder(std::string server = {});
    ~VoiceRecorder() override;

    // Throws CaptureError (no sound server, no input device, file) or the
    // folder's filesystem_error; the recorder stays idle then.
    void start(const std::filesystem::path& to, CaptureWriter::SampleSink samples) override;
    // Seconds written to the file; 0 when idle. Never throws.
    double stop() override;
    bool isRecording() const;

    // The default input's own format; throws CaptureError when there is no
    // sound server or no usable input.
    static AudioFormat defaultInputFormat(const std::string& server);

private:
    struct Capture;
    std::string server_;
    mutable std::mutex mutex_;
    std::shared_ptr<Capture> capture_;
};

}  // namespace tessaloom
