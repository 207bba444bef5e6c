#pragma once
#include "TessaloomCore/Support/Error.hpp"

#include <string>

namespace tessaloom {

// The refusal of a chat tool, connector or chat-side store. The message is
// already the Korean text the user sees.
class ChatToolError : public Error {
public:
    enum class Case { unavailable };
    ChatToolError(Case c, std::string message);
    static ChatToolError unavailable(std::string message) { return {Case::unavailable, std::move(message)}; }

    Case kase() const { return case_; }
    const std::string& message() const { return message_; }
    std::string description() const override { return message_; }

private:
    Case case_;
    std::string message_;
};

}  // namespace tessaloom
