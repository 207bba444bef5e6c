#pragma once
#include <QMetaObject>
#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace tessaloom {

// The reads of a state's stored lists, one at a time on a worker. A read
// asked for while one runs stops that one at its next step and follows once
// it has ended; asked for again meanwhile, it still follows once. A burst of
// changes therefore reads the lists at most twice, the read under way and one
// after it, however many changes it holds, and only the newest read hands its
// lists over. A year's lists take seconds to read: reads side by side would
// each take that long again and keep every core busy for nothing.
//
// Lives inside its owner, on the owner's thread, declared after everything
// the reads' hand-overs touch: going away stops the read under way and waits
// for it, and a hand-over still queued goes with the owner.
class ListReads {
public:
    explicit ListReads(QObject& owner) : owner_(owner) {}
    ListReads(const ListReads&) = delete;
    ListReads& operator=(const ListReads&) = delete;
    ~ListReads() {
        next_.reset();
        worker_.reset();
    }

    // Reads with `read` on the worker and hands what it read to `take` on the
    // owner's thread, or what it threw to `fail`. Asked to stop, a read may
    // end early: a read stopped is followed or superseded, and dropped.
    template <class Lists>
    void request(std::function<Lists(std::stop_token)> read, std::function<void(Lists&&)> take,
                 std::function<void(const std::exception&)> fail) {
        request([read = std::move(read), take = std::move(take), fail = std::move(fail)](std::stop_token stop) {
            try {
                auto lists = std::make_shared<Lists>(read(stop));
                return HandOver([take, lists] { take(std::move(*lists)); });
            } catch (const std::exception&) {
                return HandOver([fail, thrown = std::current_exception()] {
                    try {
                        std::rethrow_exception(thrown);
                    } catch (const std::exception& e) {
                        fail(e);
                    }
                });
            }
        });
    }

    // The owner has just read the lists itself: whatever the read under way
    // gives is older, and is dropped.
    void supersede() {
        if (!worker_) return;
        stale_ = true;
        worker_->request_stop();
    }

private:
    using HandOver = std::function<void()>;
    using Read = std::function<HandOver(std::stop_token)>;

    void request(Read read) {
        if (!worker_) return start(std::move(read));
        next_ = std::move(read);
        worker_->request_stop();
    }

    void start(Read read) {
        stale_ = false;
        worker_.emplace([this, read = std::move(read)](std::stop_token stop) {
            auto handOver = read(stop);
            QMetaObject::invokeMethod(
                &owner_, [this, handOver = std::move(handOver)] { land(handOver); }, Qt::QueuedConnection);
        });
    }

    void land(const HandOver& handOver) {
        worker_.reset();  // it has posted this, its last step
        if (next_) return start(*std::exchange(next_, std::nullopt));
        if (!stale_ && handOver) handOver();
    }

    QObject& owner_;
    std::optional<std::jthread> worker_;
    std::optional<Read> next_;
    bool stale_ = false;
};

}  // namespace tessaloom
