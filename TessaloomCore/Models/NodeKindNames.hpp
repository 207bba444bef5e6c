#pragma once
#include <map>
#include <string>
#include <string_view>

// The Korean name of each node label, as the screens and the chat's sources
// show a node's kind.
namespace tessaloom::NodeLabel {

const std::map<std::string, std::string, std::less<>>& kindNames();
// The Korean name of a label; a label without one is shown as it is.
std::string kindName(std::string_view label);

}  // namespace tessaloom::NodeLabel
