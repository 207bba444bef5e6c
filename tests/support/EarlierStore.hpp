#pragma once
// A store as a release before the short-word search indexes left it.
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/Migrations.hpp"

#include <string>
#include <vector>

namespace tessaloom::testing {

// Takes the short-word indexes, their tables and triggers and the record of
// their two schema steps out of the store at `database` (closed): the steps
// run again, and the indexes are filled, at the program's next start.
inline void undoShortWordUpdate(const std::string& database) {
    Connection c(database, Connection::Mode::readWrite);
    std::vector<std::string> drops;
    {
        auto q = c.prepare("SELECT type, name FROM sqlite_master WHERE type IN ('trigger', 'table') AND "
                           "(name LIKE '%\\_bigrams\\_a_' ESCAPE '\\' OR name LIKE '%\\_bigram\\_rows' ESCAPE '\\' "
                           "OR name = 'short_word_fill')");
        while (q.step())
            if (q.text(0) == "trigger") drops.push_back("DROP TRIGGER " + q.text(1));
            else drops.push_back("DROP TABLE " + q.text(1));
    }
    for (const char* index : Migrations::shortWordIndexes) drops.push_back(std::string("DROP TABLE ") + index);
    for (const auto& drop : drops) c.exec(drop);
    c.exec("DELETE FROM tl_migrations WHERE identifier IN ('v27-short-word-indexes', 'v28-more-short-word-indexes')");
    c.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

}  // namespace tessaloom::testing
