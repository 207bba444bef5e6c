#pragma once
#include "TessaloomCore/Upkeep/ReviewProposal.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class Connection;
class TLDatabase;

// The weekly review's proposals in `review_proposals`: a planning run
// replaces the pending ones, and whatever the user dismissed is never
// offered again.
class ReviewStore {
public:
    explicit ReviewStore(TLDatabase& db) : db_(db) {}

    // One write: the pending rows give way to `proposals` reduced by every
    // dismissed unit. Returns how many of them show the user something not
    // pending before.
    std::int64_t replacePending(const std::vector<ReviewProposal>& proposals, double now);
    // Ordered by id; rows of an unknown kind or an unreadable payload are
    // left out.
    std::vector<ReviewProposal> pending() const;
    void decide(const std::vector<std::int64_t>& applied, const std::vector<std::int64_t>& dismissed, double now);

    // Inside the caller's write transaction.
    static void mark(Connection& c, const std::vector<std::int64_t>& ids, std::string_view status, double now);
    // Inside the caller's write transaction: carries out `chosen` in order
    // (days of `timeZone`, the machine's own when empty), marks each applied
    // or skipped and `dismissed` dismissed. Returns the number applied. An
    // error leaves the marking undone with everything else.
    static std::int64_t apply(Connection& c, const std::vector<ReviewProposal>& chosen,
                              const std::vector<std::int64_t>& dismissed, double now, std::string_view timeZone = {});

private:
    TLDatabase& db_;
};

}  // namespace tessaloom
