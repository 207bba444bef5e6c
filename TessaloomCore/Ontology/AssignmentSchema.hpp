#pragma once
#include "TessaloomCore/LLM/LLMClient.hpp"

#include <string_view>

// The tool of the single-pass judge: its arguments are an assignment patch.
namespace tessaloom::AssignmentSchema {

inline constexpr std::string_view functionName = "assign_rows";

// Built on every call: the task-type enum follows the taxonomy.
ToolSpec tool();

}  // namespace tessaloom::AssignmentSchema
