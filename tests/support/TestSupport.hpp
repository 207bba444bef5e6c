#pragma once
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <filesystem>
#include <memory>
#include <string>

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
