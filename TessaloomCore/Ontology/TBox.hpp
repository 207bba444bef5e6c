#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class GraphTx;

// The fixed taxonomy of task and resource types. Its leaf task types are the
// only task types a model may give; anything else falls back to "기타".
namespace TBox {

struct TypeRow {
    std::string name;
    std::optional<std::string> parent;
};

inline constexpr int version = 2;
inline constexpr std::string_view fallbackTaskType = "기타";

const std::vector<TypeRow>& taskTypes();
const std::vector<TypeRow>& resourceTypes();

// Names of the task types that are nobody's parent, in table order.
std::vector<std::string> leafTaskTypes();

// The leaf type a loosely written name means: spaces and middle dots are
// ignored, nothing else. Absent when no leaf matches.
std::optional<std::string> leafType(std::string_view text);

// Writes both taxonomies into the graph inside the caller's write
// transaction. Repeating it only moves times forward; it never deletes.
void seed(GraphTx& tx, double at);

}  // namespace TBox

}  // namespace tessaloom
