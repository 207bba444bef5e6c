#pragma once
#include "TessaloomCore/Models/Recording.hpp"

#include <optional>
#include <string>

// The two texts of a recording's sheet that depend on its state and files.
namespace tessaloom::RecordingDetail {

// A failure, or a transcript file that was moved away; absent otherwise.
std::optional<std::string> notice(const Recording& recording, bool textExists);
// When the audio goes, or why it stays; absent when there is nothing to say.
std::optional<std::string> audioNote(const Recording& recording, bool audioExists, double now);

}  // namespace tessaloom::RecordingDetail
