#include "TessaloomCore/Memory/Digest.hpp"

#include "TessaloomCore/Models/JSONValue.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>

namespace tessaloom {

namespace {

using json = nlohmann::json;

JSONValue itemValue(const DigestContent::Item& item) {
    JSONValue::Array anchors(item.anchors.begin(), item.anchors.end());
    JSONValue::Object o{{"text", item.text}, {"anchors", std::move(anchors)}};
    if (item.status) o.emplace("status", *item.status);
    if (item.state) o.emplace("state", *item.state);
    return o;
}

JSONValue itemsValue(const std::vector<DigestContent::Item>& items) {
    JSONValue::Array out;
    out.reserve(items.size());
    for (const auto& i : items) out.push_back(itemValue(i));
    return out;
}

JSONValue sharesValue(const std::vector<DigestMetrics::Share>& shares) {
    JSONValue::Array out;
    for (const auto& s : shares) out.push_back(JSONValue::Object{{"key", s.key}, {"title", s.title}, {"seconds", s.seconds}});
    return out;
}

// An optional string member: absent and null read as nothing, another type
// fails the element.
bool optionalString(const json& o, const char* key, std::optional<std::string>& out) {
    auto it = o.find(key);
    if (it == o.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

std::optional<DigestContent::Item> readItem(const json& e) {
    if (!e.is_object()) return std::nullopt;
    DigestContent::Item item;
    std::optional<std::string> text;
    if (!optionalString(e, "text", text)) return std::nullopt;
    item.text = text.value_or("");
    if (!optionalString(e, "status", item.status) || !optionalString(e, "state", item.state)) return std::nullopt;
    if (auto it = e.find("anchors"); it != e.end() && it->is_array()) {
        std::vector<std::string> anchors;
        bool ok = true;
        for (const auto& a : *it) {
            if (!a.is_string()) {
                ok = false;
                break;
            }
            anchors.push_back(a.get<std::string>());
        }
        if (ok) item.anchors = std::move(anchors);
    }
    return item;
}

// One list by itself: absent, null, not an array or one bad element empties it.
template <class T, class Read>
std::vector<T> readList(const json& o, const char* key, Read read) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_array()) return {};
    std::vector<T> out;
    for (const auto& e : *it) {
        auto v = read(e);
        if (!v) return {};
        out.push_back(std::move(*v));
    }
    return out;
}

std::optional<DigestContent::NumberUse> readNumber(const json& e) {
    if (!e.is_object()) return std::nullopt;
    auto name = e.find("name");
    auto value = e.find("value");
    if (name == e.end() || !name->is_string() || value == e.end() || !value->is_number()) return std::nullopt;
    return DigestContent::NumberUse{name->get<std::string>(), value->get<double>()};
}

std::optional<json> parseObject(std::string_view text) {
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

bool strictInt(const json& o, const char* key, std::int64_t& out) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return false;
    if (it->is_number_unsigned()) {
        const auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return false;
        out = static_cast<std::int64_t>(u);
        return true;
    }
    if (it->is_number_integer()) {
        out = it->get<std::int64_t>();
        return true;
    }
    // A count written with a fraction reads only when it is whole and in range.
    const double d = it->get<double>();
    if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18) return false;
    out = static_cast<std::int64_t>(d);
    return true;
}

bool strictDouble(const json& o, const char* key, double& out) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return false;
    out = it->get<double>();
    return true;
}

bool strictString(const json& o, const char* key, std::string& out) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

std::optional<std::vector<DigestMetrics::Share>> strictShares(const json& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || !it->is_array()) return std::nullopt;
    std::vector<DigestMetrics::Share> out;
    for (const auto& e : *it) {
        DigestMetrics::Share s;
        if (!e.is_object() || !strictString(e, "key", s.key) || !strictString(e, "title", s.title) ||
            !strictDouble(e, "seconds", s.seconds))
            return std::nullopt;
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<DigestMetrics::Share> combine(const std::vector<DigestMetrics::Share>& a,
                                          const std::vector<DigestMetrics::Share>& b, std::size_t limit) {
    std::vector<DigestMetrics::Share> out;
    std::map<std::string, std::size_t> index;
    for (const auto* list : {&a, &b})
        for (const auto& s : *list) {
            auto [it, fresh] = index.emplace(s.key, out.size());
            if (fresh)
                out.push_back(s);
            else
                out[it->second].seconds += s.seconds;
        }
    std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) {
        return x.seconds != y.seconds ? x.seconds > y.seconds : x.key < y.key;
    });
    if (out.size() > limit) out.resize(limit);
    return out;
}

}  // namespace

std::vector<DigestContent::Item> DigestContent::allItems() const {
    std::vector<Item> out = progress;
    out.insert(out.end(), problems.begin(), problems.end());
    out.insert(out.end(), openItems.begin(), openItems.end());
    out.insert(out.end(), decisions.begin(), decisions.end());
    return out;
}

std::string DigestContent::json() const {
    JSONValue::Array numbers;
    for (const auto& n : numbersUsed) numbers.push_back(JSONValue::Object{{"name", n.name}, {"value", n.value}});
    return JSONValue(JSONValue::Object{{"summary", summary},
                                       {"progress", itemsValue(progress)},
                                       {"problems", itemsValue(problems)},
                                       {"decisions", itemsValue(decisions)},
                                       {"open_items", itemsValue(openItems)},
                                       {"numbers_used", std::move(numbers)}})
        .dump();
}

