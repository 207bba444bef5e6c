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

    // The longest a slice should hold the write transaction, in seconds.
    static constexpr double kSliceSeconds = 0.03;

    // How much text the next slice takes in. A slice takes rows in for a
    // third of kSliceSeconds at most, and the index writes what it took in
    // at the commit, in a time that grows with that text and often takes
    // longer than taking it in. Each slice's hold and the text it took in
    // set the text of the next, so that a slice holds the transaction about
    // half of kSliceSeconds on the rows at hand and on this machine.
    class Pace {
    public:
        std::size_t bytes() const { return bytes_; }
        void held(double seconds, std::size_t taken);

        static constexpr std::size_t kFewestBytes = 16 * 1024, kMostBytes = 1024 * 1024;

    private:
        std::size_t bytes_ = 64 * 1024;
    };

    // One slice of the fill in its own write transaction, at `pace`, which
    // it then sets for the next: the rows it filled, the indexes left to
    // fill after it, how long it held the transaction and the text it took in.
    struct Slice {
        std::int64_t rows = 0;
        std::size_t bytes = 0;
        std::size_t left = 0;
        double heldSeconds = 0;
    };
    static Slice fillSlice(TLDatabase& db, Pace& pace);

private:
    void run(std::stop_token stop);

    TLDatabase& db_;
    std::atomic<bool> finished_{false};
    std::jthread thread_;
};

}  // namespace tessaloom
