#include "TessaloomCore/Platform/UserDirs.hpp"

#include "TessaloomCore/Platform/Paths.hpp"

#include <fstream>
#include <string>

namespace tessaloom::UserDirs {
namespace {

// One line `XDG_<KEY>_DIR="$HOME/…"` or `XDG_<KEY>_DIR="/…"`; the file is
// written for shells, but only these two forms are meaningful to read.
std::optional<std::filesystem::path> parseLine(std::string_view line, std::string_view key,
                                               const std::filesystem::path& home) {
    auto skipBlanks = [&] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skipBlanks();
    const std::string name = "XDG_" + std::string(key) + "_DIR";
    if (!line.starts_with(name)) return std::nullopt;
    line.remove_prefix(name.size());
    skipBlanks();
    if (!line.starts_with('=')) return std::nullopt;
    line.remove_prefix(1);
    skipBlanks();
    if (!line.starts_with('"')) return std::nullopt;
    line.remove_prefix(1);

    bool relative = false;
    if (line.starts_with("$HOME")) {
        line.remove_prefix(5);
        if (!line.starts_with('/') && !line.starts_with('"')) return std::nullopt;
        relative = true;
    } else if (!line.starts_with('/')) {
        return std::nullopt;
    }

    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') {
            closed = true;
            break;
        }
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        value += line[i];
    }
    if (!closed) return std::nullopt;
    std::filesystem::path path = relative ? std::filesystem::path(home.string() + value) : std::filesystem::path(value);
    return path.lexically_normal();
}

}  // namespace

std::optional<std::filesystem::path> folder(std::string_view key) {
    const auto home = Paths::home();
    std::ifstream file(Paths::configHome() / "user-dirs.dirs");
    std::optional<std::filesystem::path> found;
    std::string line;
    while (std::getline(file, line))
        if (auto path = parseLine(line, key, home)) found = std::move(path);
    if (!found) return std::nullopt;
    const auto trimmed = [](const std::filesystem::path& p) {
        auto s = p.lexically_normal().string();
        while (s.size() > 1 && s.back() == '/') s.pop_back();
        return s;
    };
    if (trimmed(*found) == trimmed(home)) return std::nullopt;
    return std::filesystem::path(trimmed(*found));
}

std::filesystem::path downloads() {
    if (auto path = folder("DOWNLOAD")) return *path;
    return Paths::home() / "Downloads";
}

}  // namespace tessaloom::UserDirs
