#pragma once
#include "TessaloomApp/Snapshots/Snapshot.hpp"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tessaloom::SnapshotRunner {

// The snapshot mode, which replaces the program: renders every catalogue
// entry into "<folder>/<name>.png" and prints "fonts: …", then "ok NAME" or
// "FAIL NAME" per entry in catalogue order. The database and the ChatGPT
// sign-in file point into the folder first (neither is created), so the run
// never reads or writes the user's own. Returns the exit status: 1 when any
// entry failed, else 0.
int run(const std::string& folder, int argc, char** argv);

// Builds every entry's view, then renders each into the folder, writing its
// line to `out`; a view that throws, yields nothing or cannot be written is
// that entry's "FAIL" line and the others go on. Needs the application
// object. Returns the number of failures.
int renderAll(const std::vector<Snapshot>& entries, const std::filesystem::path& folder, std::FILE* out);

}  // namespace tessaloom::SnapshotRunner
