#include "TessaloomCore/Recording/LiveTranscription.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

using namespace tessaloom;

namespace {

std::vector<float> tone(std::size_t count) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f);
    return out;
}

class CountingFallback : public Transcribing {
public:
    int calls = 0;
    double duration = 0;
    Transcription transcribe(const std::filesystem::path&, double d, const TranscriptionProgress&,
                             std::stop_token) override {
        ++calls;
        duration = d;
        return {{"whole file"}};
    }
};

struct Live {
    std::atomic<int> chunks{0};
    std::shared_ptr<std::atomic<int>> warmed = std::make_shared<std::atomic<int>>(0);
    std::function<Transcription(const std::vector<float>&)> answer = [this](const std::vector<float>& s) {
        return Transcription{{"chunk " + std::to_string(chunks.load()) + " " + std::to_string(s.size() / 16000)}};
    };
    std::shared_ptr<LiveTranscriptions> registry = std::make_shared<LiveTranscriptions>(
        [warmed = warmed] { ++*warmed; },
        [this](const std::vector<float>& s, std::stop_token) {
            auto heard = answer(s);
            ++chunks;
            return heard;
        });
    std::shared_ptr<CountingFallback> fallback = std::make_shared<CountingFallback>();
    LiveFirstTranscriber transcriber{registry, fallback};
};

}  // namespace

TEST(LiveTranscription, ninetyFiveSecondsGiveFourChunksInOrderAndProgressOnce) {
    Live live;
    auto session = live.registry->begin("/r/1.m4a");
    const auto audio = tone(95 * 16000);
    for (std::size_t at = 0; at < audio.size(); at += 1600)
        session->feed(std::vector<float>(audio.begin() + at, audio.begin() + std::min(audio.size(), at + 1600)));
    std::vector<double> progress;
    const auto heard = live.transcriber.transcribe("/r/1.m4a", 95, [&](double p) { progress.push_back(p); }, {});
    ASSERT_EQ(heard.lines.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(heard.lines[i].rfind("chunk " + std::to_string(i), 0), 0u) << heard.lines[i];
    EXPECT_EQ(progress, (std::vector<double>{1}));
    for (int i = 0; i < 6000 && *live.warmed == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(*live.warmed, 1);  // the engine was warmed once when the session began
    EXPECT_EQ(live.fallback->calls, 0);
    // The session was consumed: the same audio again goes to the whole file.
    EXPECT_EQ(live.transcriber.transcribe("/r/1.m4a", 95, {}, {}).lines, (std::vector<std::string>{"whole file"}));
    EXPECT_EQ(live.fallback->duration, 95);
}

TEST(LiveTranscription, whenTheWholeFileIsTranscribedAgain) {
    struct Case {
        const char* name;
        std::function<Transcription(const std::vector<float>&)> answer;
        double duration;
        bool fallsBack;
    };
    const Case cases[] = {
        {"a chunk failed", [](const std::vector<float>&) -> Transcription { throw std::runtime_error("model"); }, 10, true},
        {"a chunk hit its time limit", [](const std::vector<float>&) { return Transcription{{"part"}, true}; }, 10, true},
        {"nothing heard in a long recording", [](const std::vector<float>&) { return Transcription{}; }, 10, true},
        {"nothing heard in a short one", [](const std::vector<float>&) { return Transcription{}; }, 3, false},
    };
    for (const auto& c : cases) {
        Live live;
        live.answer = c.answer;
        live.registry->begin("/r/2.m4a")->feed(tone(static_cast<std::size_t>(c.duration * 16000)));
        const auto heard = live.transcriber.transcribe("/r/2.m4a", c.duration, {}, {});
        EXPECT_EQ(live.fallback->calls, c.fallsBack ? 1 : 0) << c.name;
        EXPECT_EQ(heard.lines.empty(), !c.fallsBack) << c.name;
    }
}

TEST(LiveTranscription, aSecondBeginReplacesTheFirstAndDiscardCancels) {
    Live live;
    auto first = live.registry->begin("/r/3.m4a");
    auto second = live.registry->begin("/r/3.m4a");
    EXPECT_THROW(first->finish(), CancellationError);
    second->feed(tone(16000 * 2));
    EXPECT_EQ(live.transcriber.transcribe("/r/3.m4a", 2, {}, {}).lines.size(), 1u);
    EXPECT_EQ(live.fallback->calls, 0);

    auto third = live.registry->begin("/r/4.m4a");
    live.registry->discard("/r/4.m4a");
    live.registry->discard("/r/none.m4a");
    EXPECT_THROW(third->finish(), CancellationError);
    EXPECT_EQ(live.transcriber.transcribe("/r/4.m4a", 2, {}, {}).lines, (std::vector<std::string>{"whole file"}));
}
