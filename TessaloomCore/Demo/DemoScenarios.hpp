#pragma once
#include "TessaloomCore/Models/Observation.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessaloom {

class EventStore;

// One sample working day of four scenarios (study, report writing, two
// stretches of front-end work), made to be judged by DemoLLM: the texts carry
// the keywords its rules look for.
namespace DemoScenarios {

struct Step {
    double minutes = 0;
    std::string bundle;  // desktop-file id of the application
    std::string app;
    std::string title;
    std::optional<std::string> url;
    std::optional<std::string> doc;
    std::optional<std::string> text;
};

struct Scenario {
    double startHour = 0;
    std::vector<Step> steps;
};

// The sample sites' host names, which DemoLLM's rules also know.
inline constexpr const char* kChatHost = "claude.ai";
inline constexpr const char* kCourseHost = "lms.hanul.ac.kr";
inline constexpr const char* kMailHost = "mail.google.com";

// `home` is prefixed to every document path.
std::vector<Scenario> scenarios(const std::string& home);

// Every sample of the day starting at `dayStart` (midnight, seconds since
// 1970): one per minute of each step, the first of a step with trigger
// "demo" and the step's screen text.
std::vector<std::pair<Observation, std::optional<std::string>>> observations(double dayStart, const std::string& home);

// Writes the day into the store; returns the number of observations. The
// first store error ends it and is passed on; what was written stays.
int seed(EventStore& store, double dayStart, const std::string& home);

}  // namespace DemoScenarios
}  // namespace tessaloom
