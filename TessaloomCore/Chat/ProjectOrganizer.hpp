#pragma once
#include "TessaloomCore/LLM/LLMClient.hpp"

#include <stop_token>

namespace tessaloom {

class TLDatabase;

// The LLM step that proposes projects: one pass reviews up to 40 new tasks
// and conversations and records the groups the model suggests.
namespace ProjectOrganizer {

// The number of new items the pass reviewed; 0 when there were none (the
// model is then not asked). Throws the model's and the store's errors, and
// CancellationError before anything is written.
int run(TLDatabase& db, LLMClient& llm, std::stop_token stop = {});
ToolSpec tool();

}  // namespace ProjectOrganizer
}  // namespace tessaloom
