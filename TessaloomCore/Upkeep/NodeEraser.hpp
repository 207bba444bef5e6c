#pragma once
#include "TessaloomCore/Upkeep/TaskEraser.hpp"

#include <string>
#include <string_view>

namespace tessaloom {

class Connection;

// Erases one node of the work graph with the nodes that hang only from it,
// their edges and the raw records only it accounts for. Tasks and themes go
// to the task eraser; taxonomy nodes are never erased. Removing the listed
// files and compacting the database afterwards are the caller's.
namespace NodeEraser {

bool canErase(std::string_view label);

// Inside the caller's transaction (a read for `dry`, the writer otherwise);
// a dry run writes nothing and reports what the real run removes. `home` is
// the user's home folder, which resource keys of documents are built from.
TaskEraser::Report erase(std::string_view label, std::string_view key, Connection& c, double now,
                         std::string_view home, bool dry);

}  // namespace NodeEraser

}  // namespace tessaloom
