#pragma once
// Whether the short-word search indexes name exactly the rows that hold a
// word of one or two characters now, as the database's own caseless
// substring test finds them: a row left out after a write, or a row an
// update or delete left behind, shows as a difference.
#include "TessaloomCore/Storage/Migrations.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <set>
#include <string>
#include <vector>

namespace tessaloom::testing {

// One line per index and word that differs; empty when all agree. Indexes
// still being filled are compared too: fill them first.
inline std::string bigramIndexDifferences(TLDatabase& db, const std::vector<std::string>& pairs) {
    struct Index {
        std::string name;
        std::string holding;  // the rows whose text holds the bound pair
        std::string named;    // the rows the index names for the bound query
    };
    const auto plain = [](const std::string& index, const std::string& table, const std::string& text) {
        return Index{index, "SELECT id FROM " + table + " r WHERE instr(lower(" + text + "), lower(?)) > 0",
                     "SELECT rowid FROM " + index + " WHERE " + index + " MATCH ?"};
    };
    const Index indexes[] = {
        {"text_snapshots_bigrams", "SELECT id FROM text_snapshots WHERE instr(lower(text), lower(?)) > 0",
         "SELECT rowid FROM text_snapshots_bigrams WHERE text_snapshots_bigrams MATCH ?"},
        {"observations_place_bigrams",
         "SELECT id FROM observations o WHERE instr(lower(" + Migrations::observationPlaceText("o") + "), lower(?)) > 0",
         "SELECT rowid FROM observations_place_bigrams WHERE observations_place_bigrams MATCH ?"},
        {"screen_cards_bigrams",
         "SELECT id FROM screen_cards s WHERE instr(lower(" + Migrations::cardSearchText("s") + "), lower(?)) > 0",
         "SELECT rowid FROM screen_cards_bigrams WHERE screen_cards_bigrams MATCH ?"},
        {"app_messages_bigrams",
         "SELECT id FROM app_messages WHERE json_extract(payload, '$.status') = 'complete' AND instr(lower(" +
             Migrations::messageSearchText("payload") + "), lower(?)) > 0",
         // Every row the index itself names: one whose message is gone from
         // the row map is a stale entry a delete left behind.
         "SELECT coalesce(r.message_id, 'stale index row ' || b.rowid) FROM app_messages_bigrams b "
         "LEFT JOIN app_messages_bigram_rows r ON r.id = b.rowid WHERE app_messages_bigrams MATCH ?"},
        plain("nodes_bigrams", "nodes", Migrations::nodeSearchText("r")),
        plain("chat_messages_bigrams", "chat_messages", Migrations::chatMessageSearchText("r")),
        plain("digests_bigrams", "digests", Migrations::digestSearchText("r")),
        plain("recordings_bigrams", "recordings", Migrations::recordingSearchText("r")),
        {"app_conversation_titles_bigrams",
         "SELECT id FROM app_conversations WHERE instr(lower(json_extract(payload, '$.title')), lower(?)) > 0",
         "SELECT conversation_id FROM app_conversations_bigram_rows WHERE id IN (SELECT rowid FROM "
         "app_conversation_titles_bigrams WHERE app_conversation_titles_bigrams MATCH ?)"},
    };
    return db.read([&](Connection& c) {
        std::string out;
        for (const auto& index : indexes)
            for (const auto& pair : pairs) {
                std::set<std::string> holding, named;
                auto rows = c.prepare(index.holding);
                rows.bind(1, pair);
                while (rows.step()) holding.insert(rows.text(0));
                auto q = c.prepare(index.named);
                q.bind(1, "\"" + pair + "\"");
                while (q.step()) named.insert(q.text(0));
                if (holding != named)
                    out += fmt::format("{} \"{}\": rows {} named {}\n", index.name, pair, fmt::join(holding, ","),
                                       fmt::join(named, ","));
            }
        return out;
    });
}

}  // namespace tessaloom::testing
