#pragma once
#include "TessaloomCore/Models/Recording.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace tessaloom {

class Connection;
class TLDatabase;

// The only owner of the `recordings` table (its schema is the migration
// "v16-recordings"). Every operation opens its own transaction, except
// `mark` and `assign`, which join the batch's open write.
class RecordingStore {
public:
    // Audio is kept this many days after the recording became ready.
    static constexpr int audioKeepDays = 7;

    explicit RecordingStore(TLDatabase& db) : db_(db) {}

    Recording insert(const Recording& r);
    // Writes every column; throws DatabaseError when the row is gone.
    void update(const Recording& r);
    std::optional<Recording> find(std::int64_t id) const;
    std::optional<Recording> find(const std::string& textPath) const;
    std::vector<Recording> all() const;
    std::vector<Recording> unfinished() const;
    // Ready recordings with a transcript, not yet in a batch, that ended in
    // [notOlderThan, upTo]; oldest start first.
    std::vector<Recording> unprocessed(double upTo, double notOlderThan) const;
    std::vector<Recording> expiredAudio(double now) const;
    // Deletes the audio files of expired recordings; returns how many rows
    // now carry `audioDeletedAt`.
    int deleteExpiredAudio(double now);
    // Deletes the row only; no file is touched.
    void deleteRow(std::int64_t id);
    // Deletes the row, its graph node with its edges, what the organizer's
    // exchange about its batch quoted of it, and its audio file; none of its
    // words stays in the database file or its log once no reader needs them.
    // Returns the files that could not go yet (FilesToRemove::remove).
    std::vector<std::string> remove(std::int64_t id);
    bool moveText(const std::string& from, const std::string& to);

    static void mark(Connection& c, const std::vector<std::int64_t>& ids, std::int64_t batchId);
    static void assign(Connection& c, const std::vector<std::int64_t>& ids, std::optional<std::int64_t> taskId);

    // True when the file's real location lies inside the folder's real
    // location: a stored path never makes us delete a file of the user's.
    static bool liesInside(const std::filesystem::path& file, const std::filesystem::path& folder);

private:
    TLDatabase& db_;
};

}  // namespace tessaloom
