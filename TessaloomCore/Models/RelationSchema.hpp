#pragma once
#include <compare>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// One (source label, target label) combination an edge type may join.
struct RelationPair {
    std::string from;
    std::string to;

    auto operator<=>(const RelationPair&) const = default;
};

struct RelationRule {
    std::string type;
    std::set<RelationPair> pairs;
    std::string meaning;   // Korean one-line meaning
    std::string standard;  // the published (or own `tl:`) term it corresponds to

    bool operator==(const RelationRule&) const = default;

    // Every source label with every target label.
    static RelationRule crossProduct(std::string type, const std::set<std::string>& from,
                                     const std::set<std::string>& to, std::string meaning, std::string standard);

    std::set<std::string> from() const;
    std::set<std::string> to() const;
};

struct ClassDefinition {
    std::string label;
    std::string name;  // Korean display name
    std::string standardSuperclass;
    std::string meaning;

    bool operator==(const ClassDefinition&) const = default;
};

// Which label pairs each edge type may join. The graph transaction checks
// every edge it writes against these rules; the label check is all it does.
namespace RelationSchema {
const std::vector<RelationRule>& rules();
const RelationRule* rule(std::string_view type);
bool allows(std::string_view type, std::string_view from, std::string_view to);
}  // namespace RelationSchema

// The 13 classes of the graph with their Korean names; the RDF export writes
// its class vocabulary from them.
namespace ClassSchema {
const std::vector<ClassDefinition>& classes();
const ClassDefinition* definition(std::string_view label);
}  // namespace ClassSchema

}  // namespace tessaloom
