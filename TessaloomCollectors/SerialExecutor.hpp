#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <type_traits>

namespace tessaloom {

// One thread running jobs one at a time, in the order they become due. What
// an object does on its executor needs no further locking.
class SerialExecutor {
public:
    using Job = std::function<void()>;

    SerialExecutor();
    ~SerialExecutor();  // shutdown()
    SerialExecutor(const SerialExecutor&) = delete;
    SerialExecutor& operator=(const SerialExecutor&) = delete;

    // Queues a job; ignored after shutdown.
    void post(Job job) { postAfter(0, std::move(job)); }
    // Queues a job that becomes due after the delay; returns its ticket, 0
    // after shutdown.
    std::uint64_t postAfter(double seconds, Job job);
    // Drops a job not yet started; nothing for a ticket already run or unknown.
    void cancel(std::uint64_t ticket);

    // Runs the function on the executor and waits for its result; runs it in
    // place when called from the executor itself.
    template <typename F>
    auto run(F&& f) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (isCurrentThread()) return f();
        std::packaged_task<R()> task([&f]() -> R { return f(); });
        auto future = task.get_future();
        // After shutdown nothing else runs: the function runs in place.
        if (postAfter(0, [&task] { task(); }) == 0) return f();
        return future.get();
    }

    bool isCurrentThread() const { return std::this_thread::get_id() == threadId_; }

    // Stops the thread after the job under way; pending jobs are dropped and
    // later posts are ignored. A caller waiting in run() on a dropped job
    // gets a broken promise.
    void shutdown();

private:
    void loop(std::stop_token stop);

    using TimePoint = std::chrono::steady_clock::time_point;
    struct Pending {
        std::uint64_t ticket;
        Job job;
    };

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::multimap<TimePoint, Pending> queue_;
    std::uint64_t nextTicket_ = 1;
    bool stopped_ = false;
    std::thread::id threadId_;
    std::jthread thread_;
};

}  // namespace tessaloom
