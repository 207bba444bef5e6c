// The app state's retention, storage, consolidation, cleanup and pin
// operations. They report no errors: a failed read or write is dropped, and
// the screens show the state as the next reload finds it.
#include "TessaloomApp/Shell/AppState.hpp"

#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Memory/LedgerPruning.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"

#include <QPointer>
#include <QUuid>

namespace tessaloom {
namespace {

constexpr int kDigestLookback = 200;

}  // namespace

void AppState::loadRetentionState() {
    if (!db_) return;
    struct Loaded {
        std::optional<Consolidator::Report> report;
        RetentionPolicy policy;
        std::vector<RetentionPin> pins;
        bool consented = false;
        std::optional<std::string> textPrunedUntil;
    };
    Loaded loaded;
    try {
        loaded = db_->read([](Connection& c) {
            Loaded l;
            if (const auto text = ConsolidationStore::value(ConsolidationStore::Key::lastReport, c))
                l.report = Consolidator::Report::fromJSON(*text);
            l.policy = RetentionPolicy::load(c);
            l.pins = ConsolidationStore::pins(c);
            l.consented = ConsolidationStore::value(ConsolidationStore::Key::firstPruneConsentedAt, c).has_value();
            l.textPrunedUntil = ConsolidationStore::value(ConsolidationStore::Key::textPrunedUntil, c);
            return l;
        });
    } catch (const std::exception&) {
        return;
    }
    retention = loaded.policy;
    retentionPins = std::move(loaded.pins);
    pruneConsented = loaded.consented;
    rawRecordsSince.reset();
    if (loaded.textPrunedUntil) {
        try {
            rawRecordsSince = PeriodCalendar::current().addDays(*loaded.textPrunedUntil, 1);
        } catch (const std::exception&) {
            // A day that does not parse names no first kept day.
        }
    }
    // A report of a run since the program started is newer than the stored one.
    if (!consolidationReport) consolidationReport = std::move(loaded.report);
    publish();
}

void AppState::updateRetention(const RetentionPolicy& policy) {
    if (!db_) return;
    const RetentionPolicy normalized = policy.normalized(std::nullopt);
    try {
        db_->write([&](Connection& c) { normalized.save(c); });
    } catch (const std::exception&) {
        // Published anyway: the screen shows what the user chose, and the next
        // reload shows what was stored.
    }
    if (normalized != retention) {
        retention = normalized;
        publish();
    }
}

void AppState::finishConsolidation(Consolidator::Report report) {
    const bool pruned = report.prunedDays >= 1;
    consolidationReport = std::move(report);
    loadRetentionState();
    refreshStorage();
    if (pruned) ++graphVersion;
    consolidating = false;
    publish();
    auto waiting = std::exchange(afterConsolidation_, {});
    for (auto& next : waiting) next();
}

void AppState::refreshStorage() {
    if (!db_) return;
    TLDatabase* db = db_.get();
    const auto captures = std::filesystem::path(databasePath_).parent_path() / "captures";
    QPointer<AppState> self(this);
    startWorker([self, db, captures](std::stop_token) {
        std::optional<StorageUsage> usage;
        try {
            usage = StorageUsage::measure(*db, captures, systemNow());
        } catch (const std::exception& e) {
            AppLog::write(std::string("저장 공간 측정 실패: ") + e.what());
        }
        QMetaObject::invokeMethod(self.data(), [self, usage = std::move(usage)] {
            if (!self) return;
            self->storageUsageFailed = !usage;
            self->storageUsage = usage;
            self->publish();
        }, Qt::QueuedConnection);
    });
}

void AppState::prepareCleanup() {
    // Weekly digests come up to date first; a run already going on is not
    // waited for, and planning reads the data as it stands.
    if (runConsolidation(false))
        afterConsolidation_.push_back([this] { planCleanup(); });
    else
        planCleanup();
}

void AppState::planCleanup() {
    if (!db_) return;
    const LedgerPruneLedger ledger(LedgerBuilder::standard());
    const Pruner pruner(*db_, ledger);
    PrunePlan plan;
    try {
        plan = pruner.plan(systemNow());
    } catch (const std::exception&) {
        return;
    }
    std::vector<Digest> weekly;
    const PeriodCalendar calendar = PeriodCalendar::current();
    const auto first = plan.firstDay(), last = plan.lastDay();
    const auto start = first ? calendar.dayStart(*first) : std::nullopt;
    const auto end = last ? calendar.dayEnd(*last) : std::nullopt;
    if (start && end) {
        try {
            const auto recent =
                db_->read([](Connection& c) { return DigestStore::recent(c, std::nullopt, kDigestLookback); });
            for (const Digest& d : recent)
                if (d.level == PeriodCalendar::Level::week && *start < d.periodEnd && d.periodStart < *end)
                    weekly.push_back(d);
        } catch (const std::exception&) {
            weekly.clear();
        }
    }
    CleanupPreview preview;
    preview.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    preview.consentNeeded = plan.consentNeeded;
    preview.plan = std::move(plan);
    preview.digests = std::move(weekly);
    cleanupPreview = std::move(preview);
    publish();
}

void AppState::confirmCleanup() {
    if (!db_) return;
    if (cleanupPreview && cleanupPreview->consentNeeded) {
        const std::string at = ConsolidationStore::timeText(systemNow());
        try {
            db_->write([&](Connection& c) {
                ConsolidationStore::set(ConsolidationStore::Key::firstPruneConsentedAt, at, c);
            });
        } catch (const std::exception&) {
            // Without stored consent the run below prunes nothing.
        }
        AppLog::write("첫 원문 정리 동의");
    }
    cleanupPreview.reset();
    publish();
    // The user confirmed a pruning run: one that is already going on (the
    // maintenance loop's, or the preview's own) would swallow it, so it
    // follows that run instead.
    if (!runConsolidation(true) && consolidating)
        afterConsolidation_.push_back([this] { runConsolidation(true); });
}

void AppState::dismissCleanup() {
    if (!cleanupPreview) return;
    cleanupPreview.reset();
    publish();
}

std::vector<Digest> AppState::digests(const std::string& taskKey) const {
    if (!db_) return {};
    try {
        return db_->read([&](Connection& c) { return DigestStore::list(c, taskKey); });
    } catch (const std::exception&) {
        return {};
    }
}

void AppState::editDigest(std::int64_t id, const std::string& body) {
    if (db_) {
        try {
            db_->write([&](Connection& c) { DigestStore::edit(c, id, body, systemNow()); });
        } catch (const std::exception&) {
            // The screens reload and show the stored text.
        }
    }
    ++graphVersion;
    publish();
}

bool AppState::isTaskPinned(const std::string& taskKey) const {
    return std::ranges::any_of(retentionPins,
                               [&](const RetentionPin& p) { return p.kind == RetentionPin::Kind::task && p.key == taskKey; });
}

bool AppState::isDayPinned(double time) const {
    const std::string day = PeriodCalendar::current().day(time);
    return std::ranges::any_of(retentionPins, [&](const RetentionPin& p) { return p.covers(day); });
}

void AppState::toggleDayPin(double time) {
    const std::string day = PeriodCalendar::current().day(time);
    // A pin over several days goes whole, even for one day inside it.
    for (const RetentionPin& p : retentionPins)
        if (p.covers(day)) {
            const RetentionPin found = p;
            setPin(found.kind, found.key, false);
            return;
        }
    setPin(RetentionPin::Kind::period, RetentionPin::periodKey(day, day), true);
}

void AppState::setPin(RetentionPin::Kind kind, const std::string& key, bool on) {
    if (!db_) return;
    try {
        db_->write([&](Connection& c) {
            if (on)
                ConsolidationStore::pin(kind, key, systemNow(), c);
            else
                ConsolidationStore::unpin(kind, key, c);
        });
    } catch (const std::exception&) {
        // The reload shows the pins as stored.
    }
    loadRetentionState();
}

}  // namespace tessaloom
