#pragma once
// The short-word fill run over a store slice after slice as the program's
// filler runs it, without its pauses between slices.
#include "TessaloomCore/Storage/ShortWordIndexFill.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <algorithm>
#include <vector>

namespace bench_fill {

// How long each slice held the write transaction, in milliseconds, shortest
// first.
inline std::vector<double> fillHolds(tessaloom::TLDatabase& db) {
    std::vector<double> holds;
    tessaloom::ShortWordIndexFill::Pace pace;
    for (bool left = true; left;) {
        const auto slice = tessaloom::ShortWordIndexFill::fillSlice(db, pace);
        left = slice.left > 0;
        holds.push_back(slice.heldSeconds * 1000);
    }
    std::sort(holds.begin(), holds.end());
    return holds;
}

}  // namespace bench_fill
