#include "TessaloomCore/LLM/ChatToolError.hpp"

#include "TessaloomCore/Support/SecretText.hpp"

namespace tessaloom {

// A provider's refusal often quotes the request back (a token endpoint its
// refresh token): what the user and the model see carries no credential.
ChatToolError::ChatToolError(Case c, std::string message) : case_(c), message_(SecretText::masked(message)) {}

}  // namespace tessaloom
