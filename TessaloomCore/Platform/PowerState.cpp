#include "TessaloomCore/Platform/PowerState.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom::PowerState {
namespace {

std::optional<std::string> attribute(const std::filesystem::path& supply, const char* name) {
    std::ifstream in(supply / name);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

std::optional<long long> number(const std::filesystem::path& supply, const char* name) {
    const auto text = attribute(supply, name);
    if (!text || text->empty()) return std::nullopt;
    long long value = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc{} || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// The charge as (current, maximum), from whichever pair the driver reports.
std::optional<std::pair<long long, long long>> charge(const std::filesystem::path& battery) {
    for (const auto& [now, full] : {std::pair{"energy_now", "energy_full"}, std::pair{"charge_now", "charge_full"}}) {
        const auto n = number(battery, now);
        const auto f = number(battery, full);
        if (n && f) return std::pair{*n, *f};
    }
    if (const auto percent = number(battery, "capacity")) return std::pair{*percent, 100LL};
    return std::nullopt;
}

}  // namespace

bool allowsMaintenance(const std::filesystem::path& supplies) {
    std::error_code ec;
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(supplies, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (entries.empty()) return true;
    std::sort(entries.begin(), entries.end());

    for (const auto& supply : entries) {
        const auto type = attribute(supply, "type");
        if (type && *type != "Battery" && number(supply, "online") == 1) return true;
    }
    for (const auto& supply : entries) {
        if (attribute(supply, "type") != "Battery" || attribute(supply, "scope") == "Device") continue;
        const auto c = charge(supply);
        if (!c || c->first < 0 || c->second <= 0) continue;
        return static_cast<double>(c->first) / static_cast<double>(c->second) >= 0.5;
    }
    return true;
}

}  // namespace tessaloom::PowerState
