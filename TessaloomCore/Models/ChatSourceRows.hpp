#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <vector>

namespace tessaloom {

// An answer's sources as its list shows them: one row per record pointed at.
// Pages of one message, conversation or recording ("message:<id>:<start>")
// are one record; sources of one file on this computer are one row, however
// its window's title changed (an editor marks unsaved changes in it) and
// whichever route it came by (a window's document, the graph's resource, a
// file address), shown as the library's item or the resource where one is
// among them; other sources that show the same name at the same place (one
// page seen again and again) are one row; the first keeps its place.
std::vector<ChatSource> distinctSources(const std::vector<ChatSource>& sources);

// The name a source's row shows: its kind or application, then what it is,
// without the folders a window title spells out: a file on this computer by
// its file name, other paths in the title by their last folder or file.
std::string sourceRowTitle(const ChatSource& source);

}  // namespace tessaloom
