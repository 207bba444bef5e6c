#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <vector>

namespace tessaloom {

// An answer's sources as its list shows them: one row per record pointed at.
// Pages of one message, conversation or recording ("message:<id>:<start>")
// are one record, and sources that show the same title at the same place
// (one window seen again and again) are one row; the first keeps its place.
std::vector<ChatSource> distinctSources(const std::vector<ChatSource>& sources);

}  // namespace tessaloom
