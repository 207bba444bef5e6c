#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tessaloom {

class Connection;

// Everything the detail sheet shows about one graph node.
struct NodeDetail {
    struct Text {
        std::string value;
        bool operator==(const Text&) const = default;
    };
    struct Duration {
        double seconds = 0;
        bool operator==(const Duration&) const = default;
    };
    struct Time {
        double at = 0;  // seconds since 1970
        bool operator==(const Time&) const = default;
    };
    struct Count {
        std::int64_t value = 0;
        bool operator==(const Count&) const = default;
    };
    using Value = std::variant<Text, Duration, Time, Count>;

    struct Fact {
        std::string name;
        Value value;
        bool operator==(const Fact&) const = default;
    };

    struct Link {
        std::string label;
        std::string key;
        std::string title;
        std::optional<double> seconds;
        std::optional<double> at;
        bool operator==(const Link&) const = default;
        // Two links that reach the same node share it.
        std::string id() const { return label + "|" + key; }
    };

    struct Section {
        std::string title;
        std::vector<Link> links;  // the first `limit` of the full list
        int total = 0;            // the length of the full list
        bool operator==(const Section&) const = default;
    };

    std::string label;
    std::string key;
    std::string title;
    std::string kindName;
    std::optional<std::string> address;
    std::vector<Fact> facts;
    std::vector<std::string> notes;
    std::vector<Section> sections;
    bool openable = false;
    bool resumable = false;
    bool erasable = true;

    bool operator==(const NodeDetail&) const = default;
};

// Reads one node and its neighbourhood inside the caller's transaction and
// fills the detail by the node's label. Writes nothing.
namespace NodeDetailBuilder {

const std::map<std::string, std::string, std::less<>>& kindNames();

// Absent when no node has the label and key. Sections keep at most `limit`
// links (not negative); counts and sums cover the full lists.
std::optional<NodeDetail> build(std::string_view label, std::string_view key, Connection& conn, int limit);

}  // namespace NodeDetailBuilder

}  // namespace tessaloom
