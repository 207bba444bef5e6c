#pragma once
#include "TessaloomCore/Upkeep/TaskEraser.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class Connection;
class TLDatabase;

// Erases one node of the work graph with the nodes that hang only from it,
// their edges and the raw records only it accounts for. Tasks and themes go
// to the task eraser; taxonomy nodes are never erased. Removing the listed
// files and emptying the log afterwards are the caller's.
namespace NodeEraser {

bool canErase(std::string_view label);

// Inside the caller's transaction (a read for `dry`, the writer otherwise);
// a dry run writes nothing and reports what the real run removes. `home` is
// the user's home folder, which resource keys of documents are built from.
// `batches`, for a task or a theme, is what `batchesNaming` read of their
// tasks beforehand (`TaskEraser::erase`).
TaskEraser::Report erase(std::string_view label, std::string_view key, Connection& c, double now,
                         std::string_view home, bool dry,
                         const std::optional<std::vector<std::int64_t>>& batches = std::nullopt);

// The whole erase on a database: the stored texts that name a task, or a
// theme's tasks, are searched in a read transaction; then one write erases,
// writes down the files the erase leaves and starts the merges of the search
// indexes, so that a program killed at any point leaves the node whole or
// gone with every word of it (an unfinished merge is carried on at the next
// open); then the listed screenshots and recordings go, and the app log's
// lines that hold the node's title or key, or a title of its tasks, are
// taken out. Emptying the database's log, which carries the merges to their
// end (`TLDatabase::scrubLog`), is the caller's.
TaskEraser::Report erase(TLDatabase& db, std::string_view label, std::string_view key, double now,
                         std::string_view home);

}  // namespace NodeEraser

}  // namespace tessaloom
