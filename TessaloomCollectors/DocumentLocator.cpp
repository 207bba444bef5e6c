#include "TessaloomCollectors/DocumentLocator.hpp"

#include "TessaloomCollectors/ProcessFile.hpp"

#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Platform/CredentialFiles.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <set>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;

constexpr double kRetryAfter = 10;         // seconds before a title that found nothing is tried again
constexpr std::size_t kMaxAnswers = 256;
constexpr std::size_t kMaxProcesses = 32;   // a window's process and what runs under it
constexpr double kTreeFor = 2;              // seconds a process tree read is taken as it is
constexpr std::size_t kMaxOpenFiles = 2048; // per process
constexpr std::uintmax_t kMaxRecentBytes = 8u << 20;
constexpr std::size_t kMaxTitle = 4096;

// Marks editors put before or after a name while it has unsaved changes.
constexpr std::array<std::string_view, 5> kLeadingMarks = {"*", "● ", "• ", "+ ", "✱ "};
constexpr std::array<std::string_view, 12> kTrailingMarks = {
    " [+]", " [-]", " [RO]", " [Read-Only]", " (read-only)", " [modified]", " [Modified]", " [수정됨]", " (수정됨)",
    " +", " *", " -"};
// Separators between a title's parts: "name - Mousepad", "name — Kate",
// "project – file" (JetBrains).
constexpr std::array<std::string_view, 3> kSeparators = {" - ", " — ", " – "};

std::string stripMarks(std::string text) {
    for (bool again = true; again;) {
        again = false;
        text = Text::trimmed(text);
        for (auto mark : kLeadingMarks)
            if (text.size() > mark.size() && text.starts_with(mark)) {
                text.erase(0, mark.size());
                again = true;
            }
        for (auto mark : kTrailingMarks)
            if (text.size() > mark.size() && text.ends_with(mark)) {
                text.resize(text.size() - mark.size());
                again = true;
            }
    }
    return text;
}

std::vector<std::string> split(std::string_view title) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= title.size()) {
        std::size_t best = std::string_view::npos, width = 0;
        for (auto sep : kSeparators)
            if (const auto at = title.find(sep, start); at < best) {
                best = at;
                width = sep.size();
            }
        parts.emplace_back(title.substr(start, best == std::string_view::npos ? std::string_view::npos : best - start));
        if (best == std::string_view::npos) break;
        start = best + width;
    }
    return parts;
}

bool isPathLike(std::string_view s) { return s.starts_with('/') || s.starts_with("~/"); }

// Whether the path lies in the folder (or is it); both absolute and normal.
bool isInside(const fs::path& path, fs::path folder) {
    if (folder.empty()) return false;
    if (!folder.has_filename()) folder = folder.parent_path();  // "/home/me/" is "/home/me"
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

// Credential places the library's rule leaves to their usual names: a tool's
// "credentials.db" or "credentials.toml" beside its settings.
bool isToolCredentials(const fs::path& underHome) {
    auto part = underHome.begin();
    if (part == underHome.end() || *part != ".config") return false;
    for (++part; part != underHome.end(); ++part)
        if (Text::asciiLowercased(part->string()).starts_with("credentials")) return true;
    return false;
}

// Whether the path names this file: its last components equal the name,
// which may itself hold folders ("src/main.cpp").
bool endsWithName(std::string_view path, std::string_view name) {
    if (name.empty() || name.size() >= path.size() || !path.ends_with(name)) return false;
    return path[path.size() - name.size() - 1] == '/';
}

double seconds(GDateTime* time) { return time ? static_cast<double>(g_date_time_to_unix(time)) : 0; }

}  // namespace

DocumentLocator::Places DocumentLocator::userPlaces() {
    return {Paths::home(), Paths::dataHome() / "recently-used.xbel", "/proc",
            {TLDatabase::defaultDirectory(), UserDefaults::defaultFile().parent_path()}};
}

DocumentLocator::DocumentLocator(Places places) : places_(std::move(places)) {}

