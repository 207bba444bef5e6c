#include "TessaloomApp/Recording/CaptureWriter.hpp"
#include "TessaloomApp/Recording/WhisperEngine.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Recording/TranscriptionError.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "recording/RecordingTestSupport.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

std::string bytesOf(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string& tinyBytes() {
    static const std::string bytes = bytesOf(tinyWhisperModel());
    return bytes;
}

WhisperModelFile pinned(std::string url = {}) {
    return {"ggml-tiny-test.bin", std::move(url), tinyBytes().size(), Crypto::sha256Hex(tinyBytes())};
}

// An engine whose model already lies in its models folder.
struct LocalEngine {
    TempDir dir;
    std::atomic<double> now{1000};
    std::unique_ptr<WhisperEngine> engine;
    explicit LocalEngine(double deadline = 20) {
        std::filesystem::create_directories(dir / "models");
        std::filesystem::copy_file(tinyWhisperModel(), dir / "models" / "ggml-tiny-test.bin");
        WhisperEngine::Options options{dir / "models", pinned()};
        options.clock = [this] { return now.load(); };
        options.decodeDeadlineSeconds = deadline;
        options.threads = 2;
        engine = std::make_unique<WhisperEngine>(options);
    }
};

}  // namespace

TEST(WhisperModelStore, downloadsChecksAndNeverKeepsABadFile) {
    LoopbackServer server;
    server.on("/good", [](const LoopRequest&) { return LoopResponse(200, tinyBytes(), "application/octet-stream"); });
    server.on("/short", [](const LoopRequest&) {
        return LoopResponse(200, tinyBytes().substr(0, tinyBytes().size() / 2), "application/octet-stream");
    });
    server.on("/other", [](const LoopRequest&) {
        auto bytes = tinyBytes();
        bytes[bytes.size() / 2] ^= 0x5a;
        return LoopResponse(200, bytes, "application/octet-stream");
    });
    server.on("/gone", [](const LoopRequest&) { return LoopResponse(404, "no"); });

    struct Case { const char* path; bool ok; };
    for (const auto& c : {Case{"/short", false}, Case{"/other", false}, Case{"/gone", false}, Case{"/good", true}}) {
        TempDir dir;
        WhisperModelStore store(dir / "models", pinned(server.url() + c.path));
        double last = 0;
        if (c.ok) {
            const auto file = store.ensure([&](double f) { last = f; }, {});
            EXPECT_EQ(bytesOf(file), tinyBytes());
            EXPECT_DOUBLE_EQ(last, 1.0);
            EXPECT_EQ(store.ensure({}, {}), file);  // checked once, not fetched again
            EXPECT_EQ(server.count(c.path), 1u);
        } else {
            try {
                store.ensure({}, {});
                ADD_FAILURE() << c.path;
            } catch (const TranscriptionError& e) {
                EXPECT_EQ(e.kase(), TranscriptionError::Case::unavailable) << c.path;
                EXPECT_NE(e.message().find("받아쓰기 모델"), std::string::npos) << e.message();
            }
            // Neither the model nor a partial download stays behind.
            EXPECT_TRUE(std::filesystem::is_empty(dir / "models")) << c.path;
        }
    }
}

TEST(WhisperModelStore, aDamagedLocalModelIsFetchedAgain) {
    LoopbackServer server;
    server.on("/good", [](const LoopRequest&) { return LoopResponse(200, tinyBytes(), "application/octet-stream"); });
    TempDir dir;
    std::filesystem::create_directories(dir / "models");
    { std::ofstream(dir / "models" / "ggml-tiny-test.bin") << "not a model"; }
    WhisperModelStore store(dir / "models", pinned(server.url() + "/good"));
    EXPECT_EQ(bytesOf(store.ensure({}, {})), tinyBytes());
    EXPECT_EQ(server.count("/good"), 1u);
}

