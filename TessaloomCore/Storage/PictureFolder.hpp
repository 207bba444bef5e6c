#pragma once

namespace tessaloom {

// The folder a stored picture lies in, closing "/" included: the text up to
// its last "/" (`rtrim` with every other character of the text gives it).
// The pictures' tables are indexed on this expression; a query repeats it
// word for word, or SQLite does not use the index.
inline constexpr const char* kPictureFolderSQL = "rtrim(screenshot_path, replace(screenshot_path, '/', ''))";

}  // namespace tessaloom
