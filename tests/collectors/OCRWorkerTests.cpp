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
            ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return firstStarted; }));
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

TEST(OCRWorker, theIdleActionRunsOnceAfterAQuietSpellAndAgainOnlyAfterMoreWork) {
    std::mutex mutex;
    std::condition_variable changed;
    int recognitions = 0, idles = 0;
    OCRWorker worker(
        [&](std::uint64_t, const Image&) {
            std::lock_guard lock(mutex);
            ++recognitions;
            return std::string();
        },
        [&] {
            std::lock_guard lock(mutex);
            ++idles;
            changed.notify_all();
        },
        0.2);
    auto waitForIdles = [&](int n) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return idles >= n; });
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(idles, 0);  // nothing was loaded, so there is nothing to give back
    worker.submit(1, Image::blank(1, 1), [](std::string) {});
    ASSERT_TRUE(waitForIdles(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(idles, 1);
    worker.submit(1, Image::blank(1, 1), [](std::string) {});
    ASSERT_TRUE(waitForIdles(2));
    EXPECT_EQ(recognitions, 2);
}

}  // namespace
