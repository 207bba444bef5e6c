#pragma once
#include "TessaloomCore/LLM/ChatToolError.hpp"

#include <filesystem>

namespace tessaloom {

// What was not done with the file: added to the library, or read in a chat.
enum class RefusedUse { addToLibrary, readInChat };

// The refusal of a file with several names that the credential places could
// not vouch for, `unreadable` being the folder that could not be read. The
// file may be a second name of a credential or not: the refusal says it could
// not tell, names the folder and what the user can do, and promises no
// outcome, since the file may prove a credential once the folder opens. The
// library's import and the chat's reads say it in these words alike.
ChatToolError uncheckedFileRefusal(const std::filesystem::path& unreadable, RefusedUse use);

}  // namespace tessaloom
