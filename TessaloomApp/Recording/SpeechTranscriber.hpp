#pragma once
#include "TessaloomCore/Recording/Transcribing.hpp"

#include <optional>
#include <string>

namespace tessaloom {

// The offline fallback recogniser (PocketSphinx with its US English model).
// It knows no Korean: when Korean speech is expected it says that the
// Whisper model is needed instead of guessing English words. The file is
// read in recognition passes, each resuming after the last utterance heard;
// quiet recordings are lifted by a soft-limited gain.
class SpeechTranscriber : public Transcribing {
public:
    // It stands in when the Whisper model failed at work (a missing model is
    // waited for instead): trying again gives the model another go.
    static constexpr const char* kKoreanNeedsWhisper =
        "기본 음성 인식은 한국어를 받아쓰지 못해요. 녹음을 열어 다시 받아써 보세요.";

    struct Options {
        std::string expectedLanguage = "ko";
        TranscriptionTrace trace;
        std::optional<float> gainOverride;
        std::string modelDirectory;  // empty: the installed PocketSphinx model
    };

    SpeechTranscriber() = default;
    explicit SpeechTranscriber(Options options) : options_(std::move(options)) {}

    Transcription transcribe(const std::filesystem::path& audio, double duration,
                             const TranscriptionProgress& progress, std::stop_token stop) override;

    // The gain of a file from its 0.1-second windows; 1 to 3.
    static float gain(const std::vector<float>& samples);

private:
    Options options_;
};

}  // namespace tessaloom
