#pragma once
#include "TessaloomCore/Support/Error.hpp"

#include <string>

namespace tessaloom {

// The one error of chat tools, connectors and chat backends: the text is
// already the sentence the user reads.
class ChatToolError : public Error {
public:
    static ChatToolError unavailable(std::string message) { return ChatToolError(std::move(message)); }
    const std::string& message() const { return message_; }
    std::string description() const override { return message_; }

private:
    explicit ChatToolError(std::string message) : message_(std::move(message)) {}
    std::string message_;
};

}  // namespace tessaloom
