#pragma once
// A state's read of its stored lists, wrapped: the reads under way are
// counted, and each is held after reading until the test lets it go, so that
// a test can keep a read running while changes arrive and choose when it
// lands.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>

namespace tessaloom::testing {

struct ListReadGauge {
    std::mutex mutex;
    std::condition_variable_any wake;
    bool held = true;
    // A held read that yields ends once a newer read stops it, as the real
    // reads do at their next page; one that does not stays until let go.
    bool yields = true;
    // Reads begun, under way at once at most, done reading (held or not)
    // and ended.
    std::atomic<int> running = 0, most = 0, started = 0, read = 0, finished = 0;

    template <class Lists, class Store>
    std::function<Lists(const Store&, std::stop_token)> wrap(std::function<Lists(const Store&, std::stop_token)> real) {
        return [this, real = std::move(real)](const Store& store, std::stop_token stop) {
            {
                std::lock_guard lock(mutex);
                ++started;
                most = std::max(most.load(), ++running);
            }
            Lists lists = real(store, stop);
            ++read;
            {
                std::unique_lock lock(mutex);
                if (yields) wake.wait(lock, stop, [&] { return !held; });
                else wake.wait(lock, [&] { return !held; });
                --running;
                ++finished;
            }
            return lists;
        };
    }

    void release() {
        std::lock_guard lock(mutex);
        held = false;
        wake.notify_all();
    }
};

}  // namespace tessaloom::testing
