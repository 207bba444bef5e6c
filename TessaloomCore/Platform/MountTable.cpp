#include "TessaloomCore/Platform/MountTable.hpp"

#include "TessaloomCore/Platform/Paths.hpp"

#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

namespace tessaloom::MountTable {
namespace fs = std::filesystem;
namespace {

std::mutex tablesMutex;
fs::path configuredTable = "/etc/fstab";
fs::path mountedTable = "/proc/self/mountinfo";

// Both tables write a space, a tab, a line break and a backslash in a path
// as a backslash and three octal digits.
std::string unescaped(const std::string& field) {
    const auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// The `index`th field (from 0) of each line that has one, unescaped.
std::set<fs::path> fieldOfLines(const fs::path& table, std::size_t index, bool skipComments) {
    std::set<fs::path> out;
    std::ifstream in(table);
    for (std::string line; std::getline(in, line);) {
        if (const auto first = line.find_first_not_of(" \t"); skipComments && first != line.npos && line[first] == '#')
            continue;
        std::istringstream fields(line);
        std::string field;
        for (std::size_t i = 0; i <= index && fields >> field; ++i)
            if (i == index) out.insert(fs::path(unescaped(field)).lexically_normal());
    }
    return out;
}

}  // namespace

bool awaitsItsDisk(const fs::path& folder) {
    fs::path configured, mounted;
    {
        std::lock_guard lock(tablesMutex);
        configured = configuredTable;
        mounted = mountedTable;
    }
    std::error_code ec;
    const fs::path real = fs::weakly_canonical(folder, ec);
    if (ec || real.empty()) return false;
    const auto now = fieldOfLines(mounted, 4, false);
    for (const fs::path& point : fieldOfLines(configured, 1, true)) {
        // "none" and "swap" name no folder; the root is always there.
        if (!point.is_absolute() || point == point.root_path()) continue;
        const fs::path place = fs::weakly_canonical(point, ec);
        if (ec || place.empty() || !Paths::within(real, place)) continue;
        if (!now.contains(place) && !now.contains(point)) return true;
    }
    return false;
}

void readTables(fs::path configured, fs::path mounted) {
    std::lock_guard lock(tablesMutex);
    configuredTable = std::move(configured);
    mountedTable = std::move(mounted);
}

}  // namespace tessaloom::MountTable
