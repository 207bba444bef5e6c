#pragma once
#include <string>

namespace tessaloom {

// What a chat run streams to the screen while it works.
struct ChatRunEvent {
    enum class Kind {
        text,       // a piece of answer text to append
        step,       // a progress label
        textReset,  // a new answer text begins; its pieces follow
    };
    Kind kind = Kind::text;
    std::string text;

    static ChatRunEvent textPiece(std::string t) { return {Kind::text, std::move(t)}; }
    static ChatRunEvent step(std::string label) { return {Kind::step, std::move(label)}; }
    static ChatRunEvent textReset() { return {Kind::textReset, {}}; }
    bool operator==(const ChatRunEvent&) const = default;
};

}  // namespace tessaloom
