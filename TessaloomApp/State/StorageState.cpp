// Retention, storage, consolidation, cleanup and pin operations. They report no errors: a failed read or write is dropped, and
// the screens show the state as the next reload finds it.
#include "TessaloomApp/State/StorageState.hpp"

#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Memory/LedgerBuilder.hpp"

#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Memory/LedgerPruning.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/PeriodCalendar.hpp"

#include <QPointer>
#include <QUuid>

namespace tessaloom {
namespace {

constexpr int kDigestLookback = 200;

}  // namespace

StorageState::StorageState(StorageStateOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

StorageState::~StorageState() { stopConsolidation(); }

void StorageState::loadRetentionState() {
    TLDatabase* db = options_.database();
    if (!db) return;
    struct Loaded {
        std::optional<Consolidator::Report> report;
        RetentionPolicy policy;
        std::vector<RetentionPin> pins;
        bool consented = false;
        std::optional<std::string> textPrunedUntil;
    };
    Loaded loaded;
    try {
        loaded = db->read([](Connection& c) {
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

void StorageState::updateRetention(const RetentionPolicy& policy) {
    TLDatabase* db = options_.database();
    if (!db) return;
    const RetentionPolicy normalized = policy.normalized(std::nullopt);
    try {
        db->write([&](Connection& c) { normalized.save(c); });
    } catch (const std::exception&) {
        // Published anyway: the screen shows what the user chose, and the next
        // reload shows what was stored.
    }
    if (normalized != retention) {
        retention = normalized;
        publish();
    }
}

void StorageState::finishConsolidation(Consolidator::Report report) {
    const bool pruned = report.prunedDays >= 1;
    consolidationReport = std::move(report);
    loadRetentionState();
    refreshStorage();
    if (pruned && options_.graphChanged) options_.graphChanged();
    consolidating = false;
    publish();
    auto waiting = std::exchange(afterConsolidation_, {});
    for (auto& next : waiting) next();
}

bool StorageState::runConsolidation(bool prune) {
    Consolidator* consolidator = options_.consolidator();
    if (!consolidator || consolidating) return false;
    consolidating = true;
    publish();
    if (consolidationWorker_.joinable()) consolidationWorker_.join();  // the last run, already finished
    consolidationWorker_ = std::jthread([this, consolidator, prune](std::stop_token stop) {
        std::optional<Consolidator::Report> report;
        try {
            report = consolidator->run(prune, false, std::nullopt, stop);
        } catch (const CancellationError&) {
            return;  // the program is quitting; the run is due again at the next start
        }
        QMetaObject::invokeMethod(this, [this, report = std::move(*report)] { finishConsolidation(report); },
                                  Qt::QueuedConnection);
    });
    return true;
}

void StorageState::stopConsolidation() {
    // A consolidation stops between its steps and inside its model calls;
    // what it finished stays.
    if (consolidationWorker_.joinable()) {
        consolidationWorker_.request_stop();
        consolidationWorker_.join();
    }
}

void StorageState::refreshStorage() {
    TLDatabase* db = options_.database();
    if (!db) return;
    const auto captures = options_.dataFolder / "captures";
    QPointer<StorageState> self(this);
    options_.startWorker([self, db, captures](std::stop_token) {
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

void StorageState::prepareCleanup() {
    // Weekly digests come up to date first; a run already going on is not
    // waited for, and planning reads the data as it stands.
    if (runConsolidation(false))
        afterConsolidation_.push_back([this] { planCleanup(); });
    else
        planCleanup();
}

void StorageState::planCleanup() {
    TLDatabase* db = options_.database();
    if (!db) return;
    const LedgerPruneLedger ledger(LedgerBuilder::standard());
    const Pruner pruner(*db, ledger);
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
                db->read([](Connection& c) { return DigestStore::recent(c, std::nullopt, kDigestLookback); });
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

void StorageState::confirmCleanup() {
    TLDatabase* db = options_.database();
    if (!db) return;
    if (cleanupPreview && cleanupPreview->consentNeeded) {
        const std::string at = ConsolidationStore::timeText(systemNow());
        try {
            db->write([&](Connection& c) {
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

void StorageState::dismissCleanup() {
    if (!cleanupPreview) return;
    cleanupPreview.reset();
    publish();
}

std::vector<Digest> StorageState::digests(const std::string& taskKey) const {
    TLDatabase* db = options_.database();
    if (!db) return {};
    try {
        return db->read([&](Connection& c) { return DigestStore::list(c, taskKey); });
    } catch (const std::exception&) {
        return {};
    }
}

void StorageState::editDigest(std::int64_t id, const std::string& body) {
    if (TLDatabase* db = options_.database()) {
        try {
            db->write([&](Connection& c) { DigestStore::edit(c, id, body, systemNow()); });
        } catch (const std::exception&) {
            // The screens reload and show the stored text.
        }
    }
    if (options_.graphChanged) options_.graphChanged();
    publish();
}

bool StorageState::isTaskPinned(const std::string& taskKey) const {
    return std::ranges::any_of(retentionPins,
                               [&](const RetentionPin& p) { return p.kind == RetentionPin::Kind::task && p.key == taskKey; });
}

bool StorageState::isDayPinned(double time) const {
    const std::string day = PeriodCalendar::current().day(time);
    return std::ranges::any_of(retentionPins, [&](const RetentionPin& p) { return p.covers(day); });
}

void StorageState::toggleDayPin(double time) {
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

void StorageState::setPin(RetentionPin::Kind kind, const std::string& key, bool on) {
    TLDatabase* db = options_.database();
    if (!db) return;
    try {
        db->write([&](Connection& c) {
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
