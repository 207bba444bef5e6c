#pragma once
// JSON read from outside the process: service answers, stream events, model
// arguments, log lines, files written by other programs. Include only from
// .cpp files: it brings in nlohmann/json.
#include <nlohmann/json.hpp>

#include <string_view>

namespace tessaloom::BoundedJSON {

// Every reader of a parsed value walks it recursively, so nesting deeper than
// this would overflow the stack; no service or model writes anything close.
constexpr int kMaxDepth = 256;

// True when no bracket outside a string lies deeper than `maxDepth`. Reads
// any text, JSON or not, in one pass.
bool nestingWithin(std::string_view text, int maxDepth = kMaxDepth);

// The parsed value, or a discarded value when the text is not JSON or nests
// deeper than kMaxDepth. Never throws.
nlohmann::json parse(std::string_view text);

}  // namespace tessaloom::BoundedJSON
