#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessaloom {

class Connection;
class TLDatabase;

namespace TaskEraser {

// What an erase removes, or would remove. Counts only grow, so one report
// can sum several calls.
struct Report {
    std::vector<std::string> tasks;  // titles, in the order of the keys given
    std::int64_t observations = 0;
    std::int64_t cards = 0;
    std::int64_t texts = 0;
    std::int64_t chats = 0;
    std::int64_t recordings = 0;
    std::int64_t digests = 0;
    std::int64_t suggestions = 0;
    std::int64_t batches = 0;
    std::vector<std::string> files;  // sorted, no repeats
    std::vector<std::string> filesLeft;  // of those, the ones that could not go yet (FilesToRemove::remove)
    std::string title;
    std::optional<std::int64_t> node;  // the row of the one node a node erase was asked for
    std::int64_t nodes = 0;
    bool erasable = true;
    bool operator==(const Report&) const = default;
};

struct TaskTarget {
    std::string key;
};
struct ThemeTarget {
    std::string name;
};
using Target = std::variant<TaskTarget, ThemeTarget>;

// Batches whose stored texts name a task: a stored text that is exactly the
// word, or holds it as a quoted value. Reads only, so it can run before the
// writer is taken.
std::vector<std::int64_t> batchesNaming(const std::vector<std::string>& words, Connection& c);
// Each task's key, then its title (empty ones left out).
std::vector<std::string> searchWords(const std::vector<std::string>& taskKeys, Connection& c);

// Inside the caller's transaction; dry writes nothing and reports exactly
// what the real run would remove. `batches`, when given, is the result of
// `batchesNaming` read beforehand, so the writer is not held while the
// stored texts are searched.
Report erase(const Target& target, Connection& c, double now, bool dry,
             const std::optional<std::vector<std::int64_t>>& batches = std::nullopt);
Report eraseTasks(const std::vector<std::string>& taskKeys, Connection& c, double now, bool dry,
                  const std::optional<std::vector<std::int64_t>>& batches = std::nullopt);
Report eraseTheme(const std::string& name, Connection& c, double now, bool dry,
                  const std::optional<std::vector<std::int64_t>>& batches = std::nullopt);
std::vector<std::string> themeTaskKeys(const std::string& name, Connection& c);
// The tasks of that one theme node, whatever other theme shares its title.
std::vector<std::string> themeTaskKeys(std::int64_t themeId, Connection& c);

// The whole erase on a database: the stored texts are searched in a read
// transaction, then one write transaction erases, writes down the listed
// files and starts the merges of the search indexes (dry: a read only). A
// real erase then removes the listed screenshots and recordings and empties
// the log (`TLDatabase::scrubLog`, which carries the merges to their end),
// so that no erased word stays in the database's files; a failure there is
// thrown, the erased rows staying erased.
Report erase(TLDatabase& db, const Target& target, double now, bool dry);

// Starts merging every full-text index into one segment, which lets go of
// the entries of deleted rows (`Migrations::mergeSearchIndexes`); on the
// writer, in or outside a write.
void mergeIndexes(Connection& c);

}  // namespace TaskEraser

namespace RecordEraser {

struct Rows {
    std::vector<std::int64_t> observationIds;
    std::vector<std::int64_t> chatMessageIds;
    std::vector<std::int64_t> recordingIds;
    std::vector<std::int64_t> cardIds;
    std::vector<std::int64_t> batchIds;
};

void apply(const Rows& rows, Connection& c, TaskEraser::Report& report, bool dry);

}  // namespace RecordEraser

}  // namespace tessaloom
