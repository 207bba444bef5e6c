#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/Recording/RecordingPipeline.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "JudgeTestSupport.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <thread>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaloom;
using namespace tessaloom::testing;
using Step = RecordingPipeline::Step;
using OutcomeKind = RecordingPipeline::Outcome::Kind;

namespace {

const std::string kZone = "Asia/Seoul";
const double kMay1At1430 = 1714541400;

// An engine that answers from a script and counts its calls.
class ScriptedTranscriber : public Transcribing {
public:
    std::function<Transcription(const TranscriptionProgress&)> answer = [](const TranscriptionProgress&) {
        return Transcription{{"안녕하세요.", "회의를 시작합니다"}};
    };
    int calls = 0;
    Transcription transcribe(const std::filesystem::path&, double, const TranscriptionProgress& progress,
                             std::stop_token) override {
        ++calls;
        return answer(progress);
    }
};

struct Fixture {
    TempDatabase db;
    std::shared_ptr<ScriptedTranscriber> engine = std::make_shared<ScriptedTranscriber>();
    std::shared_ptr<ScriptedLLM> llm = std::make_shared<ScriptedLLM>(std::vector<ScriptedLLM::Answer>{
        std::string(R"({"title":"주간 회의","summary":"회의를 시작했다."})"),
        std::string(R"({"title":"주간 회의","summary":"회의를 시작했다."})")});
    std::filesystem::path textFolder = db.folder() / "Documents" / "OMBRIK 녹음";
    RecordingPipeline pipeline{db.get(), engine, llm, textFolder, kZone, [] { return 2'000'000'000.0; }};
    RecordingStore store{db.get()};
    std::vector<Step> steps;
    int suggestions = 0;

    std::int64_t insert(double duration, Recording::Status status = Recording::Status::transcribing) {
        Recording r;
        r.startedAt = kMay1At1430;
        r.endedAt = kMay1At1430 + duration;
        r.duration = duration;
        r.audioPath = "/recordings/1.m4a";
        r.status = status;
        return *store.insert(r).id;
    }
    RecordingPipeline::Outcome run(std::int64_t id) {
        return pipeline.process(
            id, [this](const Step& s) { steps.push_back(s); },
            [this](const Recording& r, const std::string& text) -> std::optional<std::int64_t> {
                ++suggestions;
                EXPECT_TRUE(r.textPath);
                EXPECT_EQ(text, "회의를 시작했다.\n안녕하세요. 회의를 시작합니다");
                return 42;
            });
    }
    std::int64_t writes() {
        return *db.get().read([](Connection& c) { return c.scalarInt("SELECT total_changes()"); });
    }
};

}  // namespace

TEST(TranscriptCleanup, dropsPunctuationLinesAndCollapsesLongRepeats) {
    struct Case { std::vector<std::string> in, out; };
    const Case cases[] = {
        {{"안녕하세요.", "안녕하세요", "안녕 하세요!", "안녕하세요."}, {"안녕하세요."}},
        {{"네.", "네?", "다음"}, {"네.", "네?", "다음"}},
        {{"좋아요", "...", "좋아요", " 좋아요 "}, {"좋아요"}},
        {{" . ", "", "  "}, {}},
        {{"Hello", "HELLO"}, {"Hello", "HELLO"}},
    };
    for (const auto& c : cases) EXPECT_EQ(TranscriptCleanup::clean(c.in), c.out) << c.in.front();
}

TEST(RecordingPipeline, aNewRecordingBecomesReadyWithItsFile) {
    Fixture f;
    const auto id = f.insert(90);
    const auto outcome = f.run(id);
    ASSERT_EQ(outcome.kind, OutcomeKind::ready);
    const auto& r = outcome.recording;
    EXPECT_EQ(r, *f.store.find(id));
    EXPECT_EQ(r.status, Recording::Status::ready);
    EXPECT_EQ(r.transcript, "안녕하세요.\n회의를 시작합니다");
    EXPECT_EQ(r.title, "주간 회의");
    EXPECT_EQ(r.summary, "회의를 시작했다.");
    EXPECT_EQ(r.suggestionId, 42);
    EXPECT_EQ(r.readyAt, 2'000'000'000.0);
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(*r.textPath, (f.textFolder / "2024-05-01 주간 회의.md").string());
    EXPECT_TRUE(std::filesystem::exists(*r.textPath));
    EXPECT_EQ(f.steps, (std::vector<Step>{Step::transcribing(0), Step::naming()}));

    // Already ready: the same outcome, nothing written.
    const auto before = f.writes();
    EXPECT_EQ(f.run(id).kind, OutcomeKind::ready);
    EXPECT_EQ(f.writes(), before);
    EXPECT_EQ(f.engine->calls, 1);
}

TEST(RecordingPipeline, shortOrSilentRecordingsEndEmptyAndSayWhy) {
    Fixture f;
    const auto shortId = f.insert(0.9);
    const auto shortOutcome = f.run(shortId);
    EXPECT_EQ(shortOutcome.kind, OutcomeKind::empty);
    EXPECT_EQ(shortOutcome.recording.title, "녹음 2024-05-01 14-30");
    EXPECT_EQ(shortOutcome.recording.error, RecordingPipeline::kTooShortNote);
    EXPECT_FALSE(shortOutcome.recording.textPath);
    EXPECT_TRUE(f.steps.empty());
    EXPECT_EQ(f.engine->calls, 0);

    f.engine->answer = [](const TranscriptionProgress&) { return Transcription{{"...", " ", "。"}}; };
    const auto silent = f.run(f.insert(30));
    EXPECT_EQ(silent.kind, OutcomeKind::empty);
    EXPECT_EQ(silent.recording.status, Recording::Status::ready);
    EXPECT_EQ(silent.recording.transcript, "");
    EXPECT_EQ(silent.recording.error, RecordingPipeline::kNothingHeardNote);
    EXPECT_EQ(f.suggestions, 0);
}

TEST(RecordingPipeline, progressReportsWholePercentIncreasesOnly) {
    Fixture f;
    f.engine->answer = [](const TranscriptionProgress& progress) {
        for (double p : {0.004, 0.009, 0.012, 0.0199, 0.5, 0.3, std::nan(""), 7.0}) progress(p);
        return Transcription{{"안녕하세요.", "회의를 시작합니다"}};
    };
    f.run(f.insert(30));
    EXPECT_EQ(f.steps, (std::vector<Step>{Step::transcribing(0), Step::transcribing(0.012), Step::transcribing(0.5),
                                          Step::naming()}));
    EXPECT_EQ(Step::transcribing(0.416).menuText(), "받아쓰는 중 42%");
    EXPECT_EQ(Step::naming().menuText(), "녹음을 정리하는 중");
}

TEST(RecordingPipeline, engineFailuresFailTheRecordingWithTheirText) {
    struct Case { std::function<void()> fail; std::string error; };
    const Case cases[] = {
        {[] { throw TranscriptionError::unavailable("모델이 없어요"); }, "모델이 없어요"},
        {[] { throw std::runtime_error("disk"); }, "받아쓰지 못했어요: disk"},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.engine->answer = [&](const TranscriptionProgress&) -> Transcription { c.fail(); return {}; };
        const auto id = f.insert(30);
        const auto outcome = f.run(id);
        EXPECT_EQ(outcome.kind, OutcomeKind::failed);
        EXPECT_EQ(outcome.error->message(), c.error);
        EXPECT_EQ(f.store.find(id)->status, Recording::Status::failed);
        EXPECT_EQ(f.store.find(id)->error, c.error);
        // A failed row is reported with its stored error, not run again.
        EXPECT_EQ(f.run(id).error->message(), c.error);
        EXPECT_EQ(f.engine->calls, 1);
    }
}

TEST(RecordingPipeline, cancellationLeavesTheRowToResume) {
    Fixture f;
    f.engine->answer = [](const TranscriptionProgress&) -> Transcription { throw CancellationError(); };
    const auto id = f.insert(30);
    EXPECT_THROW(f.run(id), CancellationError);
    EXPECT_EQ(f.store.find(id)->status, Recording::Status::transcribing);
}

// A model server that quits mid-answer: the program is asked to stop while
// the request waits, and the request is held until the client has gone.
struct QuittingModel {
    LoopbackServer server;
    std::stop_source quit;
    std::atomic<bool> released{false};
    QuittingModel() {
        server.on("/v1/chat/completions", [this](const LoopRequest&) {
            quit.request_stop();
            for (int i = 0; i < 500 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return LoopResponse{500, "too late"};
        });
    }
    ~QuittingModel() { released = true; }
    std::shared_ptr<OpenAICompatClient> client() {
        return std::make_shared<OpenAICompatClient>(server.url() + "/v1", "m", "sk-test", 30);
    }
};

// Quitting while the model names or files the recording writes no stand-in
// title and no "ready": the next launch does the step again.
TEST(RecordingPipeline, aQuitWhileNamingOrFilingLeavesTheStepToTheNextLaunch) {
    enum class At { naming, filing };
    for (At at : {At::naming, At::filing}) {
        Fixture f;
        QuittingModel model;
        const auto id = f.insert(30);
        const std::shared_ptr<LLMClient> namer = at == At::naming ? std::shared_ptr<LLMClient>(model.client()) : f.llm;
        RecordingPipeline pipeline(f.db.get(), f.engine, namer, f.textFolder,
                                   kZone);
        auto filer = model.client();
        // The filing hook of the app logs a failed model call and files nothing.
        const RecordingPipeline::Suggest suggest = [&](const Recording&, const std::string&) -> std::optional<std::int64_t> {
            if (at == At::naming) return 7;
            try {
                filer->callFunction("s", "u", RecordingTitler::tool(), model.quit.get_token());
            } catch (const LLMError&) {
            }
            return std::nullopt;
        };
        EXPECT_THROW(pipeline.process(id, {}, suggest, model.quit.get_token()), CancellationError);

        const auto row = *f.store.find(id);
        EXPECT_EQ(row.status, Recording::Status::transcribing);
        EXPECT_EQ(row.suggestionId, std::nullopt);
        if (at == At::naming) {
            EXPECT_EQ(row.title, std::nullopt);
            EXPECT_EQ(row.textPath, std::nullopt);
            EXPECT_FALSE(std::filesystem::exists(f.textFolder));
        } else {
            EXPECT_EQ(row.title, "주간 회의");
        }

        const auto outcome = f.run(id);
        EXPECT_EQ(outcome.kind, OutcomeKind::ready);
        EXPECT_EQ(outcome.recording.title, "주간 회의");
        EXPECT_EQ(outcome.recording.suggestionId, 42);
        EXPECT_EQ(f.engine->calls, 1);
    }
}

TEST(RecordingPipeline, anIncompleteTranscriptIsKeptWithANote) {
    Fixture f;
    f.engine->answer = [](const TranscriptionProgress&) {
        return Transcription{{"안녕하세요.", "회의를 시작합니다"}, true};
    };
    const auto outcome = f.run(f.insert(30));
    EXPECT_EQ(outcome.kind, OutcomeKind::ready);
    EXPECT_EQ(outcome.recording.error, RecordingPipeline::kIncompleteNote);
}

TEST(RecordingPipeline, aFailedFileWriteResumesAtNaming) {
    Fixture f;
    // A file where the folder should be: the transcript file cannot be written.
    std::filesystem::create_directories(f.textFolder.parent_path());
    { std::ofstream(f.textFolder) << "x"; }
    const auto id = f.insert(30);
    EXPECT_THROW(f.run(id), std::filesystem::filesystem_error);
    EXPECT_EQ(f.store.find(id)->status, Recording::Status::transcribing);
    EXPECT_TRUE(f.store.find(id)->hasTranscript());

    std::filesystem::remove(f.textFolder);
    EXPECT_EQ(f.run(id).kind, OutcomeKind::ready);
    EXPECT_EQ(f.engine->calls, 1);
}

TEST(RecordingPipeline, prepareRetry) {
    Fixture f;
    EXPECT_THROW(f.pipeline.prepareRetry(12345, 3.0), std::filesystem::filesystem_error);
    EXPECT_THROW(f.run(12345), std::filesystem::filesystem_error);
    EXPECT_TRUE(f.steps.empty());
    EXPECT_EQ(f.suggestions, 0);
    EXPECT_THROW(f.run(f.insert(30, Recording::Status::recording)), std::filesystem::filesystem_error);

    struct Case { double stored; std::optional<double> measured; double expected; };
    for (const Case c : {Case{0, 12.5, 12.5}, Case{30, 12.5, 30}, Case{0, std::nullopt, 0}}) {
        const auto id = f.insert(c.stored, Recording::Status::failed);
        f.pipeline.prepareRetry(id, c.measured);
        const auto r = *f.store.find(id);
        EXPECT_EQ(r.status, Recording::Status::transcribing);
        EXPECT_EQ(r.error, std::nullopt);
        EXPECT_EQ(r.duration, c.expected);
    }
}

// The app is killed (SIGKILL) in the middle of each step in turn; a later
// run on the same database file finishes the recording without redoing the
// steps already written and leaves exactly one transcript file.
TEST(RecordingPipeline, resumesAfterAKillAtEachStep) {
    enum KillAt { transcribing, naming, filing };
    // The app's side, run as a program of its own: a copy forked from this
    // process would inherit its threads' locks (the database's checkpointer
    // may hold SQLite's) with no thread left to release them.
    if (const char* path = std::getenv("OMBRIK_TEST_KILL_DB")) {
        const auto at = static_cast<KillAt>(std::atoi(std::getenv("OMBRIK_TEST_KILL_AT")));
        const std::int64_t id = std::atoll(std::getenv("OMBRIK_TEST_KILL_RECORDING"));
        TLDatabase db(path);
        auto engine = std::make_shared<ScriptedTranscriber>();
        engine->answer = [at](const TranscriptionProgress&) {
            if (at == transcribing) ::raise(SIGKILL);
            return Transcription{{"안녕하세요.", "회의를 시작합니다"}};
        };
        auto llm = std::make_shared<ScriptedLLM>(std::vector<ScriptedLLM::Answer>{
            std::string(R"({"title":"주간 회의","summary":"회의를 시작했다."})")});
        RecordingPipeline pipeline(db, engine, llm, std::getenv("OMBRIK_TEST_KILL_TEXT"), kZone);
        pipeline.process(
            id, [at](const Step& s) { if (s == Step::naming() && at == naming) ::raise(SIGKILL); },
            [](const Recording&, const std::string&) -> std::optional<std::int64_t> {
                ::raise(SIGKILL);
                return std::nullopt;
            });
        std::_Exit(0);
    }
    for (KillAt at : {transcribing, naming, filing}) {
        Fixture f;
        const auto id = f.insert(30);
        const int status = runThisProgram("RecordingPipeline.resumesAfterAKillAtEachStep",
                                          {"OMBRIK_TEST_KILL_DB=" + f.db.filePath(), "OMBRIK_TEST_KILL_AT=" + std::to_string(at),
                                           "OMBRIK_TEST_KILL_RECORDING=" + std::to_string(id),
                                           "OMBRIK_TEST_KILL_TEXT=" + f.textFolder.string()});
        ASSERT_TRUE(WIFSIGNALED(status)) << at << ": status " << status;

        const auto outcome = f.run(id);
        EXPECT_EQ(outcome.kind, OutcomeKind::ready) << at;
        EXPECT_EQ(outcome.recording.suggestionId, 42) << at;
        EXPECT_EQ(f.engine->calls, at == transcribing ? 1 : 0) << at;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(f.textFolder), {}), 1) << at;
    }
}
