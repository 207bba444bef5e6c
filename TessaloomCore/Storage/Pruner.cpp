#include "TessaloomCore/Storage/Pruner.hpp"

#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/FilesToRemove.hpp"
#include "TessaloomCore/Storage/Migrations.hpp"
#include "TessaloomCore/Storage/ScreenText.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>
#include <unordered_map>

namespace tessaloom {

namespace {

constexpr double kDay = 86400.0;

const char* const kRaw[] = {"screenText", "batchLog", "observations", "screenCards", "aiRequests", "fileEvents"};

// The key that records how far each category has been pruned.
const char* progressKey(PruneCategory c) {
    switch (c) {
        case PruneCategory::screenText: return "text_pruned_until";
        case PruneCategory::batchLog: return "batches_pruned_until";
        case PruneCategory::observations: return "observations_pruned_until";
        case PruneCategory::screenCards: return "cards_pruned_until";
        case PruneCategory::aiRequests: return "ai_requests_pruned_until";
        case PruneCategory::fileEvents: return "files_pruned_until";
    }
    return "";
}

const char* const kSearchIndexes[] = {"text_snapshots_chat_fts", "nodes_chat_fts", "chat_messages_chat_fts",
                                      "screen_cards_fts",        "app_messages_fts", "digests_fts",
                                      "recordings_fts",          "observation_places_fts",
                                      "app_conversation_titles_fts"};

void sortByRaw(std::vector<PruneCategory>& list) {
    std::sort(list.begin(), list.end(),
              [](PruneCategory a, PruneCategory b) { return toString(a) < toString(b); });
}

std::int64_t fileSize(const std::string& path) {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(n);
}

template <class... Args>
std::int64_t scalar(Connection& c, const std::string& sql, const Args&... args) {
    return c.scalarInt(sql, args...).value_or(0);
}

std::vector<std::int64_t> ids(Connection& c, const std::string& sql, double start, double end) {
    std::vector<std::int64_t> out;
    auto q = c.prepare(sql);
    q.bindAll(start, end);
    while (q.step())
        if (!q.isNull(0)) out.push_back(q.int64(0));
    return out;
}

}  // namespace

std::string_view toString(PruneCategory c) { return kRaw[static_cast<int>(c)]; }

std::optional<PruneCategory> pruneCategory(std::string_view raw) {
    for (auto c : allPruneCategories)
        if (toString(c) == raw) return c;
    return std::nullopt;
}

RetentionPolicy::Item retentionItem(PruneCategory c) { return static_cast<RetentionPolicy::Item>(static_cast<int>(c)); }

std::optional<std::string> PrunePlan::firstDay() const {
    if (days.empty()) return std::nullopt;
    return days.front().day;
}

std::optional<std::string> PrunePlan::lastDay() const {
    if (days.empty()) return std::nullopt;
    return days.back().day;
}

std::string PruneError::description() const { return "처음 정리하기 전에 사용자의 동의가 필요합니다."; }

// ---- planning ----

PrunePlan Pruner::plan(double now, const std::optional<RetentionPolicy>& policy) const {
    return db_->read([&](Connection& c) { return plan(c, now, policy ? *policy : RetentionPolicy::load(c)); });
}

PrunePlan Pruner::plan(Connection& c, double now, const RetentionPolicy& policy) const {
    PrunePlan out;
    out.consentNeeded = !RetentionState::value(c, RetentionState::firstPruneConsentedAt).has_value();
    const auto pins = RetentionState::pins(c);
    const auto pinned = pinnedTaskIds(c, pins);

    std::vector<std::pair<PruneCategory, double>> cutoffs;
    for (auto category : allPruneCategories)
        if (auto days = policy.days(retentionItem(category))) cutoffs.emplace_back(category, now - *days * kDay);
    if (cutoffs.empty()) return out;

    double latest = cutoffs.front().second;
    std::optional<double> earliest;
    for (const auto& [category, cutoff] : cutoffs) {
        latest = std::max(latest, cutoff);
        if (auto t = earliestData(category, c)) earliest = earliest ? std::min(*earliest, *t) : *t;
    }
    if (!earliest || *earliest >= latest) return out;

    const PeriodCalendar& calendar = ledger_->calendar();
    std::unordered_map<std::string, WeekState> weeks;
    std::map<PruneCategory, std::int64_t> counts;

    for (const auto& day : calendar.days(*earliest, latest)) {
        const auto start = calendar.dayStart(day);
        const auto end = calendar.dayEnd(day);
        if (!start || !end) continue;

        std::vector<PruneCategory> listed;
        for (const auto& [category, cutoff] : cutoffs) {
            if (*end > cutoff) continue;
            const auto n = count(category, c, *start, *end, pinned);
            if (n >= 1) {
                listed.push_back(category);
                counts[category] += n;
            }
        }
        if (listed.empty()) continue;

        auto takeBack = [&] {
            for (auto category : listed) counts[category] -= count(category, c, *start, *end, pinned);
        };
        if (RetentionState::anyCovers(pins, day)) {
            takeBack();
            continue;
        }

        const auto week = calendar.week(*start);
        auto memo = weeks.find(week.id);
        if (memo == weeks.end()) memo = weeks.emplace(week.id, state(week, c, now, policy)).first;

        if (const auto* keep = std::get_if<Keep>(&memo->second)) {
            takeBack();
            if (std::find(out.keptWeeks.begin(), out.keptWeeks.end(), week.id) == out.keptWeeks.end()) {
                out.keptWeeks.push_back(week.id);
                out.keptReasons.push_back(keep->reason);
            }
            continue;
        }
        if (const auto* wait = std::get_if<Wait>(&memo->second)) {
            takeBack();
            out.blockedReason = wait->reason;
            break;
        }
        sortByRaw(listed);
        out.estimatedBytes += estimate(listed, c, *start, *end, pinned);
        out.days.push_back({day, std::move(listed)});
    }

    for (const auto& [category, n] : counts)
        if (n > 0) out.counts[category] = n;
    return out;
}

// Recordings count while they may still give a transcript, and once ready
// only with one: the organizer never reads a ready recording whose
// transcript is blank (silent or too short), so it would hold its week back
// for good.
std::int64_t Pruner::unorganisedRows(Connection& c, double start, double end) {
    return scalar(c,
                  "SELECT (SELECT COUNT(*) FROM observations WHERE batch_id IS NULL AND ts >= ?1 AND ts < ?2)\n"
                  "     + (SELECT COUNT(*) FROM chat_messages WHERE batch_id IS NULL AND ts >= ?1 AND ts < ?2)\n"
                  "     + (SELECT COUNT(*) FROM recordings WHERE batch_id IS NULL AND (status IN ('recording', "
                  "'transcribing')\n"
                  "        OR (status = 'ready' AND trim(transcript, ' ' || char(9) || char(10) || char(13)) != ''))\n"
                  "        AND started_at >= ?1 AND started_at < ?2)",
                  start, end);
}

Pruner::WeekState Pruner::state(const PeriodCalendar::Period& week, Connection& c, double now,
                                const RetentionPolicy& policy) const {
    if (now < week.end + closeDelay) return Wait{week.id + " 주가 아직 닫히지 않았어요"};

    // A week the batcher never got through (switched off, or failing) has no
    // summary that stands for its records, so they stay until it has one.
    if (unorganisedRows(c, week.start, week.end) > 0)
        return Keep{week.id + " 주에 아직 정리되지 않은 기록이 있어 이 주 원문은 남겨 뒀어요"};

    const auto tasks = ledger_->activeTasks(c, week);
    struct Seal {
        std::string status;
        std::int64_t attempts;
        std::optional<double> verifiedAt;
    };
    std::unordered_map<std::string, Seal> digests;
    {
        auto q = c.prepare(
            "SELECT task_key, status, attempts, verified_at FROM digests WHERE level = 'week' AND period = ?");
        q.bind(1, week.id);
        while (q.step()) digests[q.text(0)] = {q.text(1), q.int64(2), q.optReal(3)};
    }

    std::optional<std::string> remembered;
    std::vector<std::string> failed;
    std::optional<double> sealedAt;
    for (const auto& key : tasks) {
        auto it = digests.find(key);
        if (it == digests.end()) {
            if (!remembered) remembered = week.id + " 주의 요약을 아직 만들지 않았어요";
        } else if (it->second.status != "draft" && it->second.verifiedAt) {
            sealedAt = sealedAt ? std::max(*sealedAt, *it->second.verifiedAt) : *it->second.verifiedAt;
        } else if (it->second.status == "draft" && it->second.attempts >= 3) {
            failed.push_back(key);
        } else if (!remembered) {
            remembered = week.id + " 주의 요약이 아직 초안이에요";
        }
    }

    if (!failed.empty()) {
        auto q = c.prepare("SELECT title FROM nodes WHERE label = 'Task' AND key = ?");
        q.bind(1, failed.front());
        const std::string title = q.step() ? q.text(0) : failed.front();
        std::string reason = week.id + " 주 '" + Text::prefix(title, 30) + "'";
        if (failed.size() >= 2) reason += " 외 " + std::to_string(failed.size() - 1) + "개";
        reason += " 요약이 검증을 통과하지 못해 이 주 원문은 남겨 뒀어요. 업무 탭 요약의 '고치기'에서 확인하고 저장하면 "
                  "유예 기간 뒤 정리돼요";
        return Keep{std::move(reason)};
    }
    if (remembered) return Wait{*remembered};

    const double gate = (sealedAt ? *sealedAt : week.end + closeDelay) + policy.graceDays * kDay;
    if (now >= gate) return Ready{};
    return Wait{week.id + " 주는 요약 확인 뒤 유예 기간(" + std::to_string(policy.graceDays) + "일) 중이에요"};
}

std::int64_t Pruner::count(PruneCategory category, Connection& c, double start, double end,
                           const std::vector<std::int64_t>& pinned) const {
    const std::string filter = notPinned("task_id", pinned);
    switch (category) {
        case PruneCategory::screenText:
            return scalar(c, "SELECT COUNT(*) FROM observations WHERE ts >= ? AND ts < ? AND text_id IS NOT NULL" + filter,
                          start, end);
        case PruneCategory::batchLog:
            return scalar(c,
                          "SELECT COUNT(*) FROM batches WHERE started_at >= ? AND started_at < ?\n"
                          "  AND (user_prompt IS NOT NULL OR raw_response IS NOT NULL OR system_prompt IS NOT NULL)",
                          start, end);
        case PruneCategory::observations:
            return scalar(c, "SELECT COUNT(*) FROM observations WHERE ts >= ? AND ts < ?" + filter, start, end);
        case PruneCategory::screenCards:
            return scalar(c, "SELECT COUNT(*) FROM screen_cards WHERE ts_start >= ? AND ts_start < ?", start, end);
        case PruneCategory::aiRequests:
            return scalar(c, "SELECT COUNT(*) FROM chat_messages WHERE ts >= ? AND ts < ?" + filter, start, end);
        case PruneCategory::fileEvents:
            return scalar(c,
                          "SELECT (SELECT COUNT(*) FROM file_events WHERE ts >= ?1 AND ts < ?2) + (SELECT COUNT(*) "
                          "FROM file_suggestions WHERE ts >= ?1 AND ts < ?2)",
                          start, end);
    }
    return 0;
}

std::optional<double> Pruner::earliestData(PruneCategory category, Connection& c) const {
    switch (category) {
        case PruneCategory::screenText:
            return c.scalarReal("SELECT MIN(ts) FROM observations WHERE text_id IS NOT NULL");
        case PruneCategory::batchLog:
            return c.scalarReal(
                "SELECT MIN(started_at) FROM batches WHERE user_prompt IS NOT NULL OR raw_response IS NOT NULL OR "
                "system_prompt IS NOT NULL OR llm_patch IS NOT NULL");
        case PruneCategory::observations: return c.scalarReal("SELECT MIN(ts) FROM observations");
        case PruneCategory::screenCards: return c.scalarReal("SELECT MIN(ts_start) FROM screen_cards");
        case PruneCategory::aiRequests: return c.scalarReal("SELECT MIN(ts) FROM chat_messages");
        case PruneCategory::fileEvents:
            return c.scalarReal(
                "SELECT MIN(m) FROM (SELECT MIN(ts) AS m FROM file_events UNION ALL SELECT MIN(ts) FROM "
                "file_suggestions)");
    }
    return std::nullopt;
}

std::int64_t Pruner::estimate(const std::vector<PruneCategory>& categories, Connection& c, double start, double end,
                              const std::vector<std::int64_t>& pinned) const {
    const std::string filter = notPinned("o.task_id", pinned);
    std::int64_t total = 0;
    for (auto category : categories) {
        switch (category) {
            case PruneCategory::screenText:
                total += 4 * scalar(c,
                                    "SELECT COALESCE(SUM(LENGTH(t.text)), 0) FROM text_snapshots t WHERE t.id IN (\n"
                                    "  SELECT o.text_id FROM observations o WHERE o.ts >= ? AND o.ts < ? AND o.text_id "
                                    "IS NOT NULL" +
                                        filter +
                                        ")\n  AND NOT EXISTS (SELECT 1 FROM observations x WHERE x.text_id = t.id AND "
                                        "x.ts >= ?)",
                                    start, end, end);
                break;
            case PruneCategory::batchLog:
                total += scalar(c,
                                "SELECT COALESCE(SUM(COALESCE(LENGTH(user_prompt), 0) + COALESCE(LENGTH(raw_response), 0) "
                                "+ COALESCE(LENGTH(system_prompt), 0)), 0)\nFROM batches WHERE started_at >= ? AND "
                                "started_at < ?",
                                start, end);
                break;
            case PruneCategory::observations:
                total += scalar(c,
                                "SELECT COALESCE(SUM(80 + COALESCE(LENGTH(o.window_title), 0) + COALESCE(LENGTH(o.url), "
                                "0) + COALESCE(LENGTH(o.doc_path), 0)\n"
                                "                    + COALESCE(LENGTH(o.task_reason), 0) + "
                                "COALESCE(LENGTH(o.screenshot_path), 0)), 0)\nFROM observations o WHERE o.ts >= ? AND "
                                "o.ts < ?" +
                                    filter,
                                start, end);
                break;
            case PruneCategory::screenCards:
                total += 2 * scalar(c,
                                    "SELECT COALESCE(SUM(LENGTH(activity) + LENGTH(content) + LENGTH(entities) + "
                                    "COALESCE(LENGTH(window_title), 0)), 0)\nFROM screen_cards WHERE ts_start >= ? AND "
                                    "ts_start < ?",
                                    start, end);
                break;
            case PruneCategory::aiRequests:
                total += 4 * scalar(c, "SELECT COALESCE(SUM(LENGTH(text)), 0) FROM chat_messages WHERE ts >= ? AND ts < ?",
                                    start, end);
                break;
            case PruneCategory::fileEvents:
                total += 200 * count(PruneCategory::fileEvents, c, start, end, {});
                break;
        }
    }
    return total;
}

std::vector<std::int64_t> Pruner::pinnedTaskIds(Connection& c, const std::vector<RetentionState::Pin>& pins) const {
    std::vector<std::string> keys;
    for (const auto& p : pins)
        if (p.kind == "task") keys.push_back(p.key);
    if (keys.empty()) return {};
    std::string sql = "SELECT id FROM nodes WHERE label = 'Task' AND key IN (";
    for (std::size_t i = 0; i < keys.size(); ++i) sql += i ? ",?" : "?";
    sql += ")";
    auto q = c.prepare(sql);
    for (std::size_t i = 0; i < keys.size(); ++i) q.bind(static_cast<int>(i + 1), keys[i]);
    std::vector<std::int64_t> out;
    while (q.step()) out.push_back(q.int64(0));
    return out;
}

std::string Pruner::notPinned(std::string_view column, const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return {};
    const std::string col(column);
    const std::string list = sqlIdList(ids);
    return " AND (" + col + " IS NULL OR " + col + " NOT IN " + list + ")";
}

// ---- execution ----

PruneResult Pruner::execute(const PrunePlan& plan, double /*now*/, std::stop_token stop) const {
    PruneResult result;
    if (plan.days.empty()) return result;
    const bool consented = db_->read(
        [](Connection& c) { return RetentionState::value(c, RetentionState::firstPruneConsentedAt).has_value(); });
    if (!consented) throw PruneError(PruneError::Case::consentRequired);

    const std::set<std::string> kept(plan.keptWeeks.begin(), plan.keptWeeks.end());
    const PeriodCalendar& calendar = ledger_->calendar();
    for (const auto& day : plan.days) {
        if (stop.stop_requested()) break;
        const auto start = calendar.dayStart(day.day);
        const auto end = calendar.dayEnd(day.day);
        if (!start || !end) continue;
        std::vector<std::string> files;
        const auto counts = db_->write([&](Connection& c) { return pruneDay(c, day, *start, *end, kept, files); });
        // Listed in the day's write, the screenshots go after it, or at the
        // next open when the program is stopped in between.
        FilesToRemove::remove(*db_, files, {db_->capturesDirectory()});
        if (counts.empty()) continue;
        ++result.days;
        for (const auto& [category, n] : counts) result.counts[category] += n;
    }
    result.sealedUntil = db_->read([](Connection& c) { return RetentionState::value(c, RetentionState::sealedUntil); });
    return result;
}

std::map<PruneCategory, std::int64_t> Pruner::pruneDay(Connection& c, const PrunePlan::Day& day, double start,
                                                       double end, const std::set<std::string>& keptWeeks,
                                                       std::vector<std::string>& files) const {
    const auto pins = RetentionState::pins(c);
    if (RetentionState::anyCovers(pins, day.day)) return {};
    // The plan may be older than the data: a batch reset since planning puts
    // the week's rows back in the queue, and they are not pruned before they
    // are judged again.
    const auto week = ledger_->calendar().week(start);
    if (keptWeeks.contains(week.id) || unorganisedRows(c, week.start, week.end) > 0) return {};

    const auto pinned = pinnedTaskIds(c, pins);
    const bool touchesLedger = std::any_of(day.categories.begin(), day.categories.end(),
                                           [](PruneCategory k) { return k != PruneCategory::batchLog; });
    if (touchesLedger) {
        ledger_->freeze(c, day.day);
        RetentionState::raise(c, RetentionState::sealedUntil, day.day);
    }
    const auto sealedValue = RetentionState::value(c, RetentionState::sealedUntil);
    const bool sealed = sealedValue && *sealedValue >= day.day;

    std::map<PruneCategory, std::int64_t> out;
    std::set<std::string> shots;
    for (auto category : day.categories) {
        out[category] = prune(category, c, start, end, pinned, sealed, pins, keptWeeks, shots);
        RetentionState::raise(c, progressKey(category), day.day);
    }
    // Still named by a row that stays (a card shows an observation's
    // screenshot): kept. One statement per slice, not one per file.
    const std::vector<std::string> candidates(shots.begin(), shots.end());
    for (std::size_t at = 0; at < candidates.size(); at += 500) {
        const std::size_t n = std::min<std::size_t>(500, candidates.size() - at);
        std::string list;
        for (std::size_t i = 1; i <= n; ++i) list += (i > 1 ? ",?" : "?") + std::to_string(i);
        auto q = c.prepare("SELECT screenshot_path FROM observations WHERE screenshot_path IN (" + list +
                           ") UNION SELECT screenshot_path FROM screen_cards WHERE screenshot_path IN (" + list + ")");
        for (std::size_t i = 0; i < n; ++i) q.bind(static_cast<int>(i + 1), candidates[at + i]);
        while (q.step()) shots.erase(q.text(0));
    }
    files.assign(shots.begin(), shots.end());
    FilesToRemove::note(c, files);
    return out;
}

std::int64_t Pruner::prune(PruneCategory category, Connection& c, double start, double end,
                           const std::vector<std::int64_t>& pinned, bool sealed,
                           const std::vector<RetentionState::Pin>& pins, const std::set<std::string>& keptWeeks,
                           std::set<std::string>& files) const {
    const std::string W = notPinned("task_id", pinned);
    const auto collect = [&](const std::string& sql, auto... args) {
        auto q = c.prepare(sql);
        q.bindAll(args...);
        while (q.step()) files.insert(q.text(0));
    };
    switch (category) {
        case PruneCategory::screenText: {
            const auto textIds = ids(
                c, "SELECT DISTINCT text_id FROM observations WHERE ts >= ? AND ts < ? AND text_id IS NOT NULL" + W,
                start, end);
            c.run("UPDATE observations SET text_id = NULL WHERE ts >= ? AND ts < ? AND text_id IS NOT NULL" + W, start,
                  end);
            return deleteUnreferencedTexts(textIds, c);
        }
        case PruneCategory::batchLog:
            return c.run(
                "UPDATE batches SET user_prompt = NULL, raw_response = NULL, system_prompt = NULL,\n"
                "       llm_patch = CASE WHEN ? THEN NULL ELSE llm_patch END\n"
                "WHERE started_at >= ? AND started_at < ?\n"
                "  AND (user_prompt IS NOT NULL OR raw_response IS NOT NULL OR system_prompt IS NOT NULL OR (? AND "
                "llm_patch IS NOT NULL))",
                sealed, start, end, sealed);
        case PruneCategory::observations: {
            const std::string C = "ts >= ? AND ts < ?" + W;
            c.run("UPDATE file_events SET observation_id = NULL WHERE observation_id IN (SELECT id FROM observations "
                  "WHERE " +
                      C + ")",
                  start, end);
            const auto textIds =
                ids(c, "SELECT DISTINCT text_id FROM observations WHERE " + C + " AND text_id IS NOT NULL", start, end);
            collect("SELECT DISTINCT screenshot_path FROM observations WHERE " + C + " AND screenshot_path IS NOT NULL",
                    start, end);
            const std::int64_t n = c.run("DELETE FROM observations WHERE " + C, start, end);
            deleteUnreferencedTexts(textIds, c);

            const PeriodCalendar& calendar = ledger_->calendar();
            std::vector<std::int64_t> spans;
            auto q = c.prepare(
                "SELECT id, start_ts FROM idle_spans WHERE COALESCE(end_ts, start_ts) >= ? AND COALESCE(end_ts, "
                "start_ts) < ?");
            q.bindAll(start, end);
            while (q.step()) {
                if (q.isNull(0)) continue;
                const double spanStart = q.real(1);
                if (RetentionState::anyCovers(pins, calendar.day(spanStart))) continue;
                if (keptWeeks.contains(calendar.week(spanStart).id)) continue;
                spans.push_back(q.int64(0));
            }
            for (const auto& slice : sqlIdListSlices(spans)) c.run("DELETE FROM idle_spans WHERE id IN " + slice);
            return n;
        }
        case PruneCategory::screenCards: {
            std::string guard;
            if (!pinned.empty())
                guard = " AND NOT EXISTS (SELECT 1 FROM observations o WHERE o.card_id = screen_cards.id AND o.task_id "
                        "IN " +
                        sqlIdList(pinned) + ")";
            const auto cards = ids(c, "SELECT id FROM screen_cards WHERE ts_start >= ? AND ts_start < ?" + guard, start, end);
            for (const auto& slice : sqlIdListSlices(cards)) {
                collect("SELECT DISTINCT screenshot_path FROM screen_cards WHERE id IN " + slice +
                        " AND screenshot_path IS NOT NULL");
                c.run("UPDATE observations SET card_id = NULL WHERE card_id IN " + slice);
                c.run("DELETE FROM screen_cards WHERE id IN " + slice);
            }
            return static_cast<std::int64_t>(cards.size());
        }
        case PruneCategory::aiRequests:
            return c.run("DELETE FROM chat_messages WHERE ts >= ? AND ts < ?" + W, start, end);
        case PruneCategory::fileEvents: {
            std::int64_t n = c.run("DELETE FROM file_events WHERE ts >= ? AND ts < ?", start, end);
            n += c.run("DELETE FROM file_suggestions WHERE ts >= ? AND ts < ?", start, end);
            return n;
        }
    }
    return 0;
}

std::int64_t Pruner::deleteUnreferencedTexts(const std::vector<std::int64_t>& textIds, Connection& c) {
    return ScreenText::deleteUnreferenced(c, textIds);
}

// ---- space ----

std::int64_t Pruner::fileBytes() const {
    const auto& path = db_->path();
    if (!path) return 0;
    return fileSize(*path) + fileSize(*path + "-wal");
}

std::optional<std::int64_t> Pruner::volumeFreeBytes() const {
    const auto& path = db_->path();
    if (!path) return std::nullopt;
    const auto folder = std::filesystem::path(*path).parent_path();
    struct statvfs st {};
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &st) != 0) return std::nullopt;
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

