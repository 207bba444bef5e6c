#pragma once
#include "TessaloomCore/Memory/Digest.hpp"
#include "TessaloomCore/Storage/Pruner.hpp"

#include <string>
#include <vector>

namespace tessaloom {

// A cleanup that waits for the user's confirmation: what pruning would delete
// now and the weekly digests that stand in for it. Every preview has an id of
// its own, so a new one opens the sheet anew.
struct CleanupPreview {
    std::string id;
    PrunePlan plan;
    std::vector<Digest> digests;
    bool consentNeeded = false;

    bool operator==(const CleanupPreview&) const = default;
};

}  // namespace tessaloom
