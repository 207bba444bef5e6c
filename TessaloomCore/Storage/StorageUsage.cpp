#include "TessaloomCore/Storage/StorageUsage.hpp"

#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <sys/stat.h>

#include <numeric>

namespace tessaloom {

namespace {

using Category = StorageUsage::Category;

struct CategoryInfo {
    const char* raw;
    const char* title;
    std::vector<const char*> prefixes;
};

const CategoryInfo& info(Category c) {
    static const CategoryInfo table[] = {
        {"screenshots", "스크린샷", {}},
        {"screenText", "화면 텍스트(검색 색인 포함)", {"text_snapshots", "sqlite_autoindex_text_snapshots"}},
        {"batchLog", "정리 기록", {"batches", "prompt_blobs", "sqlite_autoindex_prompt_blobs"}},
        {"observations", "활동 기록", {"observations", "idx_observations", "idle_spans"}},
        {"screenCards", "화면 카드", {"screen_cards", "idx_screen_cards"}},
        {"aiRequests",
         "AI 도구 요청",
         {"chat_messages", "idx_chat_messages", "chat_cursors", "sqlite_autoindex_chat_messages"}},
        {"digests",
         "요약·사용 시간 기록",
         {"usage_ledger", "idx_usage_ledger", "sqlite_autoindex_usage_ledger", "digests", "idx_digests",
          "sqlite_autoindex_digests", "consolidation_state", "retention_pins"}},
        {"graph",
         "업무 그래프",
         {"nodes", "idx_nodes", "sqlite_autoindex_nodes", "edges", "idx_edges", "sqlite_autoindex_edges"}},
        {"chatLibrary",
         "채팅·보관함",
         {"app_", "idx_app_", "sqlite_autoindex_app_", "library_", "sqlite_autoindex_library_", "project_",
          "sqlite_autoindex_project_"}},
        {"recordings", "녹음", {"recordings", "idx_recordings"}},
        {"other", "기타", {}},
    };
    return table[static_cast<int>(c)];
}

struct GrowthRow {
    Category category;
    const char* table;
    const char* time;  // the column that dates a row
    const char* size;  // an expression for a row's bytes
};

const GrowthRow kGrowth[] = {
    {Category::screenText, "text_snapshots", "created_at", "LENGTH(text)"},
    {Category::batchLog, "batches", "started_at",
     "COALESCE(LENGTH(user_prompt), 0) + COALESCE(LENGTH(raw_response), 0) + COALESCE(LENGTH(llm_patch), 0) + 200"},
    {Category::observations, "observations", "ts",
     "80 + COALESCE(LENGTH(window_title), 0) + COALESCE(LENGTH(url), 0) + COALESCE(LENGTH(doc_path), 0)"},
    {Category::screenCards, "screen_cards", "created_at", "LENGTH(content) + LENGTH(activity)"},
    {Category::aiRequests, "chat_messages", "ts", "LENGTH(text)"},
    {Category::digests, "digests", "created_at", "LENGTH(body) + LENGTH(structured)"},
    {Category::graph, "nodes", "created_at", "LENGTH(props) + LENGTH(title)"},
    {Category::chatLibrary, "app_messages", "created_at", "LENGTH(payload)"},
};

std::string sqlQuoted(std::string_view name) {
    std::string out = "\"";
    for (char ch : name) {
        if (ch == '"') out += '"';
        out += ch;
    }
    out += '"';
    return out;
}

std::int64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : 0;
}

}  // namespace

std::string_view toString(Category c) { return info(c).raw; }
std::string_view title(Category c) { return info(c).title; }

std::int64_t StorageUsage::total() const {
    return std::accumulate(bytes.begin(), bytes.end(), std::int64_t{0},
                           [](std::int64_t s, const auto& e) { return s + e.second; });
}

std::int64_t StorageUsage::totalDailyGrowth() const {
    return std::accumulate(dailyGrowth.begin(), dailyGrowth.end(), std::int64_t{0},
                           [](std::int64_t s, const auto& e) { return s + e.second; });
}

Category StorageUsage::category(std::string_view name) {
    for (auto c : allCategories)
        for (const char* prefix : info(c).prefixes)
            if (name.starts_with(prefix)) return c;
    return Category::other;
}

