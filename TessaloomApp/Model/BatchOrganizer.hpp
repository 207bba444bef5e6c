#pragma once
#include "TessaloomApp/Model/Organizer.hpp"

#include <memory>

namespace tessaloom {

// The program's organizer: the core's batch organizer with the steps that
// follow an applied batch (event suggestions, task merging, themes) wired in.
std::unique_ptr<Organizer> makeBatchOrganizer(const OrganizerSetup& setup);

}  // namespace tessaloom
