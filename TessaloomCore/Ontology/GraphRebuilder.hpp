#pragma once
#include "TessaloomCore/Memory/LedgerBuilder.hpp"
#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Models/BatchRecord.hpp"
#include "TessaloomCore/Memory/BatchConfig.hpp"
#include "TessaloomCore/Models/RuleClassifier.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace tessaloom {

class Connection;
class GraphTx;
class TLDatabase;

// Rebuilds the time-dependent part of the work graph from what is stored,
// without asking a model again: the sessions of every stored batch after the
// last sealed day, each task's totals, the problems' sessions and the project
// bindings. Tasks, topics, problems, items for later and themes stay. One
// write transaction: readers see the old graph or the rebuilt one.
struct GraphRebuilder {
    // One task's totals as the usage ledger keeps them (lastAt 0: no activity).
    using TaskTotal = tessaloom::TaskTotal;
    // (connection, now) → totals by task key.
    using TaskTotals = std::function<std::map<std::string, TaskTotal>(Connection&, double)>;

    struct Stats {
        std::int64_t batches = 0;
        std::int64_t rows = 0;
        std::int64_t tasks = 0;
        std::int64_t sessions = 0;
        std::int64_t resources = 0;
        bool operator==(const Stats&) const = default;
    };

    TLDatabase& db;
    BatchConfig config;
    std::string home;
    RuleClassifier::FileExists fileExists = RuleClassifier::fileExistsOnDisk;
    PeriodCalendar calendar = PeriodCalendar::current();
    // The usage ledger's totals. Without them the stored totals are kept as
    // the batches wrote them.
    TaskTotals taskTotals;

    // Throws what the database or the graph throws; nothing changes then.
    Stats rebuildFromAssignments(double now) const;

    // Task node id → the work summary the batch's model wrote for it. Never throws.
    static std::map<std::int64_t, std::string> summaries(const BatchRecord& batch, GraphTx& tx);
};

}  // namespace tessaloom
