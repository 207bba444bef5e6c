#include "TessaloomCore/Files/FolderIndex.hpp"

#include "TessaloomCore/Models/URINormalizer.hpp"
#include "TessaloomCore/Platform/PathText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <unordered_set>

namespace tessaloom {

namespace {

const icu::Normalizer2& nfc() {
    UErrorCode status = U_ZERO_ERROR;
    return *icu::Normalizer2::getNFCInstance(status);
}

std::string composed(std::string_view utf8) {
    bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) return std::string(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const auto u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
    auto n = nfc().normalize(u, status);
    if (U_FAILURE(status)) return std::string(utf8);
    std::string out;
    n.toUTF8String(out);
    return out;
}

icu::BreakIterator& characters() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<icu::BreakIterator>(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    }();
    return *it;
}

bool isHangulSyllable(UChar32 c) { return c >= 0xAC00 && c <= 0xD7A3; }

double seconds(const struct timespec& t) { return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9; }

double now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

bool skippedPackage(const std::string& name) {
    return name.ends_with(".app") || name.ends_with(".xcodeproj") || name.ends_with(".photoslibrary");
}

struct Walk {
    const std::string& home;
    int maxDepth;
    std::size_t maxFolders;
    std::vector<FolderIndex::Folder> folders;

    void visit(const std::string& path, int depth) {
        if (folders.size() >= maxFolders || depth > maxDepth) return;
        DIR* dir = ::opendir(path.c_str());
        if (!dir) return;
        std::vector<std::string> names;
        while (const dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            names.push_back(std::move(name));
        }
        ::closedir(dir);

        std::vector<std::string> composedNames;
        composedNames.reserve(names.size());
        bool project = false;
        for (const auto& n : names) {
            composedNames.push_back(composed(n));
            if (FolderIndex::projectMarkers().contains(composedNames.back())) project = true;
        }

        struct File {
            std::string name;
            double modified;
        };
        std::vector<File> files;
        std::vector<std::pair<std::string, std::string>> subfolders;  // composed path for order, real path
        const std::string prefix = path == "/" ? "/" : path + "/";
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto& name = names[i];
            if (name.starts_with(".")) continue;
            const std::string child = prefix + name;
            struct stat st {};
            if (::stat(child.c_str(), &st) != 0) continue;  // nothing there, or a broken link
            if (!S_ISDIR(st.st_mode)) {
                files.push_back({name, seconds(st.st_mtim)});
                continue;
            }
            if (project) continue;
            const auto& key = composedNames[i];
            if (FolderIndex::skipNames().contains(key) || skippedPackage(key)) continue;
            subfolders.emplace_back(composed(child), child);
        }

        double modified = 0;
        if (struct stat st {}; ::stat(path.c_str(), &st) == 0) modified = seconds(st.st_mtim);

        std::stable_sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.modified > b.modified; });
        FolderIndex::Folder folder;
        folder.path = path;
        folder.relativePath = URINormalizer::normalize(path, home);
        for (auto at = folder.relativePath.find("file:"); at != std::string::npos;
             at = folder.relativePath.find("file:", at))
            folder.relativePath.erase(at, 5);
        folder.name = PathText::lastComponent(path);
        folder.depth = depth;
        folder.fileCount = static_cast<int>(files.size());
        for (std::size_t i = 0; i < files.size() && i < 6; ++i) folder.sampleFiles.push_back(files[i].name);
        folder.modifiedAt = modified;
        folders.push_back(std::move(folder));

        std::sort(subfolders.begin(), subfolders.end());
        for (const auto& sub : subfolders) visit(sub.second, depth + 1);
    }
};

}  // namespace

const std::set<std::string>& FolderIndex::skipNames() {
    static const std::set<std::string> names = {
        "node_modules", ".git",     ".build", "build",       "DerivedData", "Library", "Applications",
        "Pods",         "venv",     ".venv",  "__pycache__", "target",      "dist",    ".Trash",
        "Movies",       "Music",    "Pictures", "Public"};
    return names;
}

const std::set<std::string>& FolderIndex::projectMarkers() {
    static const std::set<std::string> names = {".git",           "Package.swift", "package.json",
                                                 "Cargo.toml",     "pyproject.toml", "go.mod",
                                                 "pom.xml",        "build.gradle",  "Gemfile"};
    return names;
}

