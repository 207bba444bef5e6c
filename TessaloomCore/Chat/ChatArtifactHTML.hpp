#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <string>

// A chat artifact as a self-contained page that runs no script and loads
// nothing from outside, for preview, PDF export and saving.
namespace tessaloom::ChatArtifactHTML {

std::string render(const ChatArtifact& artifact);

}  // namespace tessaloom::ChatArtifactHTML
