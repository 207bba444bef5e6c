#pragma once
#include <string>
#include <string_view>

namespace tessaloom::SecretText {

// The text with bearer tokens, "sk-…" API keys and Authorization header
// values replaced by "***", for error texts that go to the log or a screen.
std::string masked(std::string_view text);

}  // namespace tessaloom::SecretText
