#include "TessaloomCore/Recording/ResumingTranscription.hpp"

#include "TessaloomCore/Support/Text.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace tessaloom {

std::vector<std::string> ResumingTranscription::run(double duration, double step,
                                                    const TranscriptionProgress& progress, const PassFunction& pass) {
    std::vector<std::string> utterances;
    if (duration - 1 <= 0) return utterances;
    double from = 0;
    while (true) {
        const Pass result = pass(from);
        utterances.insert(utterances.end(), result.utterances.begin(), result.utterances.end());
        const double candidate = result.lastEnd ? from + *result.lastEnd + 0.2 : from + step;
        const double floor = result.utterances.empty() ? from + step : from + 0.2;
        const double next = std::max(candidate, floor);
        if (progress) progress(std::min(1.0, next / duration));
        if (next >= duration - 1) return utterances;
        from = next;
    }
}

float TranscriptionGain::factor(std::span<const float> windowRMS) {
    std::vector<float> loud;
    for (float v : windowRMS)
        if (v > 0) loud.push_back(v);
    if (loud.empty()) return 1;
    std::sort(loud.begin(), loud.end());
    const auto index = std::min(loud.size() - 1, static_cast<std::size_t>(static_cast<double>(loud.size()) * 0.9));
    return std::clamp(target / loud[index], 1.0f, maxFactor);
}

float TranscriptionGain::apply(float sample, float factor) {
    if (factor == 1) return sample;
    return std::tanh(sample * factor);
}

std::string TranscriptCollector::letters(std::string_view text) {
    return Text::joined(Text::words(text, [](char32_t c) { return u_isalnum(static_cast<UChar32>(c)) != 0; }), "");
}

bool TranscriptCollector::isWholeTranscript(const std::string& t) const {
    if (utterances_.size() < 2) return false;
    std::string all;
    for (const auto& u : utterances_) all += letters(u);
    return letters(t) == all;
}

bool TranscriptCollector::isRedelivery(const std::string& t, double end) const {
    if (utterances_.empty() || letters(t) != letters(utterances_.back())) return false;
    if (end > 0 && lastEnd_ > 0) return std::fabs(end - lastEnd_) < 1;
    return true;
}

void TranscriptCollector::add(const std::string& text, bool utteranceEnded, bool isFinal, double lastWordEnd) {
    if (duration_ > 0) progress_ = std::min(std::max(progress_, lastWordEnd / duration_), 0.99);
    const auto t = Text::trimmed(text);
    if (t.empty()) return;
    if (!utteranceEnded && !isFinal) {
        pending_ = t;
        pendingEnd_ = lastWordEnd;
        return;
    }
    pending_.clear();
    if (isFinal && isWholeTranscript(t)) return;
    if (isRedelivery(t, lastWordEnd)) {
        utterances_.back() = t;
        if (lastWordEnd > 0) lastEnd_ = lastWordEnd;
        return;
    }
    utterances_.push_back(t);
    lastEnd_ = lastWordEnd;
}

std::vector<std::string> TranscriptCollector::finish() {
    if (!pending_.empty() && !isRedelivery(pending_, pendingEnd_)) {
        utterances_.push_back(pending_);
        lastEnd_ = std::max(pendingEnd_, lastEnd_);
    }
    pending_.clear();
    progress_ = 1;
    return utterances_;
}

}  // namespace tessaloom
