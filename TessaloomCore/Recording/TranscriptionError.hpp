#pragma once
#include "TessaloomCore/Support/Error.hpp"

#include <optional>
#include <string>

namespace tessaloom {

// The one failure of transcription. `message()` is the user text, shown
// unchanged and stored in a failed recording's `error`.
class TranscriptionError : public Error {
public:
    enum class Case { unavailable, failed, dictationDisabled, speechDenied };

    static TranscriptionError unavailable(std::string text) { return {Case::unavailable, std::move(text)}; }
    static TranscriptionError failed(std::string detail) { return {Case::failed, std::move(detail)}; }
    static TranscriptionError dictationDisabled() { return {Case::dictationDisabled, {}}; }
    static TranscriptionError speechDenied() { return {Case::speechDenied, {}}; }

    // Rebuilds the error a failed recording stored as its `error` text.
    static TranscriptionError restored(const std::optional<std::string>& stored);

    Case kase() const { return case_; }
    const std::string& payload() const { return payload_; }
    std::string message() const;
    std::string description() const override { return message(); }
    bool operator==(const TranscriptionError& o) const { return case_ == o.case_ && payload_ == o.payload_; }

private:
    TranscriptionError(Case c, std::string payload) : case_(c), payload_(std::move(payload)) {}
    Case case_;
    std::string payload_;
};

}  // namespace tessaloom
