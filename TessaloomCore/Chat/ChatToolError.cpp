#include "TessaloomCore/Chat/ChatToolError.hpp"

namespace tessaloom {

ChatToolError::ChatToolError(Case c, std::string message) : case_(c), message_(std::move(message)) {}

}  // namespace tessaloom
