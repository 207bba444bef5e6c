#pragma once
// A real migrated database that the collectors' store writers fill, and an
// organizer over it with a clock the test moves.
#include "JudgeTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCore/Models/ChatMessage.hpp"
#include "TessaloomCore/Ontology/OntologyBatcher.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom::testing {

// A vision model that answers every call from a script and counts its images.
class ScriptedVision : public VisionLLMClient {
public:
    explicit ScriptedVision(std::vector<ScriptedLLM::Answer> answers) : text(std::move(answers)) {}
    std::string modelName() const override { return "scripted-vision"; }
    LLMResult callFunction(const std::string& system, const std::string& user, const ToolSpec& tool,
                           std::stop_token stop = {}) override {
        return text.callFunction(system, user, tool, stop);
    }
    LLMResult callFunction(const std::string& system, const std::string& user, const std::vector<LLMImage>& images,
                           const std::string&, const ToolSpec& tool, std::stop_token stop = {}) override {
        imageCalls.push_back(images.size());
        return text.callFunction(system, user, tool, stop);
    }
    ScriptedLLM text;
    std::vector<std::size_t> imageCalls;
};

struct Sample {
    Sample(double ts, std::string app = "Firefox", std::string bundle = "org.mozilla.firefox",
           std::optional<std::string> title = "문서", std::optional<std::string> url = std::nullopt)
        : ts(ts), app(std::move(app)), bundle(std::move(bundle)), title(std::move(title)), url(std::move(url)) {}
    double ts;
    std::string app;
    std::string bundle;
    std::optional<std::string> title;
    std::optional<std::string> url;
};

class OrganizerTest : public ::testing::Test {
protected:
    TempDatabase database;
    TLDatabase& db = database.get();
    EventStore store{db};
    double now = 1'772'900'000;

    std::int64_t observe(const Sample& s) {
        Observation o;
        o.ts = s.ts;
        o.trigger = "periodic";
        o.appBundle = s.bundle;
        o.appName = s.app;
        o.windowTitle = s.title;
        o.url = s.url;
        return store.insert(o);
    }

    // One context per minute-long sample block: `count` samples `step` apart.
    std::vector<std::int64_t> observeRun(double from, int count, double step, Sample s) {
        std::vector<std::int64_t> ids;
        for (int i = 0; i < count; ++i) {
            s.ts = from + i * step;
            ids.push_back(observe(s));
        }
        return ids;
    }

    std::int64_t chat(double ts, const std::string& text) {
        ChatMessage m;
        m.ts = ts;
        m.tool = "claude-code";
        m.sessionId = "s1";
        m.text = text;
        m.ingestedAt = ts;
        store.insertChatMessages({m}, {});
        return db.read([](Connection& c) { return *c.scalarInt("SELECT MAX(id) FROM chat_messages"); });
    }

    std::int64_t recording(double start, double end, const std::string& transcript) {
        return db.write([&](Connection& c) {
            c.run("INSERT INTO recordings(started_at, ended_at, duration, audio_path, title, summary, transcript, status) "
                  "VALUES (?, ?, ?, '/tmp/a.m4a', '회의 녹음', '요약', ?, 'ready')",
                  start, end, end - start, transcript);
            return c.lastInsertRowid();
        });
    }

    std::unique_ptr<OntologyBatcher> organizer(std::shared_ptr<LLMClient> llm, BatchConfig config = {},
                                               std::optional<ActivityJudging> judge = std::nullopt) {
        config.findEvents = false;
        return std::make_unique<OntologyBatcher>(db, std::move(llm), config, std::move(judge), "/home/u",
                                                 [](const std::string& p) { return std::filesystem::exists(p); },
                                                 [this] { return now; });
    }

    std::int64_t count(const std::string& sql) {
        return db.read([&](Connection& c) { return c.scalarInt(sql).value_or(0); });
    }
    std::optional<std::string> text(const std::string& sql) {
        return db.read([&](Connection& c) -> std::optional<std::string> {
            auto q = c.prepare(sql);
            if (!q.step()) return std::nullopt;
            return q.optText(0);
        });
    }
};

inline BatchConfig singleConfig() {
    BatchConfig c;
    c.pipeline = BatchPipeline::single;
    c.screenCards = false;
    return c;
}

}  // namespace tessaloom::testing
