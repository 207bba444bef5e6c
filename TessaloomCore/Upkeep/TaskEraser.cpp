#include "TessaloomCore/Upkeep/TaskEraser.hpp"

#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Storage/FilesToRemove.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/Migrations.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Upkeep/TaskMerger.hpp"

#include <algorithm>
#include <map>
#include <set>

namespace tessaloom {

namespace {

using IdSet = std::set<std::int64_t>;

std::vector<std::int64_t> sorted(const IdSet& s) { return {s.begin(), s.end()}; }

// Runs `sql` once per slice of ids; `{ids}` in the text stands for the slice.
template <class F>
void eachSlice(Connection& c, std::string_view sql, const std::vector<std::int64_t>& ids, F&& row) {
    for (const std::string& list : sqlIdListSlices(ids)) {
        std::string text(sql);
        for (auto at = text.find("{ids}"); at != std::string::npos; at = text.find("{ids}"))
            text.replace(at, 5, list);
        auto q = c.prepare(text);
        while (q.step()) row(q);
    }
}

void runSlices(Connection& c, std::string_view sql, const std::vector<std::int64_t>& ids) {
    eachSlice(c, sql, ids, [](Statement&) {});
}

// Rows whose text column is one of `values`, bound in slices of 500.
template <class F>
void eachTextMatch(Connection& c, std::string_view select, const std::vector<std::string>& values, F&& row) {
    for (std::size_t at = 0; at < values.size(); at += 500) {
        std::size_t n = std::min<std::size_t>(500, values.size() - at);
        std::string sql(select);
        sql += " IN (";
        for (std::size_t i = 0; i < n; ++i) sql += i ? ",?" : "?";
        sql += ")";
        auto q = c.prepare(sql);
        for (std::size_t i = 0; i < n; ++i) q.bind(static_cast<int>(i + 1), values[at + i]);
        while (q.step()) row(q);
    }
}

// The references from `column` of the erased observations that no other
// observation shares.
IdSet onlyReferenced(Connection& c, const char* column, const std::vector<std::int64_t>& observations,
                     const IdSet& erased) {
    IdSet found;
    std::string col(column);
    eachSlice(c, "SELECT DISTINCT " + col + " FROM observations WHERE id IN {ids} AND " + col + " IS NOT NULL",
              observations, [&](Statement& q) { found.insert(q.int64(0)); });
    eachSlice(c, "SELECT " + col + ", id FROM observations WHERE " + col + " IN {ids}", sorted(found),
              [&](Statement& q) {
                  if (!erased.contains(q.int64(1))) found.erase(q.int64(0));
              });
    return found;
}

// A task line of the judges' prompts: "- id=" key " | " title, then more
// " | " cells. Neither the key nor the title is quoted there.
bool listsTask(std::string_view field, std::string_view word) {
    for (std::size_t at = 0; at < field.size();) {
        const auto end = std::min(field.find('\n', at), field.size());
        std::string_view line = field.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with("- id=")) continue;
        line.remove_prefix(5);
        const auto bar = line.find(" | ");
        const std::string_view key = line.substr(0, bar);
        if (key == word) return true;
        if (bar == std::string_view::npos) continue;
        const std::string_view rest = line.substr(bar + 3);
        if (rest.starts_with(word) && (rest.size() == word.size() || rest.substr(word.size()).starts_with(" | ")))
            return true;
    }
    return false;
}

bool names(const std::string& field, const std::string& word) {
    if (field == word || listsTask(field, word)) return true;
    std::string json;
    JSONValue::appendString(json, word);
    // A quoted value as stored: plain, JSON-escaped, or inside a JSON string.
    std::string nested = "\\\"" + json.substr(1, json.size() - 2) + "\\\"";
    return field.find('"' + word + '"') != std::string::npos || field.find(json) != std::string::npos ||
           field.find(nested) != std::string::npos;
}

std::optional<GraphNode> task(Connection& c, const std::string& key) { return GraphTx(c).node("Task", key); }

}  // namespace

std::vector<std::string> TaskEraser::searchWords(const std::vector<std::string>& taskKeys, Connection& c) {
    std::vector<std::string> words;
    for (const std::string& key : taskKeys)
        if (auto t = task(c, key)) {
            if (!t->key.empty()) words.push_back(t->key);
            if (!t->title.empty()) words.push_back(t->title);
        }
    return words;
}

std::vector<std::int64_t> TaskEraser::batchesNaming(const std::vector<std::string>& words, Connection& c) {
    std::vector<std::int64_t> out;
    for (const std::string& word : words) {
        auto q = c.prepare(
            "SELECT id, user_prompt, raw_response, llm_patch, applied_patch FROM batches "
            "WHERE instr(COALESCE(user_prompt, ''), ?1) > 0 OR instr(COALESCE(raw_response, ''), ?1) > 0 "
            "OR instr(COALESCE(llm_patch, ''), ?1) > 0 OR instr(COALESCE(applied_patch, ''), ?1) > 0 ORDER BY id");
        q.bind(1, word);
        while (q.step())
            for (int column = 1; column <= 4; ++column)
                if (names(q.optText(column).value_or(""), word)) {
                    out.push_back(q.int64(0));
                    break;
                }
    }
    return out;
}

