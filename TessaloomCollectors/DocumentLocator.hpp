#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaloom {

// Finds the file a window shows when the application does not say so through
// its accessibility tree, the ways editors on Linux let it be known: the path
// or name in the window title (vim and neovim, gedit and GNOME Text Editor,
// Mousepad, Kate and KWrite, LibreOffice, the PDF viewers, the IDEs), a name
// looked up in the window process's working folder and among the files it
// (or, for a terminal, the program running in it) has open, and the
// desktop's list of recently used files. A title is any program's text, and
// the file found is stored with the row and offered again when the user
// resumes the work: only a regular file of the user's own under the home
// folder is ever given, never one in a credential place or the program's own
// data, nor a second name (a hard link) of one.
class DocumentLocator {
public:
    struct Places {
        std::filesystem::path home;
        std::filesystem::path recentlyUsed;  // the desktop's "recently-used.xbel"
        std::filesystem::path proc = "/proc";
        std::vector<std::filesystem::path> ownData;  // the program's database, captures and settings
    };
    // The user's own home, data folder and processes.
    static Places userPlaces();

    explicit DocumentLocator(Places places = userPlaces());

    // The absolute path of the document the process's window titled so
    // shows; absent when none is found. `now` is any clock in seconds.
    // Answers are remembered per process and title; a file remembered is
    // judged again each time it is given, and one that found nothing is
    // sought again after a few seconds, since an editor records a file it
    // opened a moment after it shows it.
    std::optional<std::string> locate(std::int32_t pid, std::string_view appName, std::string_view title, double now);

    // What a title names, most specific first: paths ("/…", "~/…", a name
    // beside the folder the title shows in parentheses) before bare names.
    // Marks of unsaved changes and the application's name are left out.
    static std::vector<std::string> titleCandidates(std::string_view title, std::string_view appName);

private:
    struct Recent {
        std::string path;
        double at = 0;
        std::vector<std::string> apps;  // lower-cased names of the applications that used it
    };
    std::optional<std::string> resolve(std::int32_t pid, std::string_view appName, std::string_view title, double now);
    std::optional<std::string> document(const std::filesystem::path& path) const;
    std::vector<std::int32_t> processTree(std::int32_t pid) const;
    std::vector<std::string> openFiles(const std::vector<std::int32_t>& pids) const;
    const std::vector<Recent>& recentFiles();

    Places places_;
    std::mutex mutex_;
    std::map<std::pair<std::int32_t, std::string>, std::pair<std::optional<std::string>, double>> answers_;
    std::vector<Recent> recent_;
    // The last process tree read, for a window whose title changes many
    // times a second: reading it means reading every process's status.
    std::int32_t treePid_ = 0;
    std::vector<std::int32_t> tree_;
    double treeAt_ = 0;
    std::optional<std::filesystem::file_time_type> recentStamp_;
};

}  // namespace tessaloom
