#pragma once
// Stores as earlier releases left them: the schema steps of that release run
// and recorded, and nothing of the steps after it, which run at the next
// opening as they do for a user who updates.
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::testing {

// How many schema steps run before the one named `identifier`.
inline std::size_t stepsBefore(std::string_view identifier) {
    const auto& steps = TLDatabase::migrator();
    const auto at = std::find_if(steps.begin(), steps.end(), [&](const auto& s) { return s.identifier == identifier; });
    if (at == steps.end()) throw std::invalid_argument("no schema step " + std::string(identifier));
    return static_cast<std::size_t>(at - steps.begin());
}

// Makes the store at `database` (a new file) with the first `applied` steps
// run and recorded, then lets `seed` write the rows that release had.
inline void makeStoreStoppedAt(const std::string& database, std::size_t applied,
                               const std::function<void(Connection&)>& seed = {}) {
    const auto& steps = TLDatabase::migrator();
    if (applied > steps.size()) throw std::invalid_argument("more steps than there are");
    Connection c(database, Connection::Mode::readWrite);
    TLDatabase::applyMigrations(c, {steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(applied)});
    if (seed) seed(c);
}

// Every table, index, view and trigger of the store with its SQL, one a
// line: a store that went through its updates reads as a new one does.
inline std::string schemaOf(const TLDatabase& db) {
    return db.read([](Connection& c) {
        std::string out;
        auto q = c.prepare("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                           "ORDER BY type, name");
        while (q.step()) out += q.text(0) + " " + q.text(1) + ": " + q.optText(2).value_or("") + "\n";
        return out;
    });
}

inline constexpr std::string_view kFirstShortWordStep = "v27-short-word-indexes";

// A store of the release before the short-word search indexes, with the rows
// `seed` writes.
inline void makeStoreBeforeShortWordIndexes(const std::string& database, const std::function<void(Connection&)>& seed) {
    makeStoreStoppedAt(database, stepsBefore(kFirstShortWordStep), seed);
}

// The same, holding every row of the store at `rowsOf` (closed) in the
// tables that release had. Its own search indexes are written as the rows
// go in, as that release wrote them.
inline void makeStoreBeforeShortWordIndexes(const std::string& database, const std::string& rowsOf) {
    makeStoreBeforeShortWordIndexes(database, [&](Connection& c) {
        c.run("ATTACH DATABASE ? AS later", rowsOf);
        std::vector<std::string> tables;
        {
            auto q = c.prepare("SELECT name FROM pragma_table_list WHERE schema = 'main' AND type = 'table' AND "
                               "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' AND name != 'tl_migrations' ORDER BY name");
            while (q.step()) tables.push_back(q.text(0));
        }
        // The tables go in by name, children before their parents.
        c.exec("BEGIN; PRAGMA defer_foreign_keys = ON");
        // Rows the steps wrote themselves (the pinned skills) are replaced.
        for (const auto& table : tables)
            c.exec("DELETE FROM main.\"" + table + "\"; INSERT INTO main.\"" + table + "\" SELECT * FROM later.\"" +
                   table + "\"");
        c.exec("COMMIT");
        c.exec("DETACH DATABASE later");
    });
}

}  // namespace tessaloom::testing
