#include "TessaloomCore/Calendar/GoogleCalendarClient.hpp"

#include "TessaloomCore/Calendar/ZonedCalendar.hpp"
#include "TessaloomCore/Support/BoundedJSON.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Support/SecretText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace tessaloom {
namespace {

using json = nlohmann::json;

constexpr std::string_view kFallbackMessage = "구글 캘린더 요청 실패";
constexpr std::string_view kNoEventId = "일정 id 를 받지 못했어요";
constexpr std::string_view kDefaultColor = "#8A7566";

// One request: the token put in, the reply read as a JSON object. A body that
// is not an object reads as an empty one; the status decides the outcome.
json send(const GoogleCalendarClient::TokenSource& token, const GoogleCalendarClient::Transport& fetch,
          HTTPRequest request, std::stop_token stop) {
    request.idleTimeout = GoogleCalendarClient::requestTimeout;
    request.headers.emplace_back("Authorization", "Bearer " + token(stop));
    const HTTPResponse response = fetch(request, stop);
    // Nesting past the bound reads as no object, like any other broken body.
    json body = BoundedJSON::parse(response.body);
    if (body.is_discarded() || !body.is_object()) body = json::object();
    if (response.status == 401) throw GoogleCalendarClient::Failure::unauthorized();
    if (response.status >= 200 && response.status <= 299) return body;
    std::string message(kFallbackMessage);
    if (auto error = body.find("error"); error != body.end() && error->is_object()) {
        if (auto m = error->find("message"); m != error->end() && m->is_string()) message = m->get<std::string>();
    }
    // Google's text may quote the request back.
    throw GoogleCalendarClient::Failure::http(response.status, SecretText::masked(message));
}

std::optional<std::string> text(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::vector<const json*> items(const json& reply) {
    std::vector<const json*> out;
    auto it = reply.find("items");
    if (it == reply.end() || !it->is_array()) return out;
    for (const auto& item : *it)
        if (item.is_object()) out.push_back(&item);
    return out;
}

struct Moment {
    double time = 0;
    bool allDay = false;
};

std::optional<Moment> moment(const json& object) {
    if (auto dateTime = text(object, "dateTime")) {
        auto t = ZonedCalendar::parseInternetDateTime(*dateTime, false);
        if (!t) t = ZonedCalendar::parseInternetDateTime(*dateTime, true);
        if (!t) return std::nullopt;
        return Moment{*t, false};
    }
    if (auto date = text(object, "date")) {
        const auto day = ZonedCalendar::parseDay(*date, DateText::currentTimeZoneId());
        if (!day) return std::nullopt;
        return Moment{*day, true};
    }
    return std::nullopt;
}

std::optional<GoogleCalendarClient::Event> event(const json& resource) {
    const auto id = text(resource, "id");
    if (!id || text(resource, "status") == "cancelled") return std::nullopt;
    auto start = resource.find("start");
    if (start == resource.end() || !start->is_object()) return std::nullopt;
    const auto begins = moment(*start);
    if (!begins) return std::nullopt;
    GoogleCalendarClient::Event e;
    e.id = *id;
    e.title = text(resource, "summary").value_or("(제목 없음)");
    e.start = begins->time;
    e.allDay = begins->allDay;
    if (auto end = resource.find("end"); end != resource.end() && end->is_object()) {
        if (auto ends = moment(*end)) e.end = ends->time;
    }
    e.location = text(resource, "location");
    e.notes = text(resource, "description");
    return e;
}

GoogleCalendarClient::Calendar calendar(const json& entry, const std::string& id) {
    GoogleCalendarClient::Calendar c;
    c.id = id;
    c.title = text(entry, "summaryOverride").value_or(text(entry, "summary").value_or(id));
    c.color = Text::uppercased(text(entry, "backgroundColor").value_or(std::string(kDefaultColor)));
    const std::string role = text(entry, "accessRole").value_or("");
    c.writable = role == "owner" || role == "writer";
    auto primary = entry.find("primary");
    c.primary = primary != entry.end() && primary->is_boolean() && primary->get<bool>();
    return c;
}

std::string eventsPath(std::string_view calendarId) {
    return "/calendar/v3/calendars/" + URLText::percentEncoded(calendarId) + "/events";
}

// Follows a list's pages until one has no next-page token. Stops early, and
// says so, when the pages run past the limit or a token comes back again: a
// server that never ends its list must not keep the caller reading forever.
template <class OnPage>
bool readPages(const std::string& firstURL, OnPage&& onPage, const GoogleCalendarClient::TokenSource& token,
               const GoogleCalendarClient::Transport& fetch, std::stop_token stop) {
    std::set<std::string> seen;
    std::optional<std::string> pageToken;
    for (int page = 0; page < GoogleCalendarClient::maxPages; ++page) {
        HTTPRequest request;
        request.method = "GET";
        request.url = pageToken ? URLText::addingQueryItem(firstURL, "pageToken", *pageToken) : firstURL;
        const json reply = send(token, fetch, std::move(request), stop);
        onPage(reply);
        pageToken = text(reply, "nextPageToken");
        if (!pageToken) return true;
        if (!seen.insert(*pageToken).second) return false;
    }
    return false;
}

}  // namespace

GoogleCalendarClient::GoogleCalendarClient(TokenSource token, Transport fetch, std::string origin)
    : token_(std::move(token)), fetch_(std::move(fetch)), origin_(std::move(origin)) {
    while (!origin_.empty() && origin_.back() == '/') origin_.pop_back();
}

GoogleCalendarClient GoogleCalendarClient::live(TokenSource token, std::string origin) {
    return GoogleCalendarClient(
        std::move(token),
        [](const HTTPRequest& request, std::stop_token stop) { return HTTPClient::shared().send(request, stop); },
        std::move(origin));
}

std::vector<GoogleCalendarClient::Calendar> GoogleCalendarClient::calendars(std::stop_token stop) const {
    std::vector<Calendar> out;
    readPages(
        origin_ + "/calendar/v3/users/me/calendarList",
        [&](const json& reply) {
            for (const json* entry : items(reply))
                if (auto id = text(*entry, "id")) out.push_back(calendar(*entry, *id));
        },
        token_, fetch_, stop);
    return out;
}

GoogleCalendarClient::Events GoogleCalendarClient::events(std::string_view calendarId, double from, double to,
                                                          std::stop_token stop) const {
    std::string url = origin_ + eventsPath(calendarId);
    url = URLText::addingQueryItem(url, "timeMin", ZonedCalendar::internetDateTime(from, "UTC"));
    url = URLText::addingQueryItem(url, "timeMax", ZonedCalendar::internetDateTime(to, "UTC"));
    url = URLText::addingQueryItem(url, "singleEvents", "true");
    url = URLText::addingQueryItem(url, "orderBy", "startTime");
    url = URLText::addingQueryItem(url, "maxResults", "250");
    Events out;
    out.complete = readPages(
        url,
        [&](const json& reply) {
            for (const json* resource : items(reply))
                if (auto e = event(*resource)) out.events.push_back(std::move(*e));
        },
        token_, fetch_, stop);
    return out;
}

std::string GoogleCalendarClient::insert(std::string_view calendarId, std::string_view title, double start,
                                         std::optional<double> end, bool allDay,
                                         const std::optional<std::string>& notes, std::string_view timeZone,
                                         std::stop_token stop) const {
    json body = {{"summary", std::string(title)}};
    if (notes && !notes->empty()) body["description"] = *notes;
    if (allDay) {
        const double startDay = ZonedCalendar::startOfDay(start, timeZone);
        const double nextDay = ZonedCalendar::addingDays(startDay, 1, timeZone).value_or(startDay);
        // Google's end date is exclusive: the event covers at least its first day.
        const double endDay = std::max(end.value_or(nextDay), nextDay);
        body["start"] = {{"date", DateText::format(startDay, "yyyy-MM-dd", timeZone)}};
        body["end"] = {{"date", DateText::format(endDay, "yyyy-MM-dd", timeZone)}};
    } else {
        body["start"] = {{"dateTime", ZonedCalendar::internetDateTime(start, timeZone)},
                         {"timeZone", std::string(timeZone)}};
        body["end"] = {{"dateTime", ZonedCalendar::internetDateTime(end.value_or(start + 3600), timeZone)},
                       {"timeZone", std::string(timeZone)}};
    }
    HTTPRequest request;
    request.method = "POST";
    request.url = origin_ + eventsPath(calendarId);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = body.dump();
    const json reply = send(token_, fetch_, std::move(request), stop);
    if (auto id = text(reply, "id")) return *id;
    throw Failure::http(200, std::string(kNoEventId));
}

}  // namespace tessaloom
