#pragma once
#include "TessaloomCore/Upkeep/TaskEraser.hpp"

#include <string>
#include <string_view>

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
TaskEraser::Report erase(std::string_view label, std::string_view key, Connection& c, double now,
                         std::string_view home, bool dry);

// The whole erase on a database: one write erases, writes down the files the
// erase leaves and starts the merges of the search indexes, so that a
// program killed at any point leaves the node whole or gone with every word
// of it (an unfinished merge is carried on at the next open); then the
// listed screenshots and recordings go. Emptying the log, which carries the
// merges to their end (`TLDatabase::scrubLog`), is the caller's.
TaskEraser::Report erase(TLDatabase& db, std::string_view label, std::string_view key, double now,
                         std::string_view home);

}  // namespace NodeEraser

}  // namespace tessaloom
