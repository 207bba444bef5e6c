#pragma once
// The statements a piece of work runs on the store's writer, and how SQLite
// plans to answer them: a lookup that reads a whole table on a small test
// store reads a year of rows on a user's.
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::testing {

// The text of each statement `work` runs on the writer whose text holds
// `needle`, as it was prepared (its values still "?").
inline std::vector<std::string> statementsRun(TLDatabase& db, std::string_view needle,
                                              const std::function<void()>& work) {
    struct Seen {
        std::string_view needle;
        std::vector<std::string> statements;
    } seen{needle, {}};
    db.outsideTransaction([&](Connection& c) {
        sqlite3_trace_v2(
            c.handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* to, void* statement, void*) {
                auto& s = *static_cast<Seen*>(to);
                const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
                if (sql && std::string_view(sql).find(s.needle) != std::string_view::npos) s.statements.push_back(sql);
                return 0;
            },
            &seen);
    });
    work();
    db.outsideTransaction([](Connection& c) { sqlite3_trace_v2(c.handle(), 0, nullptr, nullptr); });
    return seen.statements;
}

// The lines of the statement's plan, in order.
inline std::vector<std::string> planOf(TLDatabase& db, const std::string& sql) {
    return db.read([&](Connection& c) {
        std::vector<std::string> out;
        auto q = c.prepare("EXPLAIN QUERY PLAN " + sql);
        while (q.step()) out.push_back(q.text(3));
        return out;
    });
}

// The lines of the statement's plan that read a table or an index whole.
inline std::vector<std::string> scansIn(TLDatabase& db, const std::string& sql) {
    std::vector<std::string> out;
    for (auto& detail : planOf(db, sql))
        if (detail.starts_with("SCAN ")) out.push_back(std::move(detail));
    return out;
}

}  // namespace tessaloom::testing
