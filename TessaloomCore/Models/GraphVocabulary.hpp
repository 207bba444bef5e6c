#pragma once
#include <set>
#include <string>
#include <string_view>

// The node labels and edge types of the work graph. They are stored, compared
// and exported as these exact, case-sensitive strings; SQL elsewhere in the
// system spells some of them as literals ('Task', 'PART_OF').
namespace tessaloom::NodeLabel {

inline constexpr std::string_view task = "Task";
inline constexpr std::string_view session = "Session";
inline constexpr std::string_view resource = "Resource";
inline constexpr std::string_view app = "App";
inline constexpr std::string_view topic = "Topic";
inline constexpr std::string_view problem = "Problem";
inline constexpr std::string_view project = "Project";
inline constexpr std::string_view taskType = "TaskType";
inline constexpr std::string_view resourceType = "ResourceType";
inline constexpr std::string_view file = "File";
inline constexpr std::string_view folder = "Folder";
inline constexpr std::string_view laterItem = "LaterItem";
inline constexpr std::string_view theme = "Theme";

// The class-level labels of the type taxonomy. Subgraph reads leave them out
// unless asked, and they are never erased.
const std::set<std::string, std::less<>>& tbox();
bool isTBox(std::string_view label);

}  // namespace tessaloom::NodeLabel

namespace tessaloom::EdgeType {

inline constexpr std::string_view partOf = "PART_OF";
inline constexpr std::string_view instanceOf = "INSTANCE_OF";
inline constexpr std::string_view subclassOf = "SUBCLASS_OF";
inline constexpr std::string_view used = "USED";
inline constexpr std::string_view touched = "TOUCHED";
inline constexpr std::string_view about = "ABOUT";
inline constexpr std::string_view belongsTo = "BELONGS_TO";
inline constexpr std::string_view on = "ON";
inline constexpr std::string_view hit = "HIT";
inline constexpr std::string_view resolvedBy = "RESOLVED_BY";
inline constexpr std::string_view switchedTo = "SWITCHED_TO";
// From a later item to its task; the member name differs from the string.
inline constexpr std::string_view forTask = "FOR";
inline constexpr std::string_view createdDuring = "CREATED_DURING";
inline constexpr std::string_view derivedFrom = "DERIVED_FROM";

}  // namespace tessaloom::EdgeType
