#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

namespace tessaloom {

class TLDatabase;

// Fills, on a thread of its own, the short-word search indexes that a schema
// step made over rows already stored (Migrations::fillShortWordIndexes): a
// slice per write transaction, with a pause after each so that the
// program's own writes never wait behind more than one slice. A slice
// commits what it filled, so a program stopped or killed half way goes on
// from there at its next start. Until an index is full, record search reads
// its table instead. The log says when the work starts and ends.
class ShortWordIndexFill {
public:
    explicit ShortWordIndexFill(TLDatabase& db);
    // Stops after the slice under way.
    ~ShortWordIndexFill();
    ShortWordIndexFill(const ShortWordIndexFill&) = delete;
    ShortWordIndexFill& operator=(const ShortWordIndexFill&) = delete;

    // Starts the thread when anything is left to fill; false when nothing is.
    bool start();
    // Whether every index is full (the thread ended, or had nothing to do).
    bool finished() const { return finished_; }

    // One slice of the fill in its own write transaction; the rows it filled
    // and the indexes left to fill after it.
    struct Slice {
        std::int64_t rows = 0;
        std::size_t left = 0;
    };
    static Slice fillSlice(TLDatabase& db);

    // The longest a slice holds the write transaction, in seconds. A slice
    // takes rows in for two thirds of it, and at most kSliceBytes of their
    // text: the index writes what it took in at the commit, in a time that
    // grows with that text.
    static constexpr double kSliceSeconds = 0.03;
    static constexpr std::size_t kSliceBytes = 256 * 1024;

private:
    void run(std::stop_token stop);

    TLDatabase& db_;
    std::atomic<bool> finished_{false};
    std::jthread thread_;
};

}  // namespace tessaloom
