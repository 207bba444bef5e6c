#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace tessaloom::FontRegistry {

// Makes every OpenType and TrueType file directly inside `directory` available
// to this process only (nothing is installed for the user), in the order of
// their file names, and returns the PostScript names of the faces of every
// file that is now registered. A file registered before by this process counts
// as registered again, so a second call returns the same names. A folder that
// cannot be listed gives an empty list. Faces must be registered before the
// toolkit first builds its font list (before the first text is laid out).
std::vector<std::string> registerDirectory(const std::filesystem::path& directory);

// The PostScript names of the faces in one font file, without registering it;
// empty for a file that holds no font.
std::vector<std::string> postScriptNames(const std::filesystem::path& file);

}  // namespace tessaloom::FontRegistry
