#include "TessaloomCore/Memory/Consolidator.hpp"

#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Memory/DigestBuilder.hpp"
#include "TessaloomCore/Memory/DigestInput.hpp"
#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Error.hpp"
#include "TessaloomCore/Support/SecretText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <cmath>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tessaloom {

namespace {

std::string describe(const std::exception& e) {
    if (auto err = dynamic_cast<const Error*>(&e)) return SecretText::masked(err->description());
    return SecretText::masked(e.what());
}

}  // namespace

// ---- report ----

std::string fileSizeText(std::int64_t bytes) {
    if (bytes < 1000) return fmt::format("{} bytes", bytes);
    const char* units[] = {"KB", "MB", "GB", "TB"};
    const int decimals[] = {0, 1, 2, 2};
    double v = static_cast<double>(bytes) / 1000;
    int u = 0;
    while (v >= 1000 && u < 3) {
        v /= 1000;
        ++u;
    }
    std::string s = fmt::format("{:.{}f}", v, decimals[u]);
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0') s.pop_back();
        if (s.back() == '.') s.pop_back();
    }
    return s + " " + units[u];
}

std::string Consolidator::Report::summary() const {
    std::vector<std::string> parts;
    const auto level = [&](const char* name, std::int64_t verified, std::int64_t drafts) {
        if (verified + drafts < 1) return;
        std::string p = fmt::format("{} {}개", name, verified);
        if (drafts >= 1) p += fmt::format(" (초안 {}개)", drafts);
        parts.push_back(std::move(p));
    };
    level("주간 요약", weekly, weeklyDrafts);
    level("월간 요약", monthly, monthlyDrafts);
    if (prunedDays > 0) parts.push_back(fmt::format("{}일치 원문 정리", prunedDays));
    if (reclaimedBytes > 0) parts.push_back(fileSizeText(reclaimedBytes) + " 회수");
    return parts.empty() ? "새로 정리할 것 없음" : Text::joined(parts, ", ");
}

std::string Consolidator::Report::json() const {
    if (!std::isfinite(startedAt) || (finishedAt && !std::isfinite(*finishedAt)))
        throw JSONError("a time that is not finite cannot be written as JSON");
    nlohmann::ordered_json j;
    j["startedAt"] = startedAt;
    if (finishedAt) j["finishedAt"] = *finishedAt;
    j["ledgerDays"] = ledgerDays;
    j["weekly"] = weekly;
    j["weeklyDrafts"] = weeklyDrafts;
    j["monthly"] = monthly;
    j["monthlyDrafts"] = monthlyDrafts;
    j["prunedDays"] = prunedDays;
    j["pruned"] = nlohmann::ordered_json::object();
    for (const auto& [k, v] : pruned) j["pruned"][k] = v;
    j["reclaimedBytes"] = reclaimedBytes;
    j["notes"] = notes;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<Consolidator::Report> Consolidator::Report::fromJSON(std::string_view text) {
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    Report r;
    const auto number = [&](const char* key, double& out) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number()) return false;
        out = it->get<double>();
        return true;
    };
    const auto integer = [&](const char* key, std::int64_t& out) {
        auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer()) return false;
        out = it->get<std::int64_t>();
        return true;
    };
    if (!number("startedAt", r.startedAt)) return std::nullopt;
    if (j.contains("finishedAt")) {
        double f = 0;
        if (!number("finishedAt", f)) return std::nullopt;
        r.finishedAt = f;
    }
    if (!integer("ledgerDays", r.ledgerDays) || !integer("weekly", r.weekly) ||
        !integer("weeklyDrafts", r.weeklyDrafts) || !integer("monthly", r.monthly) ||
        !integer("monthlyDrafts", r.monthlyDrafts) || !integer("prunedDays", r.prunedDays) ||
        !integer("reclaimedBytes", r.reclaimedBytes))
        return std::nullopt;
    auto pruned = j.find("pruned");
    if (pruned == j.end() || !pruned->is_object()) return std::nullopt;
    for (const auto& [k, v] : pruned->items()) {
        if (!v.is_number_integer()) return std::nullopt;
        r.pruned[k] = v.get<std::int64_t>();
    }
    auto notes = j.find("notes");
    if (notes == j.end() || !notes->is_array()) return std::nullopt;
    for (const auto& n : *notes) {
        if (!n.is_string()) return std::nullopt;
        r.notes.push_back(n.get<std::string>());
    }
    return r;
}

