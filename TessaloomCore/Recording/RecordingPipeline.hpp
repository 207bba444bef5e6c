#pragma once
#include "TessaloomCore/Models/Recording.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Recording/RecordingTitler.hpp"
#include "TessaloomCore/Recording/TranscriptionError.hpp"
#include "TessaloomCore/Recording/Transcribing.hpp"
#include "TessaloomCore/Support/Clock.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaloom {

class TLDatabase;

// The cleaning of an engine's raw lines: blanks and punctuation-only lines
// go, and a line repeated three or more times in a row (the classic runaway
// of speech models) is kept once.
namespace TranscriptCleanup {
std::vector<std::string> clean(const std::vector<std::string>& lines);
}

// Turns a recording whose capture ended into a ready one: transcribe, clean,
// name, write the transcript file, ask where to file it, mark it ready.
// Every step writes its result to the row before the next begins and a run
// skips every step whose result the row holds, so an interrupted recording
// is finished by a later run from where it stopped.
class RecordingPipeline {
public:
    static constexpr double minDuration = 1;

    struct Step {
        enum class Kind { transcribing, naming };
        Kind kind = Kind::transcribing;
        double fraction = 0;  // transcribing only
        static Step transcribing(double f) { return {Kind::transcribing, f}; }
        static Step naming() { return {Kind::naming, 0}; }
        // "받아쓰는 중 42%", "녹음을 정리하는 중"
        std::string menuText() const;
        bool operator==(const Step&) const = default;
    };

    struct Outcome {
        enum class Kind { ready, empty, failed };
        Kind kind = Kind::ready;
        Recording recording;  // the row as last written
        std::optional<TranscriptionError> error;  // failed only
    };

    using StepHandler = std::function<void(const Step&)>;
    // Files the transcript (the recording carries its title, summary and
    // text path) with a short text about it; the id of the suggestion made,
    // or nothing.
    using Suggest = std::function<std::optional<std::int64_t>(const Recording&, const std::string& text)>;

    // The notes a ready recording keeps in `error` when its transcript is not
    // the whole story; such a recording keeps its audio.
    static constexpr const char* kIncompleteNote =
        "받아쓰기가 제시간에 끝나지 않아 녹음의 일부만 받아썼어요. 다시 받아쓰면 전체를 받아써요.";
    static constexpr const char* kNothingHeardNote = "녹음에서 받아쓸 말을 찾지 못했어요.";
    static constexpr const char* kTooShortNote = "녹음이 너무 짧아 받아쓰지 않았어요.";

    RecordingPipeline(TLDatabase& db, std::shared_ptr<Transcribing> transcriber, std::shared_ptr<LLMClient> llm,
                      std::filesystem::path textFolder, std::string timeZone, Clock clock = systemClock());

    // Throws std::filesystem::filesystem_error when there is no such row or it
    // is still being captured, CancellationError when stopped, and the
    // database's or the file system's error when a write fails.
    Outcome process(std::int64_t id, const StepHandler& onStep, const Suggest& suggest, std::stop_token stop = {});
    // Makes a failed recording ready for another run.
    void prepareRetry(std::int64_t id, std::optional<double> duration);

    // "<Documents>/OMBRIK 녹음": the XDG documents folder, else ~/Documents.
    static std::filesystem::path defaultTextFolder(const std::filesystem::path& home);

    const std::filesystem::path& textFolder() const { return textFolder_; }

private:
    RecordingStore store_;
    std::shared_ptr<Transcribing> transcriber_;
    RecordingTitler titler_;
    std::filesystem::path textFolder_;
    std::string timeZone_;
    Clock clock_;
};

}  // namespace tessaloom
