#pragma once
#include "TessaloomCore/Models/NodeRef.hpp"
#include "TessaloomCore/Upkeep/TaskEraser.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tessaloom {

// An erase waiting for the user's confirmation: the node, what a dry run
// found behind it and, for a task, the theme it could be erased with.
struct EraseAsk {
    struct Theme {
        std::string title;
        std::string key;     // the Theme node's key
        std::int64_t tasks;  // listed tasks of the theme, this one included
        bool operator==(const Theme&) const = default;
    };
    NodeRef ref;
    TaskEraser::Report report;
    std::optional<Theme> theme;

    std::string id() const { return ref.label + "|" + ref.key; }
    bool operator==(const EraseAsk&) const = default;
};

// The Korean texts of the erase confirmation.
namespace EraseCopy {

// What the erase takes away, ending in " 되돌릴 수 없어요.".
std::string message(std::string_view label, const TaskEraser::Report& report);
// "'회의록'을 지울까요?"
std::string title(std::string_view nodeTitle);

}  // namespace EraseCopy

}  // namespace tessaloom
