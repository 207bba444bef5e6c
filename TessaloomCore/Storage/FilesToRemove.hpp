#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace tessaloom {

class Connection;
class TLDatabase;

// The files and folders an erase leaves behind. The erase writes their
// names in the same write that takes its rows, and removes them after it;
// what a program killed in between did not remove goes when the database is
// next opened. So an erase is whole or not at all at every point: no row
// without its file, no file without its row. Only what was written down is
// removed, never what a folder happens to hold (a recording being made has
// no row yet).
namespace FilesToRemove {

// Inside the erase's write.
void note(Connection& c, const std::vector<std::string>& paths);

// After the erase's write: removes those of `paths` that lie inside one of
// `folders` and forgets them. A path outside them is forgotten and never
// removed; one that could not be removed stays for the next open. Never
// throws.
void remove(const TLDatabase& db, const std::vector<std::string>& paths,
            const std::vector<std::filesystem::path>& folders);

// At open: everything written down, inside the database's own folder.
void removeLeftovers(const TLDatabase& db);

}  // namespace FilesToRemove

}  // namespace tessaloom
