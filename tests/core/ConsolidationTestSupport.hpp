#pragma once
// A real migrated database filled through the store's own writers:
// observations and batches as the collectors and the batcher write them,
// Task, Session, Problem and LaterItem nodes through the graph transaction.
#include "support/TestSupport.hpp"

#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Memory/LedgerBuilder.hpp"
#include "TessaloomCore/Models/BatchRecord.hpp"
#include "TessaloomCore/Models/Observation.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace tessaloom::testing {

// 2026-03-02 00:00 UTC, the Monday of 2026-W10: the week the ledger and digest
// tests work in.
inline constexpr double kMonday = 1'772'409'600;

struct ActivityWorld {
    TempDatabase db;
    LedgerBuilder ledger;

    explicit ActivityWorld(const char* zone = "UTC")
        : ledger{ActivityTally{BatchConfig{}, "/home/u", [](const std::string&) { return false; }},
                 PeriodCalendar(zone)} {}

    std::int64_t node(const char* label, const std::string& key, const std::string& title,
                      JSONValue::Object props = {}, double at = 1) {
        return db.get().write(
            [&](Connection& c) { return GraphTx(c).upsertNode(label, key, std::nullopt, title, props, at); });
    }
    std::int64_t task(const std::string& key, const std::string& title = "", JSONValue::Object props = {}) {
        return node("Task", key, title.empty() ? key : title, std::move(props));
    }
    void edge(std::int64_t src, std::int64_t dst, const char* type) {
        db.get().write([&](Connection& c) { GraphTx(c).upsertEdge(src, dst, type, {}, 0, 1, false); });
    }

    // One sample every `step` seconds over [from, to), all in one judged batch
    // (or left unbatched), assigned to the task node given.
    std::vector<std::int64_t> activity(double from, double to, std::optional<std::int64_t> taskId,
                                       const std::string& app = "org.gnome.Terminal",
                                       std::optional<std::string> url = std::nullopt, double step = 60,
                                       bool batched = true) {
        return db.get().write([&](Connection& c) {
            std::optional<std::int64_t> batch;
            if (batched) {
                BatchRecord b;
                b.startedAt = to;
                b.status = "ok";
                b.insert(c);
                batch = b.id;
            }
            std::vector<std::int64_t> ids;
            for (double t = from; t < to; t += step) {
                Observation o;
                o.ts = t;
                o.trigger = "periodic";
                o.appBundle = app;
                o.appName = app;
                o.windowTitle = "work";
                o.url = url;
                o.batchId = batch;
                o.taskId = taskId;
                o.insert(c);
                ids.push_back(*o.id);
            }
            return ids;
        });
    }
};

// A model client whose answers the test scripts: each call takes the next
// answer, a function that returns arguments or throws.
class ScriptedDigestModel : public LLMClient {
public:
    std::deque<std::function<std::string()>> answers;
    int calls = 0;
    std::function<void()> beforeAnswer;  // runs inside the call, e.g. a user edit

    std::string modelName() const override { return "scripted"; }
    LLMResult callFunction(const std::string&, const std::string&, const ToolSpec&, std::stop_token) override {
        ++calls;
        if (beforeAnswer) beforeAnswer();
        if (answers.empty()) throw LLMError::transport("no answer scripted");
        auto next = std::move(answers.front());
        answers.pop_front();
        LLMResult r;
        r.arguments = next();
        r.model = "scripted-model";
        return r;
    }
};

}  // namespace tessaloom::testing