// The model is hundreds of megabytes: a transcription never fetches it. An
// engine without it, or with a damaged one (which goes), fails with the text
// that says the recording waits for the model, and its host hears nothing;
// the fallback does not hide that.
TEST(WhisperEngine, withoutItsModelATranscriptionWaitsAndFetchesNothing) {
    LoopbackServer server;
    server.on("/model", [](const LoopRequest&) { return LoopResponse(200, tinyBytes(), "application/octet-stream"); });
    for (const bool damaged : {false, true}) {
        TempDir dir;
        std::filesystem::create_directories(dir / "models");
        if (damaged) std::ofstream(dir / "models" / "ggml-tiny-test.bin") << "not a model";
        WhisperEngine::Options options{dir / "models", pinned(server.url() + "/model")};
        WhisperEngine engine(options);
        engine.prewarm();
        EXPECT_FALSE(engine.isLoaded());
        try {
            engine.transcribe(noise(16000, 1, 0.2f), {});
            ADD_FAILURE() << "transcribed without a model";
        } catch (const TranscriptionError& e) {
            EXPECT_EQ(e, TranscriptionError::unavailable(WhisperModelStore::kMissing));
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "models" / "ggml-tiny-test.bin")) << damaged;
    }
    EXPECT_TRUE(server.requests().empty());

    struct Fallback : Transcribing {
        int calls = 0;
        Transcription transcribe(const std::filesystem::path&, double, const TranscriptionProgress&, std::stop_token) override {
            ++calls;
            throw TranscriptionError::unavailable("이 컴퓨터의 기본 음성 인식은 한국어를 받아쓰지 못해요.");
        }
    };
    auto fallback = std::make_shared<Fallback>();
    WhisperTranscriber whisper(fallback, {}, [](const std::filesystem::path&, const TranscriptionProgress&,
                                                std::stop_token) -> Transcription {
        throw TranscriptionError::unavailable(WhisperModelStore::kMissing);
    });
    try {
        whisper.transcribe("/a.m4a", 3, {}, {});
        ADD_FAILURE();
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e, TranscriptionError::unavailable(WhisperModelStore::kMissing));
    }
    EXPECT_EQ(fallback->calls, 0);
}

// A download cut off by a crash leaves its partial file; the next start
// clears those, but never the one a download of this process is writing.
TEST(WhisperModelStore, staleDownloadsGoAtStartButNotTheOneInProgress) {
    LoopbackServer server;
    std::atomic<bool> released{false};
    server.on("/slow", [&](const LoopRequest&) {
        LoopResponse r(200, {}, "application/octet-stream");
        r.stream = [&](const ChunkWriter& write) {
            const auto& bytes = tinyBytes();
            if (!write(std::string_view(bytes).substr(0, bytes.size() / 2))) return false;
            for (int i = 0; i < 1000 && !released; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return write(std::string_view(bytes).substr(bytes.size() / 2));
        };
        return r;
    });
    TempDir dir;
    const auto models = dir / "models";
    std::filesystem::create_directories(models);
    const auto stale = models / ".ggml-tiny-test.bin.0b5e.part", older = models / ".ggml-small.bin.77aa.part",
               other = models / "notes.part";
    for (const auto& p : {stale, older, other}) std::ofstream(p) << "partial";

    WhisperModelStore store(models, pinned(server.url() + "/slow"));
    std::atomic<bool> halfway{false};
    std::filesystem::path fetched;
    std::thread download([&] { fetched = store.ensure([&](double f) { if (f > 0) halfway = true; }, {}); });
    for (int i = 0; i < 1000 && !halfway; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(halfway);

    EXPECT_EQ(WhisperModelStore::removeStaleDownloads(models), 2);
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_FALSE(std::filesystem::exists(older));
    EXPECT_TRUE(std::filesystem::exists(other));
    released = true;
    download.join();
    EXPECT_EQ(bytesOf(fetched), tinyBytes());
    EXPECT_EQ(WhisperModelStore::removeStaleDownloads(dir / "nowhere"), 0);
}

TEST(WhisperEngine, decodesLoadsOnceAndLetsTheModelGoWhenIdle) {
    LocalEngine local;
    auto& engine = *local.engine;
    EXPECT_FALSE(engine.isLoaded());
    const auto heard = engine.transcribe(noise(16000 * 3, 1, 0.2f), {});
    EXPECT_FALSE(heard.incomplete);
    EXPECT_TRUE(engine.isLoaded());
    for (const auto& line : heard.lines) EXPECT_FALSE(line.empty());

    local.now = 1060;
    engine.unloadIfIdle();
    EXPECT_TRUE(engine.isLoaded());
    local.now = 1089;
    engine.unloadIfIdle();
    EXPECT_FALSE(engine.isLoaded());
    engine.prewarm();
    EXPECT_TRUE(engine.isLoaded());
}

TEST(WhisperEngine, aDecodePastItsTimeLimitIsIncompleteAndAStopCancels) {
    LocalEngine local(0);
    const auto heard = local.engine->transcribe(noise(16000 * 3, 1, 0.2f), {});
    EXPECT_TRUE(heard.incomplete);

    LocalEngine other;
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(other.engine->transcribe(noise(16000 * 3, 1, 0.2f), stop.get_token()), CancellationError);
}

TEST(WhisperEngine, wholeFilesGoInChunksWithProgress) {
    LocalEngine local;
    const auto audio = local.dir / "40s.m4a";
    {
        CaptureWriter writer(audio, {16000, 1}, nullptr);
        auto frames = noise(16000 * 40, 1, 0.2f);
        for (std::size_t at = 0; at < frames.size(); at += 4096)
            writer.write(frames.data() + at, static_cast<int>(std::min<std::size_t>(4096, frames.size() - at)));
    }
    std::vector<double> progress;
    std::vector<std::string> trace;
    std::mutex mutex;
    local.engine->transcribe(
        audio, [&](double f) { std::lock_guard l(mutex); progress.push_back(f); },
        [&](const std::string& line) { std::lock_guard l(mutex); trace.push_back(line); }, {});
    ASSERT_EQ(progress.size(), 2u);  // one report per chunk; nothing while loading a local model
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress.front(), 0.3);
    EXPECT_LE(progress.back(), 0.99);
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[0].rfind("model folder ", 0), 0u);
    EXPECT_EQ(trace[1].rfind("model ready ", 0), 0u);
    EXPECT_EQ(trace[2].rfind("chunk 2", 0), 0u) << trace[2];  // cut within 5 s before the 30-second mark
}

