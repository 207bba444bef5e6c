#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaloom {

class Connection;
class TLDatabase;

// How much disk space the application's data takes, in eleven categories,
// and how fast each has grown over the last 30 days.
struct StorageUsage {
    enum class Category {
        screenshots, screenText, batchLog, observations, screenCards, aiRequests, digests, graph, chatLibrary,
        recordings, other
    };
    static constexpr std::array<Category, 11> allCategories{
        Category::screenshots, Category::screenText, Category::batchLog,    Category::observations,
        Category::screenCards, Category::aiRequests, Category::digests,     Category::graph,
        Category::chatLibrary, Category::recordings, Category::other};

    std::map<Category, std::int64_t> bytes;        // measured categories only
    std::map<Category, std::int64_t> dailyGrowth;  // categories whose growth table holds content
    std::int64_t databaseFileBytes = 0;            // database file plus its "-wal"
    int freePages = 0;
    int pageSize = 0;
    bool measuredWithDBStat = false;

    bool operator==(const StorageUsage&) const = default;
    std::int64_t total() const;
    std::int64_t totalDailyGrowth() const;

    // Blocks while it reads the whole database; run it off the GUI thread.
    // Throws DatabaseError.
    static StorageUsage measure(TLDatabase& db, const std::optional<std::filesystem::path>& capturesDir, double now);
    static Category category(std::string_view tableOrIndexName);
    static std::map<Category, std::int64_t> growth(Connection& c, const std::map<Category, std::int64_t>& bytes,
                                                   double since);
    static std::vector<std::pair<std::string, std::int64_t>> estimateTables(Connection& c);
    // Allocated bytes of every regular file below the folder; 0 when unreadable.
    static std::int64_t folderBytes(const std::filesystem::path& folder);
};

std::string_view toString(StorageUsage::Category category);
std::string_view title(StorageUsage::Category category);

}  // namespace tessaloom
