#pragma once
// Lenient reading of model answers, shared by the decoders of tool
// arguments. Include only from .cpp files: it brings in nlohmann/json.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::LenientJSON {

// Parses one JSON text, a bare string, number or literal allowed at the top
// level. None when the bytes are not JSON or nest too deeply.
std::optional<nlohmann::json> parse(std::string_view bytes);

// Every string at any depth whose trimmed text begins with "{" or "[" and
// parses as JSON is replaced by what it parses to, itself unwrapped again.
// Models often send a list or a whole answer as JSON text inside a string.
// Text that would nest deeper than BoundedJSON::kMaxDepth, counting the
// levels around it, stays a string.
nlohmann::json unwrapStrings(const nlohmann::json& value);

// A string as is, or a number truncated toward zero written in decimal.
std::optional<std::string> lenientString(const nlohmann::json& object, std::string_view key);

// A number truncated toward zero, or a string holding a decimal integer
// (spaces and tabs around it allowed) within the 64-bit range.
std::optional<std::int64_t> lenientInt(const nlohmann::json& object, std::string_view key);

// The member when the object has it as a list made only of strings.
std::optional<std::vector<std::string>> stringList(const nlohmann::json& object, std::string_view key);

// The member when the object has it as a JSON string.
std::optional<std::string> stringMember(const nlohmann::json& object, std::string_view key);

// The value of a number that fits a 64-bit integer after truncation toward
// zero; integers are read exactly.
std::optional<std::int64_t> truncatedInt(const nlohmann::json& value);

// Text with ASCII spaces and tabs removed from both ends.
std::string_view trimSpacesAndTabs(std::string_view text);

// An optional "+" or "-" and one or more ASCII digits, nothing else, within
// the 64-bit range.
std::optional<std::int64_t> decimalInteger(std::string_view text, bool allowMinus);

}  // namespace tessaloom::LenientJSON