// ---- run ----

struct Consolidator::Level {
    PeriodCalendar::Level level;
    const char* prefix;
    std::int64_t Report::*verified;
    std::int64_t Report::*drafts;
    const char* key;
    int limit;
};

Consolidator::Consolidator(const TLDatabase& db, std::shared_ptr<LLMClient> llm, LedgerBuilder ledger,
                           std::function<double()> clock, std::shared_ptr<ConsolidationRetention> retention)
    : db_(db), ledger_(std::move(ledger)), clock_(std::move(clock)), retention_(std::move(retention)),
      llm_(std::move(llm)) {}

void Consolidator::setLLM(std::shared_ptr<LLMClient> llm) {
    std::lock_guard lock(llmMutex_);
    llm_ = std::move(llm);
}

std::shared_ptr<LLMClient> Consolidator::currentLLM() const {
    std::lock_guard lock(llmMutex_);
    return llm_;
}

bool Consolidator::isDue() const {
    double last = 0;
    try {
        const auto stored = db_.read(
            [](Connection& c) { return ConsolidationStore::value(ConsolidationStore::Key::lastRunAt, c); });
        if (stored) {
            double v = 0;
            std::size_t used = 0;
            try {
                v = std::stod(*stored, &used);
                if (used == stored->size() && std::isfinite(v)) last = v;
            } catch (const std::exception&) {
            }
        }
    } catch (const std::exception&) {
    }
    last = std::max(last, lastRunAt_.load());
    return clock_() - last >= interval;
}

std::int64_t Consolidator::refreshLedger(double now, std::stop_token stop) {
    const auto& cal = ledger_.calendar;
    const std::string yesterday = cal.addDays(cal.day(now), -1);
    const auto first = db_.read([&](Connection& c) -> std::optional<std::string> {
        if (auto until = ConsolidationStore::value(ConsolidationStore::Key::ledgerUntil, c))
            return cal.addDays(*until, -3);
        if (auto t = c.scalarReal("SELECT MIN(ts) FROM observations WHERE batch_id IS NOT NULL")) return cal.day(*t);
        return std::nullopt;
    });
    if (!first || yesterday < *first) return 0;
    const auto start = cal.dayStart(*first);
    const auto end = cal.dayEnd(yesterday);
    if (!start || !end) return 0;
    const auto days = cal.days(*start, *end);
    std::int64_t total = 0;
    for (std::size_t i = 0; i < days.size(); i += 7) {
        throwIfCancelled(stop);
        const std::vector<std::string> chunk(days.begin() + static_cast<std::ptrdiff_t>(i),
                                             days.begin() + static_cast<std::ptrdiff_t>(std::min(days.size(), i + 7)));
        // Rows are computed on a reader; the writer is held only to replace them.
        total += ledger_.refresh(db_, chunk);
    }
    db_.write([&](Connection& c) { ConsolidationStore::raiseDay(ConsolidationStore::Key::ledgerUntil, yesterday, c); });
    return total;
}

std::optional<double> Consolidator::firstUnsealedActivity() {
    return db_.read([&](Connection& c) {
        double bound = 0;
        if (auto sealed = ConsolidationStore::value(ConsolidationStore::Key::sealedUntil, c))
            bound = ledger_.calendar.dayEnd(*sealed).value_or(0);
        return c.scalarReal("SELECT MIN(ts) FROM observations WHERE batch_id IS NOT NULL AND ts >= ?", bound);
    });
}

std::vector<PeriodCalendar::Period> Consolidator::periodsToCheck(PeriodCalendar::Level level, double now) {
    const auto first = firstUnsealedActivity();
    if (!first) return {};
    const auto& cal = ledger_.calendar;
    const auto containing = [&](double t) {
        return level == PeriodCalendar::Level::week ? cal.week(t) : cal.month(t);
    };
    std::vector<PeriodCalendar::Period> out;
    for (auto p = containing(*first); now >= p.end + closeAfter; p = containing(p.end + 1)) out.push_back(p);
    return out;
}

std::int64_t Consolidator::unbatchedBefore(double time) {
    return db_.read([&](Connection& c) {
        return c.scalarInt("SELECT COUNT(*) FROM observations WHERE batch_id IS NULL AND ts < ?", time).value_or(0);
    });
}

