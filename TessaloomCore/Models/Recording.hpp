#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class Statement;

// One voice recording: one row of `recordings`, from the start of capture
// through transcription and naming to the ready state in which the batch
// organizer takes it as an activity row. Field order is the table's.
struct Recording {
    enum class Status { recording, transcribing, ready, failed };

    std::optional<std::int64_t> id;         // absent until stored
    double startedAt = 0;                   // seconds since 1970
    std::optional<double> endedAt;          // absent while capturing
    double duration = 0;                    // seconds of audio, 0 until known
    std::string audioPath;                  // empty until the id names the file
    std::optional<double> audioDeletedAt;   // set when the audio expired
    std::optional<std::string> textPath;    // the markdown transcript file
    std::optional<std::string> title;
    std::optional<std::string> summary;
    std::string transcript;                 // cleaned lines joined with "\n"
    Status status = Status::recording;
    std::optional<std::string> error;       // user text of the last failure
    std::optional<double> readyAt;
    std::optional<std::int64_t> batchId;    // the batch that judged it
    std::optional<std::int64_t> taskId;     // the task it was assigned to
    std::optional<std::int64_t> suggestionId;  // filing suggestion of its transcript file

    static constexpr const char* databaseTableName = "recordings";
    // Fails with DatabaseError when the status text is not one of the four.
    static Recording fromRow(const Statement& row);

    bool hasTranscript() const;
    std::string displayTitle() const;
    // The transcript's lines, trimmed of spaces and tabs, empty ones dropped.
    std::vector<std::string> utterances() const;

    bool operator==(const Recording&) const = default;
};

std::string_view statusText(Recording::Status status);
std::optional<Recording::Status> recordingStatus(std::string_view text);

}  // namespace tessaloom
