#pragma once
#include <string>

namespace tessaloom {

class Connection;

// Shared prompt texts: each distinct batch system prompt is stored once in
// `prompt_blobs`, keyed by its SHA-256.
namespace ConsolidationStore {

// Stores the prompt once (inside the caller's write transaction) and returns
// its lower-case hexadecimal SHA-256.
std::string storePrompt(const std::string& prompt, Connection& c);

}  // namespace ConsolidationStore
}  // namespace tessaloom
