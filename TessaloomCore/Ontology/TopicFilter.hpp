#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Which work topics become Topic nodes. Names of tools, sites, applications,
// the user's projects, file names and filler words say nothing about the work
// and would only clutter the graph.
namespace tessaloom::TopicFilter {

using NameSet = std::set<std::string, std::less<>>;

// Lower-case names of platforms, services, sites and tools.
const NameSet& platforms();
// Words that say nothing ("기타", "misc", "-"...).
const NameSet& filler();
// File-name extensions without the dot.
const NameSet& fileExtensions();

// Lower-cased, trimmed, stripped of surrounding punctuation, inner white
// space collapsed: the form topics are compared and keyed by.
std::string normalize(std::string_view text);

// The normalized form without a trailing ".app" and without white space,
// dots, underscores and hyphens: "Visual-Studio-Code" and "visual studio
// code" meet here.
std::string loose(std::string_view text);

// The Korean reason a topic is refused ("빈 값", "채움말", "파일 이름",
// "플랫폼·서비스", "앱", "프로젝트 이름"), or none when it is kept.
std::optional<std::string> rejection(std::string_view topic, const NameSet& apps, const NameSet& projects);

// The kept topics, trimmed, in the given order, without repeats of one
// normalized form. Never limits their number.
std::vector<std::string> clean(const std::vector<std::string>& topics, const NameSet& apps, const NameSet& projects);

}  // namespace tessaloom::TopicFilter
