#pragma once
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace tessaloom::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A folder in which no entry can be added or removed, by root neither, while
// the object lives (the immutable flag for root, else the folder's mode).
class RefusingFolder {
public:
    explicit RefusingFolder(std::filesystem::path folder);
    ~RefusingFolder();
    RefusingFolder(const RefusingFolder&) = delete;
    RefusingFolder& operator=(const RefusingFolder&) = delete;

private:
    void set(bool refusing);
    std::filesystem::path folder_;
};

// A real, migrated database file in its own temporary folder.
class TempDatabase {
public:
    TempDatabase();
    TLDatabase& get() { return *db_; }
    const std::filesystem::path& folder() const { return dir_.path(); }
    std::string filePath() const { return (dir_.path() / "tessaloom.sqlite").string(); }

private:
    TempDir dir_;
    std::unique_ptr<TLDatabase> db_;
};

// Which of the pieces of `text` that a search index writes into the
// database file are on disk: in the file at `file` or in its write-ahead
// log. The pieces are every run of three characters (the terms of a trigram
// index), each character of `text` outside ASCII and each pair of adjacent
// ones: an index keeps a term whole where no term before it starts alike,
// and an entry it only marked as deleted stays in its segments until they
// are merged, where no query reads it.
std::vector<std::string> piecesOnDisk(const std::string& file, std::string_view text);

// Waits until the condition holds, up to the given seconds stretched for a
// loaded machine; false when it never came, which is a hang.
bool eventually(double seconds, const std::function<bool()>& condition);

// Runs this test program again as a child with the given gtest filter and the
// environment variables ("NAME=value") added to this one's, and waits for it:
// its wait status (a test that kills itself in the middle of its work).
int runThisProgram(const std::string& filter, const std::vector<std::string>& environment);

// Starts it so without waiting, for children that run side by side: the
// child's process id, or -1 when it could not start. It inherits every file
// descriptor not marked close-on-exec.
pid_t startThisProgram(const std::string& filter, const std::vector<std::string>& environment);
// Waits for a child started so: its wait status, -1 for no such child.
int waitForProgram(pid_t pid);

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace tessaloom::testing
