#pragma once
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Ontology/Staged/JudgeState.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

// The three tools of the staged judge, each offered alone in a forced call.
namespace tessaloom::StageTool {

// {"type":"string"} with its description: one row number or a range.
const JSONValue& rowRange();
// {"type":"integer","description":"행 번호"}.
const JSONValue& rowNumber();

ToolSpec classify();  // classify_rows
ToolSpec assign();    // assign_tasks
ToolSpec describe();  // describe_work; offers the taxonomy's leaf task types

}  // namespace tessaloom::StageTool

// Lenient readers of the stage tools' arguments. Models wrap lists in
// strings, write ranges, lists or prose for row numbers and leave fields out:
// these take from each item what they can read and skip what they cannot.
// None of them throws; an unreadable answer gives an empty result. Row
// numbers outside the range of `int` are no row of any batch and are dropped
// from the maps.
namespace tessaloom::StageDecode {

// The row numbers a value names, in the order written, duplicates kept:
// numbers, arrays of anything, and texts such as "7", "5-12", "1,3,5-7",
// "5 6 7" or "행 5".
std::vector<std::int64_t> numbers(const JSONValue* value);

// A list or object decoded by `fromJSON` (which throws JSONError on what it
// cannot read); none for an absent value, a scalar or a failed decoding.
template <class T, class F>
std::optional<T> decode(const JSONValue* value, F&& fromJSON) {
    if (!value || (value->kind() != JSONValue::Kind::array && value->kind() != JSONValue::Kind::object))
        return std::nullopt;
    try {
        return fromJSON(*value);
    } catch (const JSONError&) {
        return std::nullopt;
    }
}

// `lastRow` is the batch's last row number: an answer names only rows 1 to
// lastRow, its ranges are cut there before they are listed, and where items
// name one row twice the later item wins.
std::map<int, RowVerdict> classify(std::string_view arguments, int lastRow);
AssignResult assign(std::string_view arguments, int lastRow);
DescribeResult describe(std::string_view arguments, int lastRow);

}  // namespace tessaloom::StageDecode
