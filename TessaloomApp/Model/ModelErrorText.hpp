#pragma once
#include "TessaloomCore/LLM/Codex/CodexModels.hpp"

#include <optional>
#include <string>

namespace tessaloom::ModelErrorText {

// The short Korean line a screen shows for the raw error text of a model
// call (usually an LLMError description, "HTTP <status>: <body>"). Keys and
// bearer tokens in the text never reach the line.
std::string friendly(const std::string& message);

// The error text of a verified model list: one line per failed model, or
// `empty` when nothing passed and nothing failed; none when models passed
// and none failed.
std::optional<std::string> verification(const CodexModelVerification& verification, const std::string& empty);

}  // namespace tessaloom::ModelErrorText
