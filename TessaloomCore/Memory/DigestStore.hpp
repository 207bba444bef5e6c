#pragma once
#include "TessaloomCore/Memory/Digest.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

class Connection;
class Statement;

// The table `digests`, over the connection of the caller's transaction.
// Rows with an unknown level or status are left out of every read; JSON
// columns that do not read come back empty.
namespace DigestStore {

// Inserts, or overwrites the row of the same level, period and task in place
// (keeping its id and creation time); returns the row id. Throws JSONError
// for a non-finite number before anything is written.
std::int64_t save(Connection& c, const Digest& digest);
// The same upsert, except that a stored row the user edited stays as it is:
// then nothing is written and the result is none. A narration that finishes
// after the user's edit must not overwrite it.
std::optional<std::int64_t> saveUnlessEdited(Connection& c, const Digest& digest);

std::optional<Digest> find(Connection& c, PeriodCalendar::Level level, std::string_view period,
                           std::string_view taskKey);
std::optional<Digest> digest(Connection& c, std::int64_t id);
std::map<std::string, Digest> byTask(Connection& c, PeriodCalendar::Level level, std::string_view period);
// Newest period first; for equal starts the week before the month.
std::vector<Digest> list(Connection& c, std::string_view taskKey);
// With a period: every digest of it by task key (no limit). Without: the
// latest `limit` digests of all tasks.
std::vector<Digest> recent(Connection& c, const std::optional<std::string>& period, int limit);
// Replaces the body and marks the digest edited; the verification time is
// kept, or set to `now` when it had none.
void edit(Connection& c, std::int64_t id, std::string_view body, double now);
// Moves the merged task's digests to the surviving task, combining the two
// digests of a sealed period.
void mergeTask(std::string_view from, std::string_view into, double now, Connection& c);

// The row reader for `SELECT *` rows.
std::optional<Digest> digest(const Statement& row);

}  // namespace DigestStore

namespace DigestRenderer {
// The markdown body: summary, the four item blocks, then the numbers.
std::string body(const DigestContent& content, const DigestMetrics& metrics);
}  // namespace DigestRenderer

}  // namespace tessaloom