TEST(WhisperEngine, transcriptionsTakeTurnsInTheOrderAsked) {
    LocalEngine local;
    const auto audio = local.dir / "a.m4a";
    {
        CaptureWriter writer(audio, {16000, 1}, nullptr);
        const auto frames = noise(16000 * 2, 1, 0.2f);
        writer.write(frames.data(), static_cast<int>(frames.size()));
    }
    std::mutex mutex;
    std::vector<char> finished;
    auto done = [&](char name) {
        std::lock_guard lock(mutex);
        finished.push_back(name);
    };
    std::vector<std::jthread> waiting;
    // While the whole-file transcription holds the engine (its progress is
    // reported from inside), two chunk transcriptions are asked for in turn.
    local.engine->transcribe(
        audio,
        [&](double) {
            for (char name : {'b', 'c'}) {
                waiting.emplace_back([&, name] {
                    local.engine->transcribe(noise(16000, 1, 0.2f, static_cast<unsigned>(name)), {});
                    done(name);
                });
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        },
        {}, {});
    done('a');
    waiting.clear();
    EXPECT_EQ(finished, (std::vector<char>{'a', 'b', 'c'}));
}

TEST(WhisperEngine, runawayRepetition) {
    std::vector<std::string> same(61, " ha");
    std::vector<std::string> varied;
    for (int i = 0; i < 61; ++i) varied.push_back(" w" + std::to_string(i * 7919 % 1000));
    EXPECT_TRUE(WhisperEngine::isRunaway(same));
    EXPECT_FALSE(WhisperEngine::isRunaway(varied));
    EXPECT_FALSE(WhisperEngine::isRunaway(std::vector<std::string>(60, " ha")));
}

TEST(WhisperTranscriber, fallsBackOnFailureButNotOnCancellation) {
    struct Fallback : Transcribing {
        int calls = 0;
        Transcription transcribe(const std::filesystem::path&, double, const TranscriptionProgress&, std::stop_token) override {
            ++calls;
            return {{"fallback"}};
        }
    };
    auto failing = [](const std::filesystem::path&, const TranscriptionProgress&, std::stop_token) -> Transcription {
        throw TranscriptionError::unavailable("모델 없음");
    };
    auto cancelled = [](const std::filesystem::path&, const TranscriptionProgress&, std::stop_token) -> Transcription {
        throw CancellationError();
    };
    auto fallback = std::make_shared<Fallback>();
    std::vector<std::string> trace;
    WhisperTranscriber withFallback(fallback, [&](const std::string& l) { trace.push_back(l); }, failing);
    EXPECT_EQ(withFallback.transcribe("/a.m4a", 3, {}, {}).lines, (std::vector<std::string>{"fallback"}));
    EXPECT_EQ(trace, (std::vector<std::string>{"whisper failed: 모델 없음"}));

    WhisperTranscriber alone(nullptr, {}, failing);
    try {
        alone.transcribe("/a.m4a", 3, {}, {});
        ADD_FAILURE();
    } catch (const TranscriptionError& e) {
        EXPECT_EQ(e, TranscriptionError::failed("모델 없음"));
    }
    WhisperTranscriber cancelling(fallback, {}, cancelled);
    EXPECT_THROW(cancelling.transcribe("/a.m4a", 3, {}, {}), CancellationError);
    EXPECT_EQ(fallback->calls, 1);
}