std::optional<std::string> Pruner::vacuumPostponed(bool onDisk, std::optional<std::int64_t> freeBytes,
                                                   std::int64_t databaseBytes) {
    if (!onDisk) return std::nullopt;
    if (!freeBytes) return "디스크 여유 공간을 알 수 없어 전체 정리를 다음으로 미뤘어요";
    if (*freeBytes < 2 * databaseBytes) return "디스크 여유가 DB 크기의 두 배보다 적어 전체 정리를 다음으로 미뤘어요";
    return std::nullopt;
}

ReclaimResult Pruner::reclaimSpace(std::optional<std::int64_t> freeDiskBytes) const {
    ReclaimResult r;
    r.before = fileBytes();
    const auto mode = db_->read([](Connection& c) {
        // A connection learns the mode from the file's header when it reads;
        // without a read first it reports what it saw before another
        // connection vacuumed.
        c.exec("SELECT 1 FROM sqlite_master LIMIT 1");
        return c.scalarInt("PRAGMA auto_vacuum").value_or(0);
    });
    if (mode == 2) {
        db_->outsideTransaction([](Connection& c) { c.exec("PRAGMA incremental_vacuum"); });
    } else {
        const auto free = freeDiskBytes ? freeDiskBytes : volumeFreeBytes();
        if (auto note = vacuumPostponed(db_->path().has_value(), free, fileBytes())) {
            r.note = std::move(note);
        } else {
            db_->outsideTransaction([](Connection& c) {
                c.exec("PRAGMA auto_vacuum = INCREMENTAL");
                c.exec("VACUUM");
            });
            r.vacuumed = true;
        }
    }
    const auto merge = [&](const char* index) {
        db_->write([&](Connection& c) { Migrations::mergeSearchIndexes(c, {&index, 1}); });
    };
    for (const char* index : kSearchIndexes) merge(index);
    for (const char* index : Migrations::shortWordIndexes) merge(index);
    db_->scrubLog();
    r.after = fileBytes();
    return r;
}

}  // namespace tessaloom
