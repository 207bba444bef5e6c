#pragma once
#include <map>
#include <string>
#include <string_view>

// The Korean texts that announce filing suggestions.
namespace tessaloom::FileSuggestionCopy {

inline constexpr std::string_view title = "파일을 정리할까요?";
inline constexpr std::string_view recordingTitle = "받아쓴 녹음을 정리할까요?";
inline constexpr std::string_view transcribedTitle = "녹음을 받아썼어요";

// The standard folders of the home folder and their Korean labels.
const std::map<std::string, std::string>& homeFolders();

// The file name, a line break, then "→ " and the folder's label with " › "
// between its pieces. Here and in the labels the file's and the folders'
// names stand as `NameText::inSentence` shows them: a line break of a name
// would read as the line of the folder.
std::string body(std::string_view fileName, std::string_view folder, std::string_view home);
std::string recordingBody(std::string_view fileName, std::string_view folder, std::string_view home);
std::string transcribedBody(std::string_view fileName, std::string_view folder, std::string_view home);
// "홈" for the home folder; pieces below it joined by " / ", the first one
// translated when it is a standard folder.
std::string folderLabel(std::string_view folder, std::string_view home);
// The path as the user reads it: the home folder as "~" and a path inside it
// as "~/…"; a sibling whose name merely extends the home folder's stays whole.
std::string homeDisplay(std::string_view path, std::string_view home);

}  // namespace tessaloom::FileSuggestionCopy
