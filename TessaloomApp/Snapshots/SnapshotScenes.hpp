#pragma once
#include "TessaloomCore/Models/BatchRecord.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace tessaloom {

class LibraryStore;
class TLDatabase;
struct ChatConversation;

// Sample databases of the screens that read stored rows. Each call opens a
// fresh database in memory and writes its rows through the stores that own
// them; nothing is shared between calls and nothing is reported: a database
// that cannot be opened is none, and a failed write leaves none of its rows.
namespace SnapshotCatalog {

struct SceneDatabase {
    std::unique_ptr<TLDatabase> database;
    // The id of the task "flask" when every row was written, else none.
    std::optional<std::int64_t> selectedTask;
};

// The task "flask" with one session of today and the three sample digests.
SceneDatabase digestScene();
// The task "flask" with two sessions of today whose worked time adds up to
// the task's, each worked for less than its span.
SceneDatabase sessionsScene();
// The tasks "flask" and "report", a session each, and what the sessions
// touched and used: two code files, two web pages (the documentation page by
// both), two apps, a topic, a problem and an item for later.
SceneDatabase materialsScene();
// The batches as rows under their own ids.
std::unique_ptr<TLDatabase> batchScene(const std::vector<BatchRecord>& batches);
// Three tasks with a session each under the themes "프로젝트" and "학업",
// newest first "flask", "stats", "algebra": what the chat's focus offers.
std::unique_ptr<TLDatabase> chatFocusScene();
// The finished exchange "이번 주 학업 정리" focused on the theme "학업".
void storeFocusExchange(TLDatabase& database);
// The finished conversation "분기 매출 비교": two questions, the second
// answered with a two-column table, together taller than the chat's window.
// The conversation, or none when it could not be stored.
std::optional<ChatConversation> storeTableConversation(TLDatabase& database);
// The sample lecture recording stored under a new id; neither its audio nor
// its transcript file exists.
std::unique_ptr<TLDatabase> recordingLibraryScene();
// A meeting summary page, a saved answer and, where the program ships it,
// the GitHub connector icon as an uploaded file; each save that fails is
// left out.
void saveLibrarySamples(const LibraryStore& store);
// The files of the recording detail in a new temporary folder: the audio
// "7.m4a" (one byte, not playable) and the transcript
// "2026-10-10 자료구조 3주차 강의.md". A file that cannot be written is
// missing, and all three paths are empty when no folder could be made; the
// caller removes the folder.
struct RecordingFiles {
    std::filesystem::path folder;
    std::filesystem::path audio;
    std::filesystem::path text;
};
RecordingFiles recordingDetailFiles();

}  // namespace SnapshotCatalog
}  // namespace tessaloom
