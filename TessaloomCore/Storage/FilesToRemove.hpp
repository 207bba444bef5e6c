#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace tessaloom {

class Connection;
class TLDatabase;

// The user's files that a write leaves behind (an erase, a pruned day, an
// expired recording, an old capture folder). The write lists their names
// together with the rows they outlive, and they are removed after it; what
// a program killed in between did not remove goes after its next start. So
// the change is whole or not at all at every point: no row without its
// file, no file without its row. Only what was listed is
// removed, never what a folder happens to hold.
//
// A listed entry is removed only when it lies inside the folder of its kind
// (captures, library, recordings; the folder itself may be a link to another
// disk) and is neither the database nor one of its companion files, nor
// another file of the program's own (the log, the sign-in file, the
// settings), nor the data folder or a kind's folder, nor holds one of them,
// whatever folder a kind's folder leads to, and when no
// remaining row names it, a file inside it or a folder it lies in. Paths are
// compared as written (made absolute against the data folder, `.` and `..`
// taken) and where they really lie (links resolved); a row that names a link
// names what it leads to as well. An entry that is a link goes with what it
// leads to when that passes the same rule. A path the file system cannot
// name as written (a NUL inside) is never removed. An entry refused is
// forgotten, with one line in the app log.
//
// A kind's folder that is away (where its links lead there is no folder to
// list, or one that holds nothing, or a mount point the system's table lists
// with nothing mounted on it) is never read as its files gone: a disk
// unplugged leaves its link dangling, a share not mounted yet leaves its
// mount point empty, or holding only what was written into it since. Its
// entries stay listed until it is back. The program
// keeps each kind's folder holding what the rows name, so an empty one is
// taken as away, not emptied: a folder the user emptied by hand keeps its
// entries (and its rows their names) until the program next puts a file in
// it.
namespace FilesToRemove {

// Inside the write.
void note(Connection& c, const std::vector<std::string>& paths);

// After the write: removes those of `paths` the rule admits inside one of
// `folders` (their kind's) and forgets them and the refused ones. One that
// could not be removed (its folder away, or refusing) stays for the next
// open; those are returned, and named in the app log (of many in a folder
// away, the first few). Never throws.
std::vector<std::string> remove(const TLDatabase& db, const std::vector<std::string>& paths,
                                const std::vector<std::filesystem::path>& folders);

// After the program's start, on a worker (it removes files, and may list a
// folder): everything listed, each inside any kind's folder.
void removeLeftovers(const TLDatabase& db);

// Whether a kind's folder is away, as above.
bool away(const std::filesystem::path& folder);

// The kinds' folders of `db` that are away, looked at once: `holds` says
// whether a stored path (relative ones from the data folder) lies in one,
// where what it names is not known to be gone.
class AwayFolders {
public:
    explicit AwayFolders(const TLDatabase& db);
    bool holds(const std::string& path) const;

private:
    std::filesystem::path base_;
    std::vector<std::filesystem::path> forms_;
};

}  // namespace FilesToRemove

}  // namespace tessaloom