StorageUsage StorageUsage::measure(TLDatabase& db, const std::optional<std::filesystem::path>& capturesDir,
                                   double now) {
    StorageUsage u;
    db.read([&](Connection& c) {
        u.pageSize = static_cast<int>(c.scalarInt("PRAGMA page_size").value_or(4096));
        u.freePages = static_cast<int>(c.scalarInt("PRAGMA freelist_count").value_or(0));
        bool dbstat = true;
        std::map<Category, std::int64_t> measured;
        try {
            auto q = c.prepare("SELECT name, SUM(pgsize) AS bytes FROM dbstat GROUP BY name");
            while (q.step()) measured[category(q.text(0))] += q.isNull(1) ? 0 : q.int64(1);
        } catch (const std::exception&) {
            // SQLite built without the dbstat table: estimate from content.
            dbstat = false;
        }
        if (dbstat) {
            u.measuredWithDBStat = true;
            u.bytes = std::move(measured);
        } else {
            for (const auto& [name, n] : estimateTables(c)) u.bytes[category(name)] += n;
            const std::int64_t pages = c.scalarInt("PRAGMA page_count").value_or(0);
            const std::int64_t used = (pages - u.freePages) * u.pageSize;
            const std::int64_t sum = u.total();
            if (sum < used) u.bytes[Category::other] += used - sum;
        }
        u.dailyGrowth = growth(c, u.bytes, now - 2'592'000);
    });
    u.bytes[Category::chatLibrary] += folderBytes(db.libraryDirectory());
    u.bytes[Category::recordings] += folderBytes(db.recordingsDirectory());
    if (capturesDir) u.bytes[Category::screenshots] = folderBytes(*capturesDir);
    if (const auto& path = db.path()) u.databaseFileBytes = fileSize(*path) + fileSize(*path + "-wal");
    return u;
}

std::map<Category, std::int64_t> StorageUsage::growth(Connection& c, const std::map<Category, std::int64_t>& bytes,
                                                      double since) {
    std::map<Category, std::int64_t> out;
    for (const auto& row : kGrowth) {
        const std::string time = row.time;
        const std::string size = row.size;
        auto q = c.prepare("SELECT COALESCE(SUM(" + size + "), 0) AS total, COALESCE(SUM(CASE WHEN " + time +
                           " >= ? THEN " + size + " END), 0) AS recent FROM " + row.table);
        q.bind(1, since);
        if (!q.step()) continue;
        const double total = q.real(0);
        const double recent = q.real(1);
        if (total <= 0) continue;
        const auto it = bytes.find(row.category);
        const double measured = it == bytes.end() ? 0.0 : static_cast<double>(it->second);
        out[row.category] = static_cast<std::int64_t>(recent / total * measured / 30.0);
    }
    return out;
}

std::vector<std::pair<std::string, std::int64_t>> StorageUsage::estimateTables(Connection& c) {
    std::vector<std::pair<std::string, std::string>> tables;
    {
        auto q = c.prepare("SELECT name, sql FROM sqlite_master WHERE type = 'table'");
        while (q.step()) tables.emplace_back(q.text(0), q.optText(1).value_or(""));
    }
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& [name, sql] : tables) {
        if (Text::asciiLowercased(sql).starts_with("create virtual")) continue;
        std::vector<std::string> terms;
        auto cols = c.prepare("SELECT name FROM pragma_table_info(?)");
        cols.bind(1, name);
        while (cols.step()) terms.push_back("COALESCE(LENGTH(" + sqlQuoted(cols.text(0)) + "), 0)");
        if (terms.empty()) continue;
        const auto n = c.scalarInt("SELECT COALESCE(SUM(" + Text::joined(terms, " + ") + "), 0) + COUNT(*) * 8 FROM " +
                                   sqlQuoted(name));
        out.emplace_back(name, n.value_or(0));
    }
    return out;
}

std::int64_t StorageUsage::folderBytes(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::int64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) return 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        struct stat st {};
        // Allocated blocks, not the length: a sparse or compressed file takes
        // what the disk gives it.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        total += static_cast<std::int64_t>(st.st_blocks) * 512;
    }
    return total;
}

}  // namespace tessaloom
