#pragma once
#include "TessaloomCore/Models/ScreenCard.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom {

class Connection;
class Statement;
class TLDatabase;

// Inserts, extends, links and finds screen cards. The static operations run
// inside the caller's transaction; the instance reads open their own.
class ScreenCardStore {
public:
    explicit ScreenCardStore(TLDatabase& db) : db_(&db) {}

    // A card from a `SELECT *` row; throws DatabaseError for a missing or
    // mistyped required column.
    static ScreenCard fromRow(const Statement& row);

    // Stores the card (an `id` already set is kept) and returns it with its id.
    static ScreenCard insert(Connection& c, ScreenCard card);
    // Cards of the same app, window title and address (absent matching NULL
    // or empty) that ended at or after `since`; at most 20, latest end first.
    static std::vector<ScreenCard> recentCards(Connection& c, const std::string& appBundle,
                                               const std::optional<std::string>& title,
                                               const std::optional<std::string>& uri, double since);
    // Moves the card's end forward to `to`; never back.
    static void extend(Connection& c, std::int64_t cardId, double to);
    static void link(Connection& c, const std::vector<std::int64_t>& observationIds, std::int64_t cardId);
    // The card most of these observations are linked to, if it still exists.
    static std::optional<ScreenCard> linkedCard(Connection& c, const std::vector<std::int64_t>& observationIds);

    std::optional<ScreenCard> card(std::int64_t id) const;
    std::vector<ScreenCard> cards(double from, double to, int limit) const;
    std::vector<ScreenCard> cards(std::int64_t ofTask, double from, double to) const;

private:
    TLDatabase* db_;
};

}  // namespace tessaloom
