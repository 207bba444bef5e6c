#pragma once
#include "TessaloomCore/Models/ActivityRow.hpp"
#include "TessaloomCore/Models/GraphRecords.hpp"
#include "TessaloomCore/Ontology/AssignmentPatch.hpp"

#include <optional>
#include <string>
#include <vector>

// Whether a patch would be accepted by a batch run, tried on a scratch graph
// in memory that holds only the taxonomy and the open tasks the judge saw.
namespace tessaloom::AssignmentCheck {

// Absent when the patch applies cleanly, else why it is refused. Never throws.
std::optional<std::string> rejection(const AssignmentPatch& patch, const std::vector<ActivityRow>& rows,
                                     const std::vector<TaskDigest>& openTasks, double now);

}  // namespace tessaloom::AssignmentCheck
