#include "TessaloomApp/Recording/CaptureWriter.hpp"
#include "recording/RecordingTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {
constexpr double kAacFrame = 1024.0 / 44100;

void writeInBuffers(CaptureWriter& writer, const std::vector<float>& frames, int channels) {
    const int total = static_cast<int>(frames.size()) / channels;
    for (int at = 0; at < total; at += 4096)
        writer.write(frames.data() + static_cast<std::size_t>(at) * channels, std::min(4096, total - at));
}
}  // namespace

TEST(CaptureWriter, stereo48kBecomesMonoAacAndSpeechSamples) {
    TempDir dir;
    const auto file = dir / "1.m4a";
    std::vector<float> speech;
    CaptureWriter writer(file, {48000, 2}, [&](std::vector<float> s) { speech.insert(speech.end(), s.begin(), s.end()); });
    writeInBuffers(writer, noise(48000 * 10, 2, 0.3f), 2);
    writer.close();

    EXPECT_NEAR(writer.secondsWritten(), 10.0, 0.05);
    const auto facts = inspect(file);
    ASSERT_TRUE(facts.readable);
    EXPECT_EQ(facts.codec, "aac");
    EXPECT_EQ(facts.sampleRate, 44100);
    EXPECT_EQ(facts.channels, 1);
    EXPECT_NEAR(facts.bitRate, 64000, 6400);
    EXPECT_NEAR(facts.seconds, writer.secondsWritten(), kAacFrame);
    EXPECT_NEAR(*AudioFileInfo::duration(file), writer.secondsWritten(), kAacFrame);
    EXPECT_NEAR(static_cast<double>(speech.size()), 160000, 1024);
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(CaptureWriter, monoIsTheSumOfTheChannels) {
    TempDir dir;
    std::vector<float> speech;
    CaptureWriter writer(dir / "2.m4a", {16000, 2}, [&](std::vector<float> s) { speech.insert(speech.end(), s.begin(), s.end()); });
    writeInBuffers(writer, sine(16000, 2, 16000, 0.2f), 2);
    writer.close();
    const float peak = *std::max_element(speech.begin(), speech.end());
    EXPECT_NEAR(peak, 0.4f, 0.02f);
}

TEST(CaptureWriter, anInputChangeContinuesTheSameFile) {
    TempDir dir;
    const auto file = dir / "3.m4a";
    CaptureWriter writer(file, {48000, 2}, nullptr);
    writeInBuffers(writer, noise(48000 * 2, 2, 0.3f), 2);
    writer.change({44100, 1});
    EXPECT_EQ(writer.input(), (AudioFormat{44100, 1}));
    EXPECT_THROW(writer.change({0, 0}), CaptureError);
    EXPECT_EQ(writer.input(), (AudioFormat{44100, 1}));
    writeInBuffers(writer, noise(44100 * 3, 1, 0.3f), 1);
    writer.close();
    EXPECT_NEAR(*AudioFileInfo::duration(file), 5.0, 0.05);
}

TEST(CaptureWriter, nothingIsWrittenAfterClose) {
    TempDir dir;
    int deliveries = 0;
    CaptureWriter writer(dir / "4.m4a", {44100, 1}, [&](std::vector<float>) { ++deliveries; });
    writeInBuffers(writer, noise(44100, 1, 0.3f), 1);
    writer.close();
    const auto before = deliveries;
    const auto frames = writer.framesWritten();
    writeInBuffers(writer, noise(44100, 1, 0.3f), 1);
    EXPECT_EQ(deliveries, before);
    EXPECT_EQ(writer.framesWritten(), frames);
}

TEST(CaptureWriter, aKilledWriterLeavesAReadableFile) {
    TempDir dir;
    const auto file = dir / "5.m4a";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        CaptureWriter writer(file, {44100, 1}, nullptr);
        writeInBuffers(writer, noise(44100 * 4 + 20000, 1, 0.3f), 1);
        ::raise(SIGKILL);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const auto facts = inspect(file);
    ASSERT_TRUE(facts.readable);
    EXPECT_EQ(facts.codec, "aac");
    // At most the last second (the fragment being filled) is lost.
    EXPECT_GE(facts.seconds, 3.0);
    EXPECT_LE(facts.seconds, 4.5);
}

TEST(AudioFileInfo, durations) {
    TempDir dir;
    EXPECT_EQ(AudioFileInfo::duration(dir / "missing.m4a"), std::nullopt);
    { std::ofstream(dir / "empty.m4a"); }
    EXPECT_EQ(AudioFileInfo::duration(dir / "empty.m4a"), std::nullopt);
    {
        CaptureWriter writer(dir / "two.m4a", {44100, 1}, nullptr);
        writeInBuffers(writer, noise(88200, 1, 0.3f), 1);
    }
    EXPECT_NEAR(*AudioFileInfo::duration(dir / "two.m4a"), 2.0, kAacFrame);
    EXPECT_NEAR(static_cast<double>(AudioFileInfo::speechSamples(dir / "two.m4a").size()), 32000, 1100);
    EXPECT_THROW(AudioFileInfo::speechSamples(dir / "missing.m4a"), CaptureError);
}
