#pragma once
#include "TessaloomCore/Ontology/BatchFollowUps.hpp"

namespace tessaloom {

// Fills the organizer's task-merge and theme steps with the graph upkeep.
void addUpkeepSteps(BatchFollowUps& steps);

}  // namespace tessaloom
