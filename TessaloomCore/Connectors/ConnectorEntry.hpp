#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// One service of the fixed connector catalogue. The id is also the secret
// store account suffix, the logo file name and the chat tools' prefix.
struct ConnectorEntry {
    std::string id;
    std::string name;
    std::string summary;
    std::string description;
    std::vector<std::string> examples;  // never empty; the first is the "try it" prompt

    // The ten entries in display order.
    static const std::vector<ConnectorEntry>& all();
    // The entry with exactly this id.
    static std::optional<ConnectorEntry> find(std::string_view id);
    // The symbol drawn where the connector's picture is missing.
    static std::string icon(std::string_view id);
    std::string icon() const { return icon(id); }

    friend bool operator==(const ConnectorEntry& a, const ConnectorEntry& b) { return a.id == b.id; }
};

}  // namespace tessaloom
