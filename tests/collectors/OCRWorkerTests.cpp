#include "TessaloomCollectors/OCRWorker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace tessaloom;

namespace {

// Pictures are told apart by their width; the first recognition waits until
// the test lets it go, so that later jobs pile up behind it.
TEST(OCRWorker, aNewerJobReplacesTheOneStillWaiting) {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool firstStarted = false;
    std::vector<int> recognised;
    std::vector<std::string> delivered;

    {
        OCRWorker worker([&](std::uint64_t, const Image& image) {
            std::unique_lock lock(mutex);
            if (image.width == 1) {
                firstStarted = true;
                changed.notify_all();
                changed.wait(lock, [&] { return released; });
            }
            recognised.push_back(image.width);
            return "text " + std::to_string(image.width);
        });
        auto done = [&](std::string text) {
            std::lock_guard lock(mutex);
            delivered.push_back(std::move(text));
            changed.notify_all();
        };

        worker.submit(1, Image::blank(1, 1), done);
        {
            std::unique_lock lock(mutex);
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return firstStarted; }));
        }
        worker.submit(1, Image::blank(2, 1), done);
        worker.submit(1, Image::blank(3, 1), done);
        {
            std::lock_guard lock(mutex);
            released = true;
            changed.notify_all();
        }
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return delivered.size() >= 2; }));
    }

    // The one under way finishes; of the two that waited only the newer runs.
    EXPECT_EQ(recognised, (std::vector<int>{1, 3}));
    EXPECT_EQ(delivered, (std::vector<std::string>{"text 1", "text 3"}));
}

// The upkeep (which gives an unused recogniser back) comes round on time also
// while jobs keep coming, and also when none come.
TEST(OCRWorker, theUpkeepComesRoundWhetherJobsKeepComingOrNot) {
    std::mutex mutex;
    std::condition_variable changed;
    int upkeeps = 0;
    OCRWorker worker([](std::uint64_t, const Image&) { return std::string(); },
                     [&] {
                         std::lock_guard lock(mutex);
                         ++upkeeps;
                         changed.notify_all();
                     },
                     0.2);
    // Kept busy until upkeep has run three times, however slowly the machine
    // turns the worker around.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto upkept = [&] {
        std::lock_guard lock(mutex);
        return upkeeps >= 3;
    };
    while (!upkept() && std::chrono::steady_clock::now() < giveUp) {
        worker.submit(1, Image::blank(1, 1), [](std::string) {});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(upkept());
    const int busy = upkeeps;
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return upkeeps >= busy + 2; }));
}

}  // namespace
