#pragma once
#include "TessaloomCore/Files/FileSuggestion.hpp"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom {

class Connection;
class TLDatabase;

// The only reader and writer of `file_suggestions` and `folder_prefs` in the
// filing feature. Every operation is its own transaction and throws
// DatabaseError unchanged.
class FileSuggestionStore {
public:
    explicit FileSuggestionStore(TLDatabase& db) : db_(&db) {}

    FileSuggestion insert(FileSuggestion suggestion) const;
    std::optional<FileSuggestion> suggestion(std::int64_t id) const;
    std::vector<FileSuggestion> pending() const;
    std::vector<FileSuggestion> decided(int limit, int offset) const;
    std::int64_t decidedCount() const;
    // Writes every column of the record's row; a missing row or id fails.
    void update(const FileSuggestion& suggestion) const;
    // Writes every column only while the row's status is still `expected`;
    // false when it no longer is (another decision came first).
    bool update(const FileSuggestion& suggestion, const std::string& expected) const;
    bool hasPending(const std::string& path) const;
    bool recentlyUndone(const std::string& path, double since) const;
    // Closes pending suggestions whose file is gone; a row decided meanwhile
    // keeps its decision. Returns the ids it closed.
    std::vector<std::int64_t> closeGone(double now, const std::function<bool(const std::string&)>& fileExists) const;

    std::optional<std::string> learnedFolder(const std::string& key) const;
    void learn(const std::string& key, const std::string& folder, double now) const;
    void forget(const std::string& key) const;

    static void update(Connection& c, const FileSuggestion& suggestion);

private:
    TLDatabase* db_;
};

}  // namespace tessaloom
