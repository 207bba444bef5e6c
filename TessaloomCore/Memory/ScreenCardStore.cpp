#include "TessaloomCore/Memory/ScreenCardStore.hpp"

#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

namespace tessaloom {

namespace {

std::optional<ScreenCard> byId(Connection& c, std::int64_t id) {
    auto q = c.prepare("SELECT * FROM screen_cards WHERE id = ?");
    q.bind(1, id);
    if (!q.step()) return std::nullopt;
    return ScreenCardStore::fromRow(q);
}

std::vector<ScreenCard> all(Statement& q) {
    std::vector<ScreenCard> out;
    while (q.step()) out.push_back(ScreenCardStore::fromRow(q));
    return out;
}

}  // namespace

ScreenCard ScreenCardStore::fromRow(const Statement& row) {
    ScreenCard c;
    c.id = row.requiredInt64("id");
    c.tsStart = row.requiredReal("ts_start");
    c.tsEnd = row.requiredReal("ts_end");
    c.screenHash = row.requiredInt64("screen_hash");
    c.screenshotPath = row.optText("screenshot_path");
    c.appBundle = row.requiredText("app_bundle");
    c.appName = row.requiredText("app_name");
    c.windowTitle = row.optText("window_title");
    c.uri = row.optText("uri");
    c.activity = row.requiredText("activity");
    c.content = row.requiredText("content");
    c.kind = row.requiredText("kind");
    c.entities = row.requiredText("entities");
    c.batchId = row.optInt64("batch_id");
    c.createdAt = row.requiredReal("created_at");
    return c;
}

ScreenCard ScreenCardStore::insert(Connection& c, ScreenCard card) {
    c.run("INSERT INTO screen_cards(id, ts_start, ts_end, screen_hash, screenshot_path, app_bundle, app_name, "
          "window_title, uri, activity, content, kind, entities, batch_id, created_at) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          card.id, card.tsStart, card.tsEnd, card.screenHash, card.screenshotPath, card.appBundle, card.appName,
          card.windowTitle, card.uri, card.activity, card.content, card.kind, card.entities, card.batchId,
          card.createdAt);
    card.id = c.lastInsertRowid();
    return card;
}

std::vector<ScreenCard> ScreenCardStore::recentCards(Connection& c, const std::string& appBundle,
                                                     const std::optional<std::string>& title,
                                                     const std::optional<std::string>& uri, double since) {
    auto q = c.prepare(
        "SELECT * FROM screen_cards WHERE app_bundle = ? AND COALESCE(window_title, '') = ? AND COALESCE(uri, '') = ? "
        "AND ts_end >= ?\nORDER BY ts_end DESC LIMIT 20");
    q.bindAll(appBundle, title.value_or(""), uri.value_or(""), since);
    return all(q);
}

void ScreenCardStore::extend(Connection& c, std::int64_t cardId, double to) {
    c.run("UPDATE screen_cards SET ts_end = MAX(ts_end, ?) WHERE id = ?", to, cardId);
}

void ScreenCardStore::link(Connection& c, const std::vector<std::int64_t>& observationIds, std::int64_t cardId) {
    if (observationIds.empty()) return;
    c.run("UPDATE observations SET card_id = ? WHERE id IN " + sqlIdList(observationIds), cardId);
}

std::optional<ScreenCard> ScreenCardStore::linkedCard(Connection& c, const std::vector<std::int64_t>& observationIds) {
    if (observationIds.empty()) return std::nullopt;
    const auto id = c.scalarInt("SELECT card_id FROM observations WHERE id IN " + sqlIdList(observationIds) +
                                " AND card_id IS NOT NULL GROUP BY card_id ORDER BY COUNT(*) DESC LIMIT 1");
    if (!id) return std::nullopt;
    return byId(c, *id);
}

std::optional<ScreenCard> ScreenCardStore::card(std::int64_t id) const {
    return db_->read([&](Connection& c) { return byId(c, id); });
}

std::vector<ScreenCard> ScreenCardStore::cards(double from, double to, int limit) const {
    return db_->read([&](Connection& c) {
        auto q = c.prepare("SELECT * FROM screen_cards WHERE ts_end >= ? AND ts_start <= ? ORDER BY ts_start LIMIT ?");
        q.bindAll(from, to, limit);
        return all(q);
    });
}

std::vector<ScreenCard> ScreenCardStore::cards(std::int64_t ofTask, double from, double to) const {
    return db_->read([&](Connection& c) {
        auto q = c.prepare(
            "SELECT DISTINCT c.* FROM screen_cards c JOIN observations o ON o.card_id = c.id\n"
            "WHERE o.task_id = ? AND o.ts >= ? AND o.ts <= ? ORDER BY c.ts_start");
        q.bindAll(ofTask, from, to);
        return all(q);
    });
}

}  // namespace tessaloom