void RecordEraser::apply(const Rows& rows, Connection& c, TaskEraser::Report& report, bool dry) {
    const auto& O = rows.observationIds;
    const auto& C = rows.chatMessageIds;
    const auto& R = rows.recordingIds;
    const IdSet erased(O.begin(), O.end());

    const auto texts = sorted(onlyReferenced(c, "text_id", O, erased));
    IdSet cardSet = onlyReferenced(c, "card_id", O, erased);
    cardSet.insert(rows.cardIds.begin(), rows.cardIds.end());
    const auto K = sorted(cardSet);

    IdSet batchSet(rows.batchIds.begin(), rows.batchIds.end());
    auto addBatch = [&](Statement& q) { batchSet.insert(q.int64(0)); };
    eachSlice(c, "SELECT batch_id FROM observations WHERE id IN {ids} AND batch_id IS NOT NULL", O, addBatch);
    eachSlice(c, "SELECT batch_id FROM chat_messages WHERE id IN {ids} AND batch_id IS NOT NULL", C, addBatch);
    eachSlice(c, "SELECT batch_id FROM recordings WHERE id IN {ids} AND batch_id IS NOT NULL", R, addBatch);
    const auto B = sorted(batchSet);

    std::set<std::string> files(report.files.begin(), report.files.end());
    auto addFile = [&](Statement& q) { files.insert(q.text(0)); };
    eachSlice(c, "SELECT screenshot_path FROM observations WHERE id IN {ids} AND screenshot_path IS NOT NULL", O,
              addFile);
    eachSlice(c, "SELECT screenshot_path FROM screen_cards WHERE id IN {ids} AND screenshot_path IS NOT NULL", K,
              addFile);
    eachSlice(c, "SELECT audio_path FROM recordings WHERE id IN {ids} AND audio_path IS NOT NULL", R, addFile);
    const std::vector<std::string> candidates(files.begin(), files.end());
    eachTextMatch(c, "SELECT id, screenshot_path FROM observations WHERE screenshot_path", candidates,
                  [&](Statement& q) {
                      if (!erased.contains(q.int64(0))) files.erase(q.text(1));
                  });
    eachTextMatch(c, "SELECT id, screenshot_path FROM screen_cards WHERE screenshot_path", candidates,
                  [&](Statement& q) {
                      if (!cardSet.contains(q.int64(0))) files.erase(q.text(1));
                  });

    std::int64_t suggestions = 0;
    eachSlice(c, "SELECT COUNT(*) FROM event_suggestions WHERE evidence_id IN {ids}", O,
              [&](Statement& q) { suggestions += q.int64(0); });

    report.observations += static_cast<std::int64_t>(O.size());
    report.chats += static_cast<std::int64_t>(C.size());
    report.recordings += static_cast<std::int64_t>(R.size());
    report.texts += static_cast<std::int64_t>(texts.size());
    report.cards += static_cast<std::int64_t>(K.size());
    report.suggestions += suggestions;
    report.batches += static_cast<std::int64_t>(B.size());
    report.files.assign(files.begin(), files.end());
    if (dry) return;

    runSlices(c, "DELETE FROM event_suggestions WHERE evidence_id IN {ids}", O);
    runSlices(c, "UPDATE file_events SET observation_id = NULL WHERE observation_id IN {ids}", O);
    runSlices(c, "DELETE FROM observations WHERE id IN {ids}", O);
    runSlices(c, "DELETE FROM text_snapshots WHERE id IN {ids}", texts);
    runSlices(c, "DELETE FROM screen_cards WHERE id IN {ids}", K);
    runSlices(c, "DELETE FROM chat_messages WHERE id IN {ids}", C);
    runSlices(c, "DELETE FROM recordings WHERE id IN {ids}", R);
    runSlices(c,
              "UPDATE batches SET user_prompt = NULL, raw_response = NULL, llm_patch = NULL, applied_patch = NULL "
              "WHERE id IN {ids}",
              B);
}

