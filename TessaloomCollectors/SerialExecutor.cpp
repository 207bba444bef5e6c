#include "TessaloomCollectors/SerialExecutor.hpp"

namespace tessaloom {

SerialExecutor::SerialExecutor() {
    std::promise<void> started;
    auto ready = started.get_future();
    thread_ = std::jthread([this, &started](std::stop_token stop) {
        threadId_ = std::this_thread::get_id();
        started.set_value();
        loop(stop);
    });
    ready.wait();
}

SerialExecutor::~SerialExecutor() { shutdown(); }

std::uint64_t SerialExecutor::postAfter(double seconds, Job job) {
    const auto due = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(seconds > 0 ? seconds : 0));
    std::lock_guard lock(mutex_);
    if (stopped_) return 0;
    const std::uint64_t ticket = nextTicket_++;
    queue_.emplace(due, Pending{ticket, std::move(job)});
    wake_.notify_all();
    return ticket;
}

void SerialExecutor::cancel(std::uint64_t ticket) {
    if (ticket == 0) return;
    std::lock_guard lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (it->second.ticket == ticket) {
            queue_.erase(it);
            return;
        }
    }
}

void SerialExecutor::shutdown() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
    }
    if (thread_.joinable()) {
        if (isCurrentThread()) {
            thread_.request_stop();
            thread_.detach();
        } else {
            thread_.request_stop();
            wake_.notify_all();
            thread_.join();
        }
    }
    std::multimap<TimePoint, Pending> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
    }
}

void SerialExecutor::loop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        if (queue_.empty()) {
            wake_.wait(lock, stop, [&] { return !queue_.empty(); });
            continue;
        }
        const auto due = queue_.begin()->first;
        if (std::chrono::steady_clock::now() < due) {
            wake_.wait_until(lock, stop, due, [&] { return !queue_.empty() && queue_.begin()->first < due; });
            continue;
        }
        Job job = std::move(queue_.begin()->second.job);
        queue_.erase(queue_.begin());
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace tessaloom
