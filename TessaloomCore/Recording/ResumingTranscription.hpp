#pragma once
#include "TessaloomCore/Recording/Transcribing.hpp"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tessaloom {

// Recognition passes over one file, each starting 0.2 s after the last
// utterance the previous pass heard (or `step` further when it heard
// nothing), until the file is covered.
namespace ResumingTranscription {

struct Pass {
    std::vector<std::string> utterances;
    std::optional<double> lastEnd;  // seconds from the pass's start, when known
    bool operator==(const Pass&) const = default;
};

using PassFunction = std::function<Pass(double from)>;

std::vector<std::string> run(double duration, double step, const TranscriptionProgress& progress,
                             const PassFunction& pass);

}  // namespace ResumingTranscription

// A soft-limited gain for quiet recordings: loud windows are lifted towards
// a target level, never more than three times.
namespace TranscriptionGain {
inline constexpr float target = 0.16f;
inline constexpr float maxFactor = 3;
float factor(std::span<const float> windowRMS);
float apply(float sample, float factor);
}  // namespace TranscriptionGain

// Gathers a recogniser's partial and final results into utterances without
// duplicates, tracking progress and where the last utterance ends.
class TranscriptCollector {
public:
    explicit TranscriptCollector(double duration) : duration_(duration) {}

    void add(const std::string& text, bool utteranceEnded, bool isFinal, double lastWordEnd);
    std::vector<std::string> finish();

    const std::vector<std::string>& utterances() const { return utterances_; }
    double progress() const { return progress_; }
    double lastEnd() const { return lastEnd_; }

    static std::string letters(std::string_view text);

private:
    bool isWholeTranscript(const std::string& t) const;
    bool isRedelivery(const std::string& t, double end) const;

    std::vector<std::string> utterances_;
    double progress_ = 0;
    double lastEnd_ = 0;
    std::string pending_;
    double pendingEnd_ = 0;
    double duration_;
};

}  // namespace tessaloom
