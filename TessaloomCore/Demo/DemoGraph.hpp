#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tessaloom {

class TLDatabase;

// A small organised work graph for screens and their tests: five tasks in
// four fields with their sessions, resources, applications, topics, problems,
// items for later, one theme and three digests of the first task.
namespace DemoGraph {

struct Written {
    std::vector<std::int64_t> tasks;  // newest activity first, as the task list orders them
    std::vector<std::int64_t> sessionsOfFirst;  // newest first
};

// The sessions end a little before `now`; resource keys of local files start
// with "file:~/" (the caller's home).
Written write(TLDatabase& db, double now);

// The local files the first task's resume plan offers, relative to the home
// folder; a caller that wants them offered creates them.
std::vector<std::string> firstTaskFiles();

}  // namespace DemoGraph

}  // namespace tessaloom
