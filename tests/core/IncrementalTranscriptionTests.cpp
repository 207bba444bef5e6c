#include "TessaloomCore/Recording/IncrementalTranscription.hpp"
#include "TessaloomCore/Recording/ResumingTranscription.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <stdexcept>

using namespace tessaloom;

namespace {

std::vector<float> tone(std::size_t count, float amplitude = 0.3f) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = amplitude * std::sin(static_cast<float>(i) * 0.07f);
    return out;
}

// Records every chunk it is handed, in the order handed.
struct ChunkLog {
    std::mutex mutex;
    std::vector<std::size_t> lengths;
    IncrementalTranscription::ChunkTranscriber transcriber(std::function<void(std::size_t index)> hook = {}) {
        return [this, hook](const std::vector<float>& samples, std::stop_token) {
            std::size_t index;
            {
                std::lock_guard lock(mutex);
                index = lengths.size();
                lengths.push_back(samples.size());
            }
            if (hook) hook(index);
            return Transcription{{"chunk " + std::to_string(index)}};
        };
    }
};

}  // namespace

TEST(IncrementalTranscription, cutsFullChunksNearTheMarkAndKeepsTheRest) {
    ChunkLog log;
    IncrementalTranscription t(30, 5, log.transcriber());
    EXPECT_EQ(t.target(), 480000);
    EXPECT_EQ(t.search(), 80000);
    t.append(tone(479999));
    t.append(tone(1));
    // 40,000 samples are carried over; a quiet half second that then lies at
    // 27.5 s to 28 s of the second chunk takes its cut.
    auto second = tone(480000);
    std::fill(second.begin() + 400000, second.begin() + 408000, 0.0f);
    t.append(second);
    const auto heard = t.finish();
    ASSERT_EQ(log.lengths.size(), 3u);
    EXPECT_EQ(log.lengths[0], 440000u);  // constant sound: the centre of the 50th window
    const auto cut = log.lengths[1];
    EXPECT_GE(cut, 440000u);
    EXPECT_LE(cut, 448000u);
    EXPECT_EQ(log.lengths[0] + log.lengths[1] + log.lengths[2], 960000u);
    EXPECT_EQ(heard.lines, (std::vector<std::string>{"chunk 0", "chunk 1", "chunk 2"}));
    EXPECT_EQ(t.finish(), heard);
}

TEST(IncrementalTranscription, quietestCutEdges) {
    std::vector<float> s = tone(20000);
    // Two equally long quiet runs: the earlier wins.
    std::fill(s.begin() + 4000, s.begin() + 6400, 0.0f);
    std::fill(s.begin() + 12000, s.begin() + 14400, 0.0f);
    const auto cut = IncrementalTranscription::quietestCut(s, 0, 20000);
    EXPECT_GE(cut, 4000);
    EXPECT_LE(cut, 6400);
    EXPECT_EQ(IncrementalTranscription::quietestCut(s, 100, 1000), 1000);
    EXPECT_EQ(IncrementalTranscription::quietestCut(std::vector<float>(500), 0, 1000), 500);
    EXPECT_EQ(IncrementalTranscription::quietestCut({}, 0, 1000), 1);
}

TEST(IncrementalTranscription, silence) {
    auto windows = [](int loud, int quiet) {
        auto out = tone(static_cast<std::size_t>(loud) * 1600);
        out.resize(out.size() + static_cast<std::size_t>(quiet) * 1600, 0.0f);
        return out;
    };
    std::vector<float> faint(1599, 0.001f);
    EXPECT_TRUE(IncrementalTranscription::isSilent(faint));
    faint[700] = 0.002f;
    EXPECT_FALSE(IncrementalTranscription::isSilent(faint));
    EXPECT_TRUE(IncrementalTranscription::isSilent({}));
    EXPECT_FALSE(IncrementalTranscription::isSilent(windows(1, 9)));
    EXPECT_TRUE(IncrementalTranscription::isSilent(windows(1, 19)));

    // A silent remainder is never handed to the engine.
    ChunkLog log;
    IncrementalTranscription t(30, 5, log.transcriber());
    t.append(std::vector<float>(100000, 0.0f));
    EXPECT_TRUE(t.finish().lines.empty());
    EXPECT_TRUE(log.lengths.empty());
}

