#pragma once
#include "TessaloomCore/LLM/LLMClient.hpp"

#include <string>

namespace tessaloom {

struct DigestInput;

// The one forced tool call that narrates a digest.
namespace DigestPrompt {

// Raising it changes every input hash, so every digest is written anew.
inline constexpr int version = 1;

extern const std::string system;
std::string user(const DigestInput& input);
ToolSpec tool();

}  // namespace DigestPrompt
}  // namespace tessaloom