std::optional<DigestContent> DigestContent::fromJSON(std::string_view text) {
    auto o = parseObject(text);
    if (!o) return std::nullopt;
    DigestContent c;
    std::optional<std::string> summary;
    if (!optionalString(*o, "summary", summary)) return std::nullopt;
    c.summary = summary.value_or("");
    c.progress = readList<Item>(*o, "progress", readItem);
    c.problems = readList<Item>(*o, "problems", readItem);
    c.decisions = readList<Item>(*o, "decisions", readItem);
    c.openItems = readList<Item>(*o, "open_items", readItem);
    c.numbersUsed = readList<NumberUse>(*o, "numbers_used", readNumber);
    return c;
}

DigestMetrics DigestMetrics::adding(const DigestMetrics& other) const {
    DigestMetrics m;
    m.activeSeconds = activeSeconds + other.activeSeconds;
    std::map<std::string, double> days;
    for (const auto* list : {&this->days, &other.days})
        for (const auto& d : *list) days[d.day] += d.seconds;
    for (const auto& [day, seconds] : days) m.days.push_back({day, seconds});
    m.resources = combine(resources, other.resources, 10);
    m.apps = combine(apps, other.apps, 5);
    m.sessions = sessions + other.sessions;
    m.aiRequests = aiRequests + other.aiRequests;
    m.problemsNew = problemsNew + other.problemsNew;
    m.problemsResolved = problemsResolved + other.problemsResolved;
    m.laterNew = laterNew + other.laterNew;
    m.laterOpen = laterOpen + other.laterOpen;
    m.filesNew = filesNew + other.filesNew;
    return m;
}

std::string DigestMetrics::json() const {
    JSONValue::Array dayValues;
    for (const auto& d : days) dayValues.push_back(JSONValue::Object{{"day", d.day}, {"seconds", d.seconds}});
    const auto count = [](std::int64_t n) { return JSONValue(static_cast<double>(n)); };
    return JSONValue(JSONValue::Object{{"days", std::move(dayValues)},
                                       {"resources", sharesValue(resources)},
                                       {"apps", sharesValue(apps)},
                                       {"sessions", count(sessions)},
                                       {"active_seconds", activeSeconds},
                                       {"ai_requests", count(aiRequests)},
                                       {"problems_new", count(problemsNew)},
                                       {"problems_resolved", count(problemsResolved)},
                                       {"later_new", count(laterNew)},
                                       {"later_open", count(laterOpen)},
                                       {"files_new", count(filesNew)}})
        .dump();
}

std::optional<DigestMetrics> DigestMetrics::fromJSON(std::string_view text) {
    auto o = parseObject(text);
    if (!o) return std::nullopt;
    DigestMetrics m;
    auto daysIt = o->find("days");
    if (daysIt == o->end() || !daysIt->is_array()) return std::nullopt;
    for (const auto& e : *daysIt) {
        DayShare d;
        if (!e.is_object() || !strictString(e, "day", d.day) || !strictDouble(e, "seconds", d.seconds))
            return std::nullopt;
        m.days.push_back(std::move(d));
    }
    auto resources = strictShares(*o, "resources");
    auto apps = strictShares(*o, "apps");
    if (!resources || !apps) return std::nullopt;
    m.resources = std::move(*resources);
    m.apps = std::move(*apps);
    if (!strictDouble(*o, "active_seconds", m.activeSeconds) || !strictInt(*o, "sessions", m.sessions) ||
        !strictInt(*o, "ai_requests", m.aiRequests) || !strictInt(*o, "problems_new", m.problemsNew) ||
        !strictInt(*o, "problems_resolved", m.problemsResolved) || !strictInt(*o, "later_new", m.laterNew) ||
        !strictInt(*o, "later_open", m.laterOpen) || !strictInt(*o, "files_new", m.filesNew))
        return std::nullopt;
    return m;
}

std::string Digest::titleFor(PeriodCalendar::Level level, std::string_view task, std::string_view period) {
    std::string out = level == PeriodCalendar::Level::week ? "주간 요약" : "월간 요약";
    out += " · ";
    out += task;
    out += " · ";
    out += period;
    return out;
}

std::string_view toString(Digest::Status status) {
    switch (status) {
        case Digest::Status::draft: return "draft";
        case Digest::Status::verified: return "verified";
        case Digest::Status::edited: return "edited";
    }
    return "draft";
}

std::optional<Digest::Status> digestStatus(std::string_view text) {
    if (text == "draft") return Digest::Status::draft;
    if (text == "verified") return Digest::Status::verified;
    if (text == "edited") return Digest::Status::edited;
    return std::nullopt;
}

std::string anchorsJSON(const std::vector<std::string>& anchors) {
    return JSONValue(JSONValue::Array(anchors.begin(), anchors.end())).dump();
}

std::optional<std::vector<std::string>> anchorsFromJSON(std::string_view text) {
    auto j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : j) {
        if (!e.is_string()) return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

}  // namespace tessaloom
