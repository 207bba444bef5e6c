#include "TessaloomCore/Storage/RetentionState.hpp"

#include "TessaloomCore/Storage/Connection.hpp"

#include <algorithm>

namespace tessaloom::RetentionState {

std::optional<std::string> value(Connection& c, std::string_view key) {
    auto q = c.prepare("SELECT value FROM consolidation_state WHERE key = ?");
    q.bind(1, key);
    if (!q.step()) return std::nullopt;
    return q.optText(0);
}

void raise(Connection& c, std::string_view key, const std::string& day) {
    const auto stored = value(c, key);
    if (stored && *stored >= day) return;
    c.run("INSERT INTO consolidation_state(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = "
          "excluded.value",
          key, day);
}

std::vector<Pin> pins(Connection& c) {
    std::vector<Pin> out;
    auto q = c.prepare("SELECT kind, key FROM retention_pins ORDER BY created_at");
    while (q.step()) out.push_back({q.text(0), q.text(1)});
    return out;
}

bool covers(const Pin& pin, std::string_view day) {
    if (pin.kind != "period") return false;
    const auto at = pin.key.find("..");
    if (at == std::string::npos || pin.key.find("..", at + 2) != std::string::npos) return false;
    const std::string_view key(pin.key);
    const auto from = key.substr(0, at);
    const auto to = key.substr(at + 2);
    return from <= day && day <= to;
}

bool anyCovers(const std::vector<Pin>& pins, std::string_view day) {
    return std::any_of(pins.begin(), pins.end(), [&](const Pin& p) { return covers(p, day); });
}

}  // namespace tessaloom::RetentionState
