#pragma once
#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace tessaloom {

// When a state reads its stored lists for the first time: before its
// constructor returns, or on a worker after it (the program's own states,
// whose window must not wait for a large store).
enum class FirstRead { now, onWorker };

// The first reads of the program's stored lists (the conversations, the
// projects' items, the library, the task list, the screenshot folders'
// clean-up, the removal of the files an earlier run left), and the filling
// of search indexes an update left. On a start that shows the window they
// wait until its first frame is on screen, so that they do not compete with
// drawing it for a small machine's cores; otherwise they go at once. A read
// asked for again while it waits, under the same name, waits once: each runs
// once start() lets them go, in the order they were asked for. Lives on the
// GUI thread.
class FirstReads {
public:
    explicit FirstReads(bool waiting = false) : started_(!waiting) {}
    FirstReads(const FirstReads&) = delete;
    FirstReads& operator=(const FirstReads&) = delete;

    bool started() const { return started_; }

    // Runs `read` now, or holds it until start() when the reads wait (or
    // drops it when a read of that name already waits). Without a gate the
    // read runs now.
    static void run(FirstReads* gate, const std::string& name, std::function<void()> read) {
        if (!gate || gate->started_) return read();
        for (const auto& held : gate->held_)
            if (held.first == name) return;
        gate->held_.emplace_back(name, std::move(read));
    }

    // Lets the reads go; those held run now. Later calls do nothing.
    void start() {
        if (started_) return;
        started_ = true;
        auto held = std::exchange(held_, {});
        for (auto& [name, read] : held) read();
    }

private:
    bool started_;
    std::vector<std::pair<std::string, std::function<void()>>> held_;
};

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
