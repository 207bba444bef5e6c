#pragma once
#include <filesystem>
#include <string>
#include <vector>

// The application's one log: "app.log" beside the database, one line per
// entry ("yyyy-MM-dd HH:mm:ss", two spaces, the message with its control and
// direction characters escaped as `NameText::escaped` gives them, so that an
// entry is always one line whatever it names). Writing never fails
// towards the caller; the file work happens in order on one background thread.
// Never log secrets (tokens, keys, passwords) or window text through it.
namespace tessaloom::AppLog {

void write(const std::string& message);

// Takes out of the log every line whose message holds one of the words,
// as given or as the log writes it: what the user erased leaves no name
// behind in the lines written before, whoever wrote them. In order with the
// writes, off the caller's thread; where the file cannot be rewritten it is
// removed whole. Empty words are passed over.
void forget(const std::vector<std::string>& words);

// The log file: "app.log" in the folder of the current default database path.
std::filesystem::path fileURL();

// Waits until every entry submitted so far has been handled.
void flush();

// Under a test program the log stays silent, so tests never write into the
// user's own log. Test programs switch it on; a test that checks the log
// switches it off for itself.
bool isTesting();
void setTesting(bool testing);

// The log starts anew at the first write after it grew past this size.
inline constexpr std::uintmax_t kMaxBytes = 1'000'000;

}  // namespace tessaloom::AppLog