TEST(IncrementalTranscription, theFirstFailureWinsAndLaterChunksAreSkipped) {
    ChunkLog log;
    IncrementalTranscription t(1, 0.5, log.transcriber([](std::size_t index) {
        if (index == 1) throw std::runtime_error("second");
    }));
    t.append(tone(16000 * 4));
    try {
        t.finish();
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "second");
    }
    EXPECT_EQ(log.lengths.size(), 2u);
}

TEST(IncrementalTranscription, anIncompleteChunkMarksTheWhole) {
    IncrementalTranscription t(1, 0.5, [](const std::vector<float>&, std::stop_token) {
        return Transcription{{"x"}, true};
    });
    t.append(tone(20000));
    EXPECT_TRUE(t.finish().incomplete);
}

TEST(ResumingTranscription, passesResumeAfterTheLastUtterance) {
    std::vector<double> starts, progress;
    auto record = [&](double p) { progress.push_back(p); };
    EXPECT_TRUE(ResumingTranscription::run(1.0, 10, record, [&](double from) {
        starts.push_back(from);
        return ResumingTranscription::Pass{};
    }).empty());
    EXPECT_TRUE(starts.empty());

    ResumingTranscription::run(61, 10, record, [&](double from) {
        starts.push_back(from);
        return ResumingTranscription::Pass{};
    });
    EXPECT_EQ(starts, (std::vector<double>{0, 10, 20, 30, 40, 50}));
    EXPECT_DOUBLE_EQ(progress.front(), 10.0 / 61);
    EXPECT_DOUBLE_EQ(progress.back(), 60.0 / 61);

    starts.clear();
    const auto heard = ResumingTranscription::run(30, 10, record, [&](double from) {
        starts.push_back(from);
        if (from == 0) return ResumingTranscription::Pass{{"a"}, 11.8};
        if (from == 12) return ResumingTranscription::Pass{{"b"}, 7.5};
        return ResumingTranscription::Pass{};
    });
    EXPECT_EQ(starts, (std::vector<double>{0, 12, 19.7}));
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "b"}));
}

TEST(TranscriptionGain, factorsAndSoftLimit) {
    struct Case { std::vector<float> rms; float factor; };
    const Case cases[] = {
        {{0, 0, 0}, 1}, {std::vector<float>(10, 0.02f), 3}, {std::vector<float>(10, 0.1f), 1.6f},
        {std::vector<float>(10, 0.2f), 1}, {std::vector<float>(10, 0.08f), 2},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(TranscriptionGain::factor(c.rms), c.factor);
    EXPECT_EQ(TranscriptionGain::apply(0.7f, 1), 0.7f);
    EXPECT_FLOAT_EQ(TranscriptionGain::apply(0.7f, 3), std::tanh(2.1f));
}

TEST(TranscriptCollector, mergesRedeliveriesAndPartials) {
    TranscriptCollector a(10);
    a.add("오늘 회의", false, false, 1);
    a.add("오늘 회의는 배포", false, true, 2);
    EXPECT_EQ(a.utterances(), (std::vector<std::string>{"오늘 회의는 배포"}));

    TranscriptCollector b(10);
    b.add("배포 일정.", true, false, 3.2);
    b.add("배포 일정", false, true, 3.5);
    EXPECT_EQ(b.utterances(), (std::vector<std::string>{"배포 일정"}));
    EXPECT_DOUBLE_EQ(b.lastEnd(), 3.5);
    b.add("배포, 일정", true, false, 5.5);
    EXPECT_EQ(b.utterances().size(), 2u);
    b.add("배포 일정 배포 일정", false, true, 6);  // the whole transcript again
    EXPECT_EQ(b.utterances().size(), 2u);
    b.add("다음 안건", false, false, 7);
    EXPECT_EQ(b.finish().back(), "다음 안건");
    EXPECT_EQ(b.progress(), 1);
    EXPECT_DOUBLE_EQ(b.lastEnd(), 7);
}
