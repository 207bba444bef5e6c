#pragma once
#include "TessaloomApp/Snapshots/Snapshot.hpp"

#include <memory>
#include <vector>

namespace tessaloom {

class ChatState;

namespace SnapshotCatalog {

// "CH-SKILL-PINS": the pinned-skill picker over `chat`, on white; over a
// chat controller of its own in memory when none is given.
Snapshot skillPinsShot(std::shared_ptr<ChatState> chat);
// The focus scene: three tasks with sessions under the themes "프로젝트"
// and "학업", and a conversation focused on "Flask 웹앱 개발" and "학업":
// "CH-FOCUS" the chat tab over it with 12 records waiting, "CH-FOCUS-HEADER"
// the same once a finished exchange on "학업" is stored, "CH-FOCUS-PICKER"
// its focus picker on white; and "CH-TABLE", the chat tab on a finished
// conversation taller than the window whose last answer is a table.
std::vector<Snapshot> chatFocus();

}  // namespace SnapshotCatalog
}  // namespace tessaloom
