#include "TessaloomCore/Recording/RecordingPipeline.hpp"

#include "TessaloomCore/Platform/UserDirs.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <unicode/uchar.h>

#include <cmath>
#include <mutex>
#include <system_error>

namespace tessaloom {

namespace TranscriptCleanup {

namespace {
// Letters, marks and digits only, lower-cased: lines that differ in
// punctuation, spacing or case share a key.
std::string key(std::string_view line) {
    const auto kept = Text::words(line, [](char32_t c) {
        const auto cp = static_cast<UChar32>(c);
        return u_isalnum(cp) || (U_GET_GC_MASK(cp) & U_GC_M_MASK) != 0;
    });
    return Text::lowercased(Text::joined(kept, ""));
}
}  // namespace

std::vector<std::string> clean(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    std::vector<std::string> run;
    std::string runKey;
    auto flush = [&] {
        if (run.size() >= 3) out.push_back(run.front());
        else out.insert(out.end(), run.begin(), run.end());
        run.clear();
    };
    for (const auto& raw : lines) {
        auto line = Text::trimmed(raw);
        auto k = key(line);
        if (k.empty()) continue;
        if (!run.empty() && k != runKey) flush();
        runKey = k;
        run.push_back(std::move(line));
    }
    flush();
    return out;
}

}  // namespace TranscriptCleanup

std::string RecordingPipeline::Step::menuText() const {
    if (kind == Kind::naming) return "녹음을 정리하는 중";
    return "받아쓰는 중 " + std::to_string(static_cast<long long>(std::llround(fraction * 100))) + "%";
}

RecordingPipeline::RecordingPipeline(TLDatabase& db, std::shared_ptr<Transcribing> transcriber,
                                     std::shared_ptr<LLMClient> llm, std::filesystem::path textFolder,
                                     std::string timeZone, Clock clock)
    : store_(db),
      transcriber_(std::move(transcriber)),
      titler_(std::move(llm)),
      textFolder_(std::move(textFolder)),
      timeZone_(std::move(timeZone)),
      clock_(std::move(clock)) {}

std::filesystem::path RecordingPipeline::defaultTextFolder(const std::filesystem::path& home) {
    const auto documents = UserDirs::folder("DOCUMENTS").value_or(home / "Documents");
    return documents / "OMBRIK 녹음";
}

namespace {

// Passes on whole-percent increases only, whatever the engine's rate of
// callbacks and from whichever threads they come.
class PercentGate {
public:
    explicit PercentGate(const RecordingPipeline::StepHandler& onStep) : onStep_(onStep) {}
    void operator()(double f) {
        if (!std::isfinite(f) || f < 0 || f > 1) return;
        const int p = static_cast<int>(f * 100);
        {
            std::lock_guard lock(mutex_);
            if (p <= last_) return;
            last_ = p;
        }
        if (onStep_) onStep_(RecordingPipeline::Step::transcribing(f));
    }

private:
    const RecordingPipeline::StepHandler& onStep_;
    std::mutex mutex_;
    int last_ = 0;
};

std::filesystem::filesystem_error noSuchRecording(std::int64_t id) {
    return std::filesystem::filesystem_error("recording " + std::to_string(id),
                                             std::make_error_code(std::errc::no_such_file_or_directory));
}

}  // namespace

RecordingPipeline::Outcome RecordingPipeline::process(std::int64_t id, const StepHandler& onStep,
                                                      const Suggest& suggest, std::stop_token stop) {
    auto found = store_.find(id);
    if (!found) throw noSuchRecording(id);
    Recording r = *found;
    switch (r.status) {
        case Recording::Status::recording:
            throw std::filesystem::filesystem_error("recording " + std::to_string(id) + " is still being captured",
                                                    std::make_error_code(std::errc::io_error));
        case Recording::Status::ready:
            return {r.hasTranscript() ? Outcome::Kind::ready : Outcome::Kind::empty, r, std::nullopt};
        case Recording::Status::failed:
            return {Outcome::Kind::failed, r, TranscriptionError::restored(r.error)};
        case Recording::Status::transcribing: break;
    }

    const bool transcribes = !r.hasTranscript() && !r.textPath && r.duration >= minDuration;
    if (transcribes) {
        if (onStep) onStep(Step::transcribing(0));
        PercentGate gate(onStep);
        try {
            const auto heard =
                transcriber_->transcribe(r.audioPath, r.duration, [&gate](double f) { gate(f); }, stop);
            r.transcript = Text::joined(TranscriptCleanup::clean(heard.lines), "\n");
            r.error = heard.incomplete ? std::optional<std::string>(kIncompleteNote) : std::nullopt;
            if (!r.hasTranscript()) r.error = kNothingHeardNote;
            store_.update(r);
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& e) {
            const auto* te = dynamic_cast<const TranscriptionError*>(&e);
            const auto* known = dynamic_cast<const Error*>(&e);
            const TranscriptionError error =
                te ? *te : TranscriptionError::failed(known ? known->description() : std::string(e.what()));
            r.status = Recording::Status::failed;
            r.error = error.message();
            store_.update(r);
            return {Outcome::Kind::failed, r, error};
        }
    }

    if (!r.hasTranscript()) {
        if (!r.title) r.title = RecordingTitler::fallbackTitle(r.startedAt, timeZone_);
        if (!transcribes && !r.error && r.duration < minDuration) r.error = kTooShortNote;
        r.status = Recording::Status::ready;
        r.readyAt = clock_();
        store_.update(r);
        return {Outcome::Kind::empty, r, std::nullopt};
    }

    bool named = false;
    if (!r.textPath) {
        throwIfCancelled(stop);
        if (onStep) onStep(Step::naming());
        named = true;
        const auto naming = titler_.name(r.transcript, r.startedAt, r.duration, timeZone_, stop);
        // An answer that came back as the program quits is not written: the
        // row stays as it was and the next launch names it again.
        throwIfCancelled(stop);
        r.title = naming.title;
        r.summary = naming.summary;
        r.textPath = RecordingTitler::write(r, textFolder_, timeZone_).string();
        store_.update(r);
    }

    if (!r.suggestionId) {
        throwIfCancelled(stop);
        if (!named && onStep) onStep(Step::naming());
        if (suggest) r.suggestionId = suggest(r, RecordingTitler::excerpt(r.summary, r.transcript));
        // A filing step that gave up because of the stop would otherwise
        // leave the recording ready without ever being filed; one that made
        // its suggestion keeps it.
        if (!r.suggestionId) throwIfCancelled(stop);
    }

    r.status = Recording::Status::ready;
    r.readyAt = clock_();
    store_.update(r);
    return {Outcome::Kind::ready, r, std::nullopt};
}

void RecordingPipeline::prepareRetry(std::int64_t id, std::optional<double> duration) {
    auto found = store_.find(id);
    if (!found) throw noSuchRecording(id);
    Recording r = *found;
    r.status = Recording::Status::transcribing;
    r.error.reset();
    if (duration && r.duration < 1) r.duration = *duration;
    store_.update(r);
}

}  // namespace tessaloom