bool Consolidator::isMonthReady(const PeriodCalendar::Period& month, double now, std::string& why) {
    if (now < month.end + closeAfter) return false;
    if (auto n = unbatchedBefore(month.end); n > 0) {
        why = fmt::format("아직 정리되지 않은 활동 {}개", n);
        return false;
    }
    for (const auto& week : ledger_.calendar.weeks(month)) {
        if (now < week.end + closeAfter) return false;
        if (auto n = unbatchedBefore(week.end); n > 0) {
            why = fmt::format("아직 정리되지 않은 활동 {}개", n);
            return false;
        }
        const bool complete = db_.read([&](Connection& c) {
            const auto digests = DigestStore::byTask(c, PeriodCalendar::Level::week, week.id);
            for (const auto& task : DigestInput::activeTasks(c, week, ledger_))
                if (!digests.contains(task)) return false;
            return true;
        });
        if (!complete) return false;
    }
    return true;
}

void Consolidator::digestLoop(const Level& level, double now, bool narrate, bool& llmFailed, Report& report,
                              std::stop_token stop) {
    std::vector<PeriodCalendar::Period> periods;
    try {
        periods = periodsToCheck(level.level, now);
    } catch (const std::exception& e) {
        report.notes.push_back(level.prefix + describe(e));
        return;
    }
    int done = 0;
    for (const auto& period : periods) {
        if (done >= level.limit) return;
        throwIfCancelled(stop);
        try {
            std::string why;
            bool closed = false;
            if (level.level == PeriodCalendar::Level::week) {
                closed = now >= period.end + closeAfter;
                if (closed)
                    if (auto n = unbatchedBefore(period.end); n > 0) {
                        why = fmt::format("아직 정리되지 않은 활동 {}개", n);
                        closed = false;
                    }
            } else {
                closed = isMonthReady(period, now, why);
            }
            if (!closed) {
                // Later periods wait too; say which one holds them and why.
                if (!why.empty()) report.notes.push_back(fmt::format("{} 요약 보류: {}", period.id, why));
                return;
            }
            const auto tasks = db_.read([&](Connection& c) { return DigestInput::activeTasks(c, period, ledger_); });
            bool wrote = false;
            const DigestBuilder builder{ledger_};
            for (const auto& task : tasks) {
                throwIfCancelled(stop);
                const auto llm = currentLLM();
                switch (builder.build(db_, period, task, llm.get(), narrate, now, llmFailed, stop)) {
                    case DigestBuilder::Outcome::verified:
                        ++(report.*level.verified);
                        wrote = true;
                        break;
                    case DigestBuilder::Outcome::draft:
                        ++(report.*level.drafts);
                        wrote = true;
                        break;
                    default: break;
                }
            }
            const std::string last = period.days.empty() ? period.id : period.days.back();
            db_.write([&](Connection& c) { ConsolidationStore::raiseDay(level.key, last, c); });
            if (wrote) ++done;
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& e) {
            report.notes.push_back(level.prefix + describe(e));
            return;
        }
    }
}

void Consolidator::pruneSteps(double now, const ConsolidationRetention::Policy& policy, Report& report,
                              std::stop_token stop) {
    if (!retention_) return;
    throwIfCancelled(stop);
    try {
        const auto dropped = db_.write([&](Connection& c) -> std::int64_t {
            if (!ConsolidationStore::value(ConsolidationStore::Key::firstPruneConsentedAt, c)) return 0;
            const auto fresh = retention_->loadPolicy(c);
            if (!fresh.screenTextDays) return 0;
            const double before = now - static_cast<double>(*fresh.screenTextDays) * 86400;
            return retention_->dropOffTaskText(c, before, ledger_.calendar);
        });
        if (dropped >= 1) report.notes.push_back(fmt::format("업무 외 화면 글자 {}개 지움", dropped));
    } catch (const std::exception& e) {
        report.notes.push_back("업무 외 화면 글자 지우기 실패: " + describe(e));
    }
    throwIfCancelled(stop);
    ConsolidationRetention::Plan plan;
    try {
        plan = retention_->plan(now, policy);
    } catch (const std::exception& e) {
        report.notes.push_back("원문 정리 실패: " + describe(e));
        return;
    }
    if (plan.consentNeeded) {
        if (!plan.days.empty()) report.notes.push_back("정리할 원문이 있지만 아직 동의하지 않았어요");
    } else if (!plan.days.empty()) {
        try {
            const auto result = retention_->execute(plan, now, stop);
            report.prunedDays = result.days;
            for (const auto& [k, v] : result.counts) report.pruned[k] = v;
            // A vacuum cannot be cut short: it waits for the next run.
            throwIfCancelled(stop);
            if (result.days > 0) {
                const auto reclaim = retention_->reclaimSpace();
                report.reclaimedBytes = std::max<std::int64_t>(0, reclaim.before - reclaim.after);
                if (reclaim.note) report.notes.push_back(*reclaim.note);
            }
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& e) {
            report.notes.push_back("원문 정리 실패: " + describe(e));
            return;
        }
    }
    report.notes.insert(report.notes.end(), plan.keptReasons.begin(), plan.keptReasons.end());
    if (plan.blockedReason) report.notes.push_back(*plan.blockedReason);
}

