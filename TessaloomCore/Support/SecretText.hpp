#pragma once
#include <string>
#include <string_view>

namespace tessaloom::SecretText {

// The text with bearer tokens, "sk-…" API keys, Authorization header values
// and OAuth credentials (refresh_token, access_token, id_token, code,
// code_verifier, client_secret, as form fields or JSON members) replaced by
// "***", for error texts that go to the log, a screen or a tool output.
std::string masked(std::string_view text);

}  // namespace tessaloom::SecretText
