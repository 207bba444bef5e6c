#pragma once
#include "TessaloomCore/Memory/Digest.hpp"
#include "TessaloomCore/Memory/LedgerBuilder.hpp"

#include <stop_token>
#include <string>
#include <string_view>

namespace tessaloom {

class LLMClient;
class TLDatabase;
struct DigestInput;

// Writes, or leaves alone, the digest of one task for one closed period:
// narrated by the model and validated, or the deterministic content made by
// code, or a draft of it when narration fails.
struct DigestBuilder {
    LedgerBuilder ledger;

    static constexpr double minNarratedSeconds = 600;
    static constexpr int maxAttempts = 3;

    enum class Outcome { verified, draft, edited, unchanged, skipped };

    // Throws database errors, and CancellationError when `stop` ends the
    // model call (nothing is written then); model and decoding failures end
    // in a draft. `llmFailed` is shared by the builds of one run: once a call
    // could not reach the model, later builds write drafts without calling it.
    Outcome build(const TLDatabase& db, const PeriodCalendar::Period& period, const std::string& taskKey,
                  LLMClient* llm, bool narrate, double now, bool& llmFailed, std::stop_token stop = {}) const;

    static DigestContent deterministic(const DigestInput& input);
    // Tool arguments made ready for decoding: JSON sent as a string inside
    // the answer is unwrapped. Bytes that are not JSON come back unchanged.
    static std::string normalized(std::string_view data);
};

}  // namespace tessaloom
