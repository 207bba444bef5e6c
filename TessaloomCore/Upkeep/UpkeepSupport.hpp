#pragma once
#include "TessaloomCore/Models/JSONValue.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small pieces the upkeep prompts and answer readers share.
namespace tessaloom::UpkeepSupport {

// A text as one cell of a prompt table: line breaks and the column bar would
// break the table the model reads; longer than `limit` characters, it is cut
// and ends in "…".
std::string promptCell(std::string_view text, std::size_t limit);

// The members of a JSON object text; absent for anything else.
std::optional<JSONValue::Object> object(std::string_view text);

// Strict reads, as a standard decoder makes them: a value of the wrong type
// fails (absent / false), an optional key holding null counts as absent.
std::optional<std::vector<std::string>> strings(const JSONValue& value);
bool optionalString(const JSONValue::Object& object, const char* key, std::optional<std::string>& out);

// The number under `key` in a node's props; absent when missing or not a
// number.
std::optional<double> number(const JSONValue::Object& props, const std::string& key);

}  // namespace tessaloom::UpkeepSupport
