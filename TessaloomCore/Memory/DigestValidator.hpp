#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

struct DigestContent;
struct DigestInput;
struct DigestMetrics;

// Decides whether a narrated digest may be stored as verified: texts within
// their limits, every item on offered anchors, "evidenced" and "resolved" on
// evidence, every number found in the input or following from its metrics.
namespace DigestValidator {

inline constexpr int summaryLimit = 600;
inline constexpr int listLimit = 8;

// Korean reasons in the order of the checks; empty means valid.
std::vector<std::string> problems(const DigestContent& content, const DigestInput& input);
// Every number of the text, commas removed, integers without leading zeros.
std::vector<std::string> numberTokens(std::string_view text);
// The counts, and each duration in the forms a text may write it.
std::vector<double> metricValues(const DigestMetrics& metrics);

}  // namespace DigestValidator
}  // namespace tessaloom
