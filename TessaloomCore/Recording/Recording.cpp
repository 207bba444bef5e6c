#include "TessaloomCore/Models/Recording.hpp"

#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/DatabaseError.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <sqlite3.h>

namespace tessaloom {

std::string_view statusText(Recording::Status status) {
    switch (status) {
        case Recording::Status::recording: return "recording";
        case Recording::Status::transcribing: return "transcribing";
        case Recording::Status::ready: return "ready";
        case Recording::Status::failed: return "failed";
    }
    return "recording";
}

std::optional<Recording::Status> recordingStatus(std::string_view text) {
    for (auto s : {Recording::Status::recording, Recording::Status::transcribing, Recording::Status::ready,
                   Recording::Status::failed})
        if (statusText(s) == text) return s;
    return std::nullopt;
}

Recording Recording::fromRow(const Statement& r) {
    Recording rec;
    rec.id = r.optInt64("id");
    rec.startedAt = r.requiredReal("started_at");
    rec.endedAt = r.optReal("ended_at");
    rec.duration = r.optReal("duration").value_or(0);
    rec.audioPath = r.optText("audio_path").value_or("");
    rec.audioDeletedAt = r.optReal("audio_deleted_at");
    rec.textPath = r.optText("text_path");
    rec.title = r.optText("title");
    rec.summary = r.optText("summary");
    rec.transcript = r.optText("transcript").value_or("");
    const std::string text = r.text("status");
    const auto status = recordingStatus(text);
    if (!status) throw DatabaseError(SQLITE_MISMATCH, "unknown recording status: " + text);
    rec.status = *status;
    rec.error = r.optText("error");
    rec.readyAt = r.optReal("ready_at");
    rec.batchId = r.optInt64("batch_id");
    rec.taskId = r.optInt64("task_id");
    rec.suggestionId = r.optInt64("suggestion_id");
    return rec;
}

bool Recording::hasTranscript() const { return !Text::trimmed(transcript).empty(); }

std::string Recording::displayTitle() const {
    if (title && !title->empty()) return *title;
    switch (status) {
        case Status::recording: return "녹음 중";
        case Status::transcribing: return "받아쓰는 중인 녹음";
        case Status::ready:
        case Status::failed: return "제목 없는 녹음";
    }
    return "제목 없는 녹음";
}

std::vector<std::string> Recording::utterances() const {
    std::vector<std::string> out;
    std::string_view rest = transcript;
    while (!rest.empty()) {
        const auto nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        const auto last = line.find_last_not_of(" \t");
        out.emplace_back(line.substr(first, last - first + 1));
    }
    return out;
}

}  // namespace tessaloom
