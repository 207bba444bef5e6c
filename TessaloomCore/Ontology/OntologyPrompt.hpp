#pragma once
#include "TessaloomCore/Models/ActivityRow.hpp"
#include "TessaloomCore/Models/GraphRecords.hpp"
#include "TessaloomCore/Models/ScreenCard.hpp"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The line builders every row judge lays its user message out with: the time
// line, the open-task lines and the row lines with their screen cards. Pure
// functions; times are written in the given time zone id.
namespace tessaloom::OntologyPrompt {

using CardsByRow = std::map<int, std::vector<ScreenCard>>;

inline constexpr std::string_view kRowsHeader = "ROWS (row | time | dwell | app | type | title | uri) \u2014 assign every row:";

// The system prompt of the single-pass judge.
const std::string& system();

// (system, user) of the single-pass judge: the time, the task types, the
// open tasks and every row with its cards.
std::pair<std::string, std::string> build(const std::vector<ActivityRow>& rows, const std::vector<TaskDigest>& openTasks,
                                          double now, std::string_view timeZone, const CardsByRow& cards);

// "NOW: yyyy-MM-dd HH:mm".
std::string nowLine(double now, std::string_view timeZone);
// "DATE yyyy-MM-dd EEE", set between rows of different days.
std::string dateLine(double time, std::string_view timeZone);

// "(none)" for no tasks; else one line per task, brief (id, title, goal) or
// full (with type, topics, recent work and recent resources).
std::vector<std::string> taskLines(const std::vector<TaskDigest>& tasks, bool brief);

// One line per row with its screen cards (a card described once per call,
// later rows refer back to it) or its text snippet.
std::vector<std::string> rowLines(const std::vector<ActivityRow>& rows, const CardsByRow& cards,
                                  std::string_view timeZone, bool dates);

// The content lines of a card as quoted under a row: the last 12 of a
// conversation, the first 6 of anything else.
std::vector<std::string> cardLines(const ScreenCard& card);

// One line ("\n" to a space, "|" to "/"), cut to `limit` characters with "…".
std::string clip(std::string_view text, std::size_t limit);

}  // namespace tessaloom::OntologyPrompt