FolderIndex FolderIndex::scan(const std::vector<std::string>& roots, const std::string& home, int maxDepth,
                              int maxFolders) {
    Walk walk{home, maxDepth, static_cast<std::size_t>(std::max(0, maxFolders)), {}};
    for (const auto& root : roots) {
        struct stat st {};
        if (root.empty() || ::lstat(root.c_str(), &st) != 0) continue;
        walk.visit(PathText::standardized(root), 0);
    }
    return FolderIndex(std::move(walk.folders), now());
}

std::vector<std::string> FolderIndex::tokens(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    u = nfc().normalize(u, status);
    if (U_FAILURE(status)) return {};

    struct Word {
        std::string text;
        bool hangul;
    };
    std::vector<Word> words;
    icu::UnicodeString current;
    int currentChars = 0;
    bool currentHangul = false;
    auto endWord = [&] {
        if (currentChars >= 2 || (currentChars == 1 && currentHangul)) {
            std::string w;
            current.toUTF8String(w);
            words.push_back({std::move(w), currentHangul});
        }
        current.remove();
        currentChars = 0;
        currentHangul = false;
    };

    auto& it = characters();
    it.setText(u);
    int32_t start = it.first();
    for (int32_t end = it.next(); end != icu::BreakIterator::DONE; start = end, end = it.next()) {
        const UChar32 first = u.char32At(start);
        const bool wordChar = (U_GET_GC_MASK(first) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        if (!wordChar) {
            endWord();
            continue;
        }
        if (currentChars == 0) currentHangul = isHangulSyllable(first);
        current.append(u, start, end - start);
        ++currentChars;
    }
    endWord();

    std::vector<std::string> out;
    std::unordered_set<std::string> seen;
    auto add = [&](std::string w) {
        if (seen.insert(w).second) out.push_back(std::move(w));
    };
    for (const auto& w : words) add(w.text);
    for (std::size_t i = 0; i + 1 < words.size(); ++i)
        if (words[i].hangul != words[i + 1].hangul) add(words[i].text + words[i + 1].text);
    return out;
}

std::vector<FolderIndex::Folder> FolderIndex::rank(std::string_view fileName, const std::vector<std::string>& context,
                                                   int limit) const {
    auto wordSet = [](std::string_view text, std::unordered_set<std::string>& into) {
        for (auto& w : tokens(text)) into.insert(std::move(w));
    };
    std::unordered_set<std::string> nameWords;
    wordSet(fileName, nameWords);
    std::unordered_set<std::string> contextWords;
    for (const auto& line : context) wordSet(line, contextWords);
    const std::string extension = Text::lowercased(PathText::extension(fileName));

    struct Scored {
        double score;
        std::size_t at;
    };
    std::vector<Scored> scored;
    for (std::size_t i = 0; i < folders_.size(); ++i) {
        const auto& f = folders_[i];
        std::unordered_set<std::string> folderWords;
        wordSet(f.relativePath, folderWords);
        std::unordered_set<std::string> sampleWords;
        for (const auto& s : f.sampleFiles) wordSet(s, sampleWords);
        double score = 0;
        for (const auto& w : folderWords) score += 3.0 * contextWords.contains(w) + 2.0 * nameWords.contains(w);
        for (const auto& w : sampleWords) score += 1.0 * nameWords.contains(w) + 0.5 * contextWords.contains(w);
        if (!extension.empty() && std::any_of(f.sampleFiles.begin(), f.sampleFiles.end(), [&](const std::string& s) {
                return Text::lowercased(PathText::extension(s)) == extension;
            }))
            score += 0.5;
        if (score > 0) scored.push_back({score, i});
    }
    std::stable_sort(scored.begin(), scored.end(), [&](const Scored& a, const Scored& b) {
        if (a.score != b.score) return a.score > b.score;
        return folders_[a.at].depth > folders_[b.at].depth;
    });
    std::vector<Folder> out;
    for (std::size_t i = 0; i < scored.size() && static_cast<int>(i) < limit; ++i) out.push_back(folders_[scored[i].at]);
    return out;
}

}  // namespace tessaloom
