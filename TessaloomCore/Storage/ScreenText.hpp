#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {
class Connection;
class PeriodCalendar;
}  // namespace tessaloom

// Bounds on how much captured screen text the system keeps.
namespace tessaloom::ScreenText {

// Characters kept from an editor's window text. An editor shows a whole file;
// past the first screens that text repeats what the file itself holds.
inline constexpr std::size_t editorLimit = 3000;

// The text cut to its first editorLimit characters (user-perceived) when the
// application is an editor; any other application's text is kept whole.
std::string trimmed(std::string_view text, std::string_view appBundle, std::string_view appName);

// Removes the screen text of off-task observations older than `before`,
// except on days a period pin keeps, inside the caller's write transaction.
// Returns the number of text snapshots deleted. Throws DatabaseError.
std::int64_t dropOffTask(Connection& c, double before, const PeriodCalendar& calendar);
// The same for the given observations, where they are off-task and carry
// text; a snapshot another observation still shows stays.
std::int64_t dropOffTask(Connection& c, const std::vector<std::int64_t>& observationIds);

// Deletes those of the given text snapshots that no observation shows any
// more; returns how many went.
std::int64_t deleteUnreferenced(Connection& c, const std::vector<std::int64_t>& textIds);

}  // namespace tessaloom::ScreenText