// The path as found, written plainly, when it names a file the window may
// show as its document.
std::optional<std::string> DocumentLocator::document(const fs::path& path) const {
    if (!path.is_absolute() || places_.home.empty()) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
    std::error_code realError, homeError;
    const fs::path real = fs::canonical(path, realError);
    const fs::path home = fs::weakly_canonical(places_.home, homeError);
    if (realError || homeError || !isInside(real, home)) return std::nullopt;
    const fs::path plain = path.lexically_normal();
    for (const fs::path& system : {fs::path("/etc"), fs::path("/proc"), fs::path("/sys"), places_.proc})
        if (isInside(real, system) || isInside(plain, system)) return std::nullopt;
    for (const fs::path& own : places_.ownData) {
        std::error_code ownError;
        const fs::path folder = fs::weakly_canonical(own, ownError);
        if (!ownError && (isInside(real, folder) || isInside(plain, own.lexically_normal()))) return std::nullopt;
    }
    // Judged by where the file lies and by the name it was found under: a
    // link in the home folder to a key, and a key reached through a linked
    // folder.
    const auto credential = [](const fs::path& underHome) {
        return LibraryStore::isCredentialPath(underHome) || isToolCredentials(underHome);
    };
    const fs::path plainHome = places_.home.lexically_normal();
    if (credential(real.lexically_relative(home)) ||
        (isInside(plain, plainHome) && credential(plain.lexically_relative(plainHome))))
        return std::nullopt;
    // A second name (a hard link) of a key or of the program's own data
    // lies anywhere under any name: only the file's inode gives it away.
    if (st.st_nlink > 1 && CredentialFiles::isSecondName(st, places_.home, places_.ownData))
        return std::nullopt;
    return plain.string();
}

std::vector<std::string> DocumentLocator::titleCandidates(std::string_view title, std::string_view appName) {
    std::vector<std::string> paths, names;
    auto add = [](std::vector<std::string>& to, std::string s) {
        if (!s.empty() && std::ranges::find(to, s) == to.end()) to.push_back(std::move(s));
    };
    if (title.size() > kMaxTitle) return {};
    const std::string app = Text::lowercased(Text::trimmed(appName));
    auto parts = split(stripMarks(std::string(title)));
    // The last of several parts is the application ("- VIM", "— Kate",
    // "- LibreOffice Calc") unless it looks like a file ("Title — report.pdf").
    if (parts.size() > 1) {
        const std::string last = stripMarks(parts.back());
        if (last.find('.') == std::string::npos && last.find('/') == std::string::npos) parts.pop_back();
    }
    for (const std::string& raw : parts) {
        std::string part = stripMarks(raw);
        if (part.empty() || (!app.empty() && Text::lowercased(part) == app)) continue;
        // "name (~/folder)": vim, neovim, gedit.
        if (part.ends_with(')')) {
            if (const auto open = part.rfind(" ("); open != std::string::npos) {
                const std::string folder = part.substr(open + 2, part.size() - open - 3);
                const std::string name = stripMarks(part.substr(0, open));
                if (isPathLike(folder) && !name.empty() && !isPathLike(name)) {
                    add(paths, folder + "/" + name);
                    add(names, name);
                    continue;
                }
            }
        }
        add(isPathLike(part) ? paths : names, part);
    }
    for (auto& n : names) add(paths, std::move(n));
    return paths;
}

std::optional<std::string> DocumentLocator::locate(std::int32_t pid, std::string_view appName, std::string_view title,
                                                   double now) {
    if (title.empty()) return std::nullopt;
    std::lock_guard lock(mutex_);
    const auto key = std::make_pair(pid, std::string(appName) + '\x1f' + std::string(title));
    if (const auto it = answers_.find(key); it != answers_.end()) {
        const auto& [path, at] = it->second;
        // A file found before is judged again: it may since have been
        // replaced, or become a second name of a key.
        if (path ? document(*path).has_value() : now - at < kRetryAfter) return path;
    }
    auto found = resolve(pid, appName, title, now);
    if (answers_.size() >= kMaxAnswers) answers_.clear();
    answers_[key] = {found, now};
    return found;
}

std::optional<std::string> DocumentLocator::resolve(std::int32_t pid, std::string_view appName, std::string_view title,
                                                    double now) {
    std::vector<std::string> names;
    for (const std::string& candidate : titleCandidates(title, appName)) {
        if (candidate.starts_with("~/")) {
            if (auto file = document(places_.home / candidate.substr(2))) return file;
        } else if (candidate.starts_with('/')) {
            if (auto file = document(candidate)) return file;
        } else if (candidate.find("..") == std::string::npos) {
            names.push_back(candidate);
        }
    }
    if (names.empty()) return std::nullopt;

    // The files the window's process, or the program in its terminal, has
    // open: certain, when one of them bears the name.
    if (pid != treePid_ || tree_.empty() || now < treeAt_ || now - treeAt_ >= kTreeFor) {
        tree_ = processTree(pid);
        treePid_ = pid;
        treeAt_ = now;
    }
    const auto& pids = tree_;
    const auto open = openFiles(pids);
    for (const auto& name : names)
        for (const auto& file : open)
            if (endsWithName(file, name))
                if (auto found = document(file)) return found;
    // A name relative to where the program runs ("vim notes.txt").
    for (const auto& name : names)
        for (std::int32_t p : pids) {
            std::error_code ec;
            const fs::path cwd = fs::read_symlink(places_.proc / std::to_string(p) / "cwd", ec);
            if (!ec)
                if (auto found = document(cwd / name)) return found;
        }
    // What the desktop lists as recently used: by this application first,
    // then by any, latest first.
    const auto& recent = recentFiles();
    const std::string app = Text::lowercased(appName);
    for (const auto& name : names)
        for (bool byThisApp : {true, false})
            for (const auto& r : recent) {
                if (byThisApp != (std::ranges::find(r.apps, app) != r.apps.end())) continue;
                if (endsWithName(r.path, name))
                    if (auto found = document(r.path)) return found;
            }
    return std::nullopt;
}

