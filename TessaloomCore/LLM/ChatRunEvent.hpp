#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <optional>
#include <string>

namespace tessaloom {

// What a chat run streams to the screen while it works.
struct ChatRunEvent {
    enum class Kind {
        text,        // a piece of answer text to append
        step,        // a progress label
        source,      // a record the answer may cite
        artifact,    // a document the run made
        automation,  // a schedule the run proposes
        textReset,   // a new answer text begins; its pieces follow
    };
    Kind kind = Kind::text;
    std::string text;
    std::optional<ChatSource> source;
    std::optional<ChatArtifact> artifact;
    std::optional<ChatAutomationProposal> automation;

    static ChatRunEvent textPiece(std::string t) { return {Kind::text, std::move(t), {}, {}, {}}; }
    static ChatRunEvent step(std::string label) { return {Kind::step, std::move(label), {}, {}, {}}; }
    static ChatRunEvent textReset() { return {Kind::textReset, {}, {}, {}, {}}; }
    static ChatRunEvent sourceEvent(ChatSource s) { return {Kind::source, {}, std::move(s), {}, {}}; }
    static ChatRunEvent artifactEvent(ChatArtifact a) { return {Kind::artifact, {}, {}, std::move(a), {}}; }
    static ChatRunEvent automationEvent(ChatAutomationProposal p) { return {Kind::automation, {}, {}, {}, std::move(p)}; }
    bool operator==(const ChatRunEvent&) const = default;
};

}  // namespace tessaloom
