#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class Connection;

// The rows of `consolidation_state` and `retention_pins` that pruning reads
// and writes, inside the caller's transaction.
namespace RetentionState {

inline constexpr const char* firstPruneConsentedAt = "first_prune_consented_at";
inline constexpr const char* sealedUntil = "sealed_until";

struct Pin {
    std::string kind;  // "task" or "period"
    std::string key;   // a task key, or "from..to" of two day keys
};

// The stored text of a key, or none. Throws DatabaseError.
std::optional<std::string> value(Connection& c, std::string_view key);
// Moves a day-key value forward to `day`; a value already at or after it
// stays. Throws DatabaseError.
void raise(Connection& c, std::string_view key, const std::string& day);

// Every pin, oldest first. Throws DatabaseError.
std::vector<Pin> pins(Connection& c);
// True for a period pin whose "from..to" range holds the day (text order).
bool covers(const Pin& pin, std::string_view day);
bool anyCovers(const std::vector<Pin>& pins, std::string_view day);

}  // namespace RetentionState
}  // namespace tessaloom