std::vector<std::int32_t> DocumentLocator::processTree(std::int32_t pid) const {
    std::vector<std::int32_t> tree;
    if (pid <= 0) return tree;
    tree.push_back(pid);
    std::multimap<std::int32_t, std::int32_t> children;
    std::error_code ec;
    for (fs::directory_iterator it(places_.proc, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || !std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; })) continue;
        const std::string stat = ProcessFile::read(it->path() / "stat", 4096);
        // "pid (command name) state ppid …": the name is the process's own
        // choice and may hold ")" and line breaks, so the fields are those
        // after the last ")".
        const auto close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size()) continue;
        try {
            children.emplace(std::stoi(stat.substr(close + 4)), std::stoi(name));
        } catch (const std::exception&) {
        }
    }
    for (std::size_t i = 0; i < tree.size() && tree.size() < kMaxProcesses; ++i) {
        const auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to && tree.size() < kMaxProcesses; ++it) tree.push_back(it->second);
    }
    return tree;
}

std::vector<std::string> DocumentLocator::openFiles(const std::vector<std::int32_t>& pids) const {
    std::vector<std::string> files;
    for (std::int32_t p : pids) {
        std::error_code ec;
        std::size_t seen = 0;
        for (fs::directory_iterator it(places_.proc / std::to_string(p) / "fd", ec), end;
             !ec && it != end && seen < kMaxOpenFiles; it.increment(ec), ++seen) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(it->path(), linkError);
            if (linkError) continue;
            std::string path = target.string();
            if (!path.starts_with('/') || path.starts_with("/dev/") || path.starts_with("/proc/") ||
                path.starts_with("/sys/") || path.ends_with(" (deleted)"))
                continue;
            // vim keeps no file open but its swap file, ".name.swp" beside it.
            const std::string leaf = target.filename().string();
            for (std::string_view swap : {".swp", ".swo", ".swn"})
                if (leaf.size() > 1 + swap.size() && leaf.starts_with('.') && leaf.ends_with(swap))
                    files.push_back((target.parent_path() / leaf.substr(1, leaf.size() - 1 - swap.size())).string());
            files.push_back(std::move(path));
        }
    }
    return files;
}

const std::vector<DocumentLocator::Recent>& DocumentLocator::recentFiles() {
    std::error_code ec;
    const auto stamp = fs::last_write_time(places_.recentlyUsed, ec);
    if (ec) {
        recent_.clear();
        recentStamp_.reset();
        return recent_;
    }
    if (recentStamp_ == stamp) return recent_;
    recentStamp_ = stamp;
    recent_.clear();
    if (fs::file_size(places_.recentlyUsed, ec) > kMaxRecentBytes || ec) return recent_;
    GBookmarkFile* bookmarks = g_bookmark_file_new();
    if (g_bookmark_file_load_from_file(bookmarks, places_.recentlyUsed.c_str(), nullptr)) {
        gsize count = 0;
        gchar** uris = g_bookmark_file_get_uris(bookmarks, &count);
        for (gsize i = 0; i < count; ++i) {
            gchar* path = g_filename_from_uri(uris[i], nullptr, nullptr);
            if (!path) continue;
            Recent r{path, 0, {}};
            g_free(path);
            r.at = std::max(seconds(g_bookmark_file_get_modified_date_time(bookmarks, uris[i], nullptr)),
                            seconds(g_bookmark_file_get_visited_date_time(bookmarks, uris[i], nullptr)));
            gsize appCount = 0;
            if (gchar** apps = g_bookmark_file_get_applications(bookmarks, uris[i], &appCount, nullptr)) {
                for (gsize a = 0; a < appCount; ++a) r.apps.push_back(Text::lowercased(apps[a]));
                g_strfreev(apps);
            }
            recent_.push_back(std::move(r));
        }
        g_strfreev(uris);
    }
    g_bookmark_file_free(bookmarks);
    std::ranges::stable_sort(recent_, [](const Recent& a, const Recent& b) { return a.at > b.at; });
    return recent_;
}

}  // namespace tessaloom
