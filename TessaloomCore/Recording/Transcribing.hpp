#pragma once
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaloom {

// Fraction of the work done, finite, 0 to 1; called from any thread.
using TranscriptionProgress = std::function<void(double)>;
// A diagnostic line of the developer transcription trace.
using TranscriptionTrace = std::function<void(const std::string&)>;

// What an engine heard, not yet cleaned: lines may be blank or repeated.
struct Transcription {
    std::vector<std::string> lines;
    // Some of the audio was never decoded (a decode was cut off by its time
    // limit). The text is kept, but it is not the whole recording.
    bool incomplete = false;

    bool operator==(const Transcription&) const = default;
};

// Every transcription engine. Blocking; `stop` abandons the work with
// CancellationError. Failures are TranscriptionError; callers turn any other
// exception into TranscriptionError::failed with its description.
class Transcribing {
public:
    virtual ~Transcribing() = default;
    virtual Transcription transcribe(const std::filesystem::path& audio, double duration,
                                     const TranscriptionProgress& progress, std::stop_token stop) = 0;
};

}  // namespace tessaloom
