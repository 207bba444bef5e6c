#pragma once
#include "TessaloomCollectors/Permissions.hpp"
#include "TessaloomCore/Recording/TranscriptionError.hpp"

#include <optional>
#include <string>

namespace tessaloom {

// Why a recording cannot start, or why one failed: one text per case, and
// the settings panel that cures it where there is one.
class RecordingProblem {
public:
    enum class Case { failed, notBundled, microphone, speech, dictation };

    static RecordingProblem failed(std::string text) { return {Case::failed, std::move(text)}; }
    static RecordingProblem notBundled() { return {Case::notBundled, {}}; }
    static RecordingProblem microphone() { return {Case::microphone, {}}; }
    static RecordingProblem speech() { return {Case::speech, {}}; }
    static RecordingProblem dictation() { return {Case::dictation, {}}; }
    // The problem a transcription failure stands for.
    static RecordingProblem from(const TranscriptionError& error);

    Case kase() const { return case_; }
    std::string message() const;
    // The desktop settings panel to open; none for a failure.
    std::optional<Permissions::Pane> settingsPane() const;
    bool operator==(const RecordingProblem&) const = default;

private:
    RecordingProblem(Case c, std::string text) : case_(c), text_(std::move(text)) {}
    Case case_;
    std::string text_;
};

// Whether recording may go ahead.
class RecordingPermissions {
public:
    virtual ~RecordingPermissions() = default;
    virtual std::optional<RecordingProblem> check() = 0;
};

// On the Linux desktop nothing is granted: recording may start when a sound
// server answers and has an input to capture. Asked afresh every time.
class SystemRecordingPermissions : public RecordingPermissions {
public:
    explicit SystemRecordingPermissions(std::string server = {}) : server_(std::move(server)) {}
    std::optional<RecordingProblem> check() override;

private:
    std::string server_;
};

}  // namespace tessaloom
