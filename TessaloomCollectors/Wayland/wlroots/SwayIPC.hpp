#pragma once
#include "TessaloomCollectors/ContextSnapshot.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom::Wayland {

// sway's IPC socket ($SWAYSOCK): the windows of its tree with what the
// Wayland protocols do not tell, their process and their frame.
class SwayIPC {
public:
    struct Node {
        std::int32_t pid = 0;
        std::optional<std::string> appId;      // native windows
        std::optional<std::string> wmClass;    // XWayland windows
        std::optional<std::string> wmInstance;
        std::optional<std::uint32_t> xWindow;  // XWayland windows: the X window's id
        std::optional<std::string> title;
        Rect frame;                            // layout coordinates, with borders and title bar
        bool focused = false;
        bool xwayland = false;
    };

    // The socket named by $SWAYSOCK; absent when there is none.
    static std::optional<SwayIPC> fromEnvironment();
    explicit SwayIPC(std::string socketPath) : path_(std::move(socketPath)) {}

    // Every window of the tree, tiled and floating, in the tree's order;
    // empty when sway does not answer in time or answers more than a window
    // list can hold.
    std::vector<Node> windows() const;

    // The windows of a get_tree answer (JSON); exposed for its parsing alone.
    static std::vector<Node> parseTree(const std::string& json);

private:
    std::optional<std::string> request(std::uint32_t type, const std::string& payload) const;
    std::string path_;
};

}  // namespace tessaloom::Wayland
