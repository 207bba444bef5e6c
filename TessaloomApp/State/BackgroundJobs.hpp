#pragma once
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>

namespace tessaloom {

// When a state reads its stored lists for the first time: before its
// constructor returns, or on a worker after it (the program's own states,
// whose window must not wait for a large store).
enum class FirstRead { now, onWorker };

// Worker threads of one owner (the app state, a screen). Each job runs on a
// thread of its own and hands its result back with a queued call to its
// owner (which Qt drops once the owner is gone). Going away stops every job
// that still runs and waits for it: jobs check their stop token inside their
// requests.
class BackgroundJobs {
public:
    BackgroundJobs() = default;
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;
    ~BackgroundJobs() { stopAll(); }

    // Returns the job's stop source, for a newer request to stop an older one.
    std::stop_source start(std::function<void(std::stop_token)> job) {
        jobs_.remove_if([](const Job& j) { return j.done->load(); });
        auto done = std::make_shared<std::atomic<bool>>(false);
        Job& j = jobs_.emplace_back(Job{std::jthread([job = std::move(job), done](std::stop_token stop) {
                                            job(stop);
                                            done->store(true);
                                        }),
                                        done});
        return j.thread.get_stop_source();
    }

    void stopAll() {
        for (auto& j : jobs_) j.thread.request_stop();
        jobs_.clear();
    }

private:
    struct Job {
        std::jthread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Job> jobs_;
};

}  // namespace tessaloom