Consolidator::Report Consolidator::run(bool prune, bool ledgerOnly, std::optional<bool> narrate,
                                       std::stop_token stop) {
    Report report;
    report.startedAt = clock_();
    bool expected = false;
    if (!running_.compare_exchange_strong(expected, true)) {
        report.notes.push_back("이미 실행 중");
        return report;
    }
    struct Clear {
        std::atomic<bool>& flag;
        ~Clear() { flag = false; }
    } clear{running_};

    const double now = clock_();
    try {
        report.ledgerDays = refreshLedger(now, stop);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        report.notes.push_back("사용 시간 기록 실패: " + describe(e));
    }
    if (ledgerOnly) return finish(std::move(report));

    ConsolidationRetention::Policy policy;
    try {
        policy = db_.read([&](Connection& c) {
            if (retention_) return retention_->loadPolicy(c);
            // Without the retention subsystem only the narration setting matters.
            ConsolidationRetention::Policy p;
            const auto stored = JSONValue::decodeObject(ConsolidationStore::value(ConsolidationStore::Key::policy, c));
            if (auto it = stored.find("narrateDigests"); it != stored.end() && it->second.boolValue())
                p.narrateDigests = *it->second.boolValue();
            return p;
        });
    } catch (const std::exception&) {
        policy = ConsolidationRetention::Policy{};
    }
    const bool narrating = narrate.value_or(policy.narrateDigests);
    bool llmFailed = false;
    digestLoop({PeriodCalendar::Level::week, "주간 요약 실패: ", &Report::weekly, &Report::weeklyDrafts,
                ConsolidationStore::Key::weekUntil, maxWeeksPerRun},
               now, narrating, llmFailed, report, stop);
    digestLoop({PeriodCalendar::Level::month, "월간 요약 실패: ", &Report::monthly, &Report::monthlyDrafts,
                ConsolidationStore::Key::monthUntil, maxMonthsPerRun},
               now, narrating, llmFailed, report, stop);
    if (llmFailed) report.notes.push_back("정리용 AI 연결이 안 돼 일부 요약을 초안으로 두었어요");
    if (prune) pruneSteps(now, policy, report, stop);
    throwIfCancelled(stop);
    return finish(std::move(report));
}

Consolidator::Report Consolidator::finish(Report report) {
    report.finishedAt = clock_();
    std::optional<std::string> json;
    try {
        json = report.json();
    } catch (const std::exception&) {
    }
    lastRunAt_ = report.startedAt;
    try {
        db_.write([&](Connection& c) {
            ConsolidationStore::set(ConsolidationStore::Key::lastRunAt, ConsolidationStore::timeText(report.startedAt),
                                    c);
            ConsolidationStore::set(ConsolidationStore::Key::lastReport, json, c);
        });
    } catch (const std::exception&) {
    }
    std::string line = "기록 정리: " + report.summary();
    if (!report.notes.empty()) {
        std::vector<std::string> first(report.notes.begin(),
                                       report.notes.begin() + std::min<std::size_t>(3, report.notes.size()));
        line += " (" + Text::joined(first, "; ") + ")";
    }
    AppLog::write(line);
    return report;
}

}  // namespace tessaloom
