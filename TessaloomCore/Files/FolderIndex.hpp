#pragma once
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// The user's own folders under the watched roots, each with its file count
// and a few of its newest file names, and the ranking of those folders for a
// newly arrived file. Built by walking the disk, never stored; an immutable
// value that any thread may read.
class FolderIndex {
public:
    struct Folder {
        std::string path;          // absolute
        std::string relativePath;  // "~/Documents/Work" inside the home folder
        std::string name;
        int depth = 0;             // 0 for a root
        int fileCount = 0;         // visible non-folder entries directly inside
        std::vector<std::string> sampleFiles;  // at most 6, newest first
        double modifiedAt = 0;

        bool operator==(const Folder&) const = default;
    };

    FolderIndex() = default;
    FolderIndex(std::vector<Folder> folders, double scannedAt)
        : folders_(std::move(folders)), scannedAt_(scannedAt) {}

    const std::vector<Folder>& folders() const { return folders_; }
    double scannedAt() const { return scannedAt_; }

    // Walks each existing root depth first, at most `maxDepth` levels below
    // it and `maxFolders` folders in all. Blocking; never fails.
    static FolderIndex scan(const std::vector<std::string>& roots, const std::string& home, int maxDepth,
                            int maxFolders);
    // The folders that share words with the file name or the context lines,
    // best first, at most `limit`.
    std::vector<Folder> rank(std::string_view fileName, const std::vector<std::string>& context, int limit) const;
    // The words of a text as rank compares them.
    static std::vector<std::string> tokens(std::string_view text);

    static const std::set<std::string>& skipNames();
    static const std::set<std::string>& projectMarkers();

private:
    std::vector<Folder> folders_;
    double scannedAt_ = 0;
};

}  // namespace tessaloom