TaskEraser::Report TaskEraser::eraseTasks(const std::vector<std::string>& taskKeys, Connection& c, double now,
                                          bool dry, const std::optional<std::vector<std::int64_t>>& batches) {
    std::vector<GraphNode> tasks;
    for (const std::string& key : taskKeys)
        if (auto t = task(c, key)) tasks.push_back(std::move(*t));
    Report report;
    if (tasks.empty()) return report;

    std::vector<std::int64_t> ids;
    std::vector<std::string> keys;
    for (const GraphNode& t : tasks) {
        report.tasks.push_back(t.title);
        ids.push_back(t.id);
        keys.push_back(t.key);
    }
    report.title = Text::joined(report.tasks, ", ");
    const auto words = searchWords(keys, c);

    RecordEraser::Rows rows;
    rows.batchIds = batches ? *batches : batchesNaming(words, c);
    eachSlice(c, "SELECT id FROM observations WHERE task_id IN {ids}", ids,
              [&](Statement& q) { rows.observationIds.push_back(q.int64(0)); });
    eachSlice(c, "SELECT id FROM chat_messages WHERE task_id IN {ids}", ids,
              [&](Statement& q) { rows.chatMessageIds.push_back(q.int64(0)); });
    eachSlice(c, "SELECT id FROM recordings WHERE task_id IN {ids}", ids,
              [&](Statement& q) { rows.recordingIds.push_back(q.int64(0)); });
    eachTextMatch(c, "SELECT COUNT(*) FROM digests WHERE task_key", keys,
                  [&](Statement& q) { report.digests += q.int64(0); });
    eachSlice(c, "SELECT COUNT(*) FROM edges WHERE dst IN {ids} AND type IN ('PART_OF', 'FOR')", ids,
              [&](Statement& q) { report.nodes += q.int64(0); });

    RecordEraser::apply(rows, c, report, dry);
    if (dry) return report;

    for (const std::string& key : keys) c.run("DELETE FROM usage_ledger WHERE task_key = ?", key);
    for (const std::string& word : words)
        c.run("UPDATE file_suggestions SET context = NULL WHERE context IS NOT NULL AND instr(context, ?) > 0", word);
    std::vector<std::int64_t> apps;
    eachSlice(c,
              "SELECT DISTINCT e.dst FROM edges e WHERE e.type = 'USED' AND e.src IN "
              "(SELECT src FROM edges WHERE type = 'PART_OF' AND dst IN {ids})",
              ids, [&](Statement& q) { apps.push_back(q.int64(0)); });
    for (const std::string& key : keys) TaskMerger::retire(key, c, now);
    for (std::int64_t app : apps)
        if (c.scalarInt("SELECT COUNT(*) FROM edges WHERE src = ? OR dst = ?", app, app).value_or(0) == 0)
            c.run("DELETE FROM nodes WHERE id = ?", app);
    return report;
}

std::vector<std::string> TaskEraser::themeTaskKeys(const std::string& name, Connection& c) {
    GraphTx tx(c);
    std::optional<GraphNode> theme;
    for (GraphNode& n : tx.nodes("Theme"))
        if (n.title == name) {
            theme = std::move(n);
            break;
        }
    if (!theme) return {};
    return themeTaskKeys(theme->id, c);
}

std::vector<std::string> TaskEraser::themeTaskKeys(std::int64_t themeId, Connection& c) {
    std::vector<std::string> keys;
    auto q = c.prepare("SELECT n.key FROM edges e JOIN nodes n ON n.id = e.src AND n.label = ? "
                       "WHERE e.dst = ? AND e.type = ? ORDER BY n.id");
    q.bindAll("Task", themeId, "PART_OF");
    while (q.step()) keys.push_back(q.text(0));
    return keys;
}

TaskEraser::Report TaskEraser::eraseTheme(const std::string& name, Connection& c, double now, bool dry,
                                          const std::optional<std::vector<std::int64_t>>& batches) {
    return eraseTasks(themeTaskKeys(name, c), c, now, dry, batches);
}

TaskEraser::Report TaskEraser::erase(const Target& target, Connection& c, double now, bool dry,
                                     const std::optional<std::vector<std::int64_t>>& batches) {
    if (const auto* t = std::get_if<TaskTarget>(&target)) return eraseTasks({t->key}, c, now, dry, batches);
    return eraseTheme(std::get<ThemeTarget>(target).name, c, now, dry, batches);
}

TaskEraser::Report TaskEraser::erase(TLDatabase& db, const Target& target, double now, bool dry) {
    auto batches = db.read([&](Connection& c) {
        auto keys = std::holds_alternative<TaskTarget>(target)
                        ? std::vector<std::string>{std::get<TaskTarget>(target).key}
                        : themeTaskKeys(std::get<ThemeTarget>(target).name, c);
        return batchesNaming(searchWords(keys, c), c);
    });
    if (dry) return db.read([&](Connection& c) { return erase(target, c, now, true, batches); });
    auto report = db.write([&](Connection& c) {
        auto r = erase(target, c, now, false, batches);
        if (r.tasks.empty()) return r;
        FilesToRemove::note(c, r.files);
        // Started in the same write, the indexes' merges let go of the
        // erased words: a program killed before their end carries them on at
        // the next open.
        mergeIndexes(c);
        return r;
    });
    if (report.tasks.empty()) return report;
    report.filesLeft = FilesToRemove::remove(db, report.files, {db.capturesDirectory(), db.recordingsDirectory()});
    // Deleted rows are overwritten where they lay, in new pages of the log;
    // the old pages go from the file once the log is copied back into it.
    db.scrubLog();
    return report;
}

void TaskEraser::mergeIndexes(Connection& c) {
    constexpr const char* kIndexes[] = {"screen_cards_fts",       "nodes_chat_fts",  "text_snapshots_chat_fts",
                                        "chat_messages_chat_fts", "digests_fts",     "recordings_fts",
                                        "observation_places_fts", "app_conversation_titles_fts"};
    Migrations::mergeSearchIndexes(c, kIndexes);
    Migrations::mergeSearchIndexes(c, Migrations::shortWordIndexes);
}

}  // namespace tessaloom
