#pragma once
#include <string>
#include <utility>

namespace tessaloom {

// What the chat screen's main area shows. The screen owns the value; the
// sidebar reads it to mark its rows and asks the screen to change it.
struct ChatPane {
    enum class Kind { project, chat, projects, results };
    Kind kind = Kind::chat;
    std::string projectID;  // only for `project`; empty otherwise

    static ChatPane project(std::string id) { return {Kind::project, std::move(id)}; }
    static ChatPane chat() { return {Kind::chat, {}}; }
    static ChatPane projects() { return {Kind::projects, {}}; }
    static ChatPane results() { return {Kind::results, {}}; }

    bool operator==(const ChatPane& other) const {
        return kind == other.kind && (kind != Kind::project || projectID == other.projectID);
    }
};

}  // namespace tessaloom
