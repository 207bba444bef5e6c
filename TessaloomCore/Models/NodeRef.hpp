#pragma once
#include <string>

namespace tessaloom {

// A graph node by its label and key, as the node detail, the erase dialog,
// the graph page and the detail navigation name it.
struct NodeRef {
    std::string label;
    std::string key;
    bool operator==(const NodeRef&) const = default;
};

}  // namespace tessaloom
