#pragma once
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Support/Error.hpp"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// A stateless client of Google's Calendar API (v3): the user's calendars, the
// events of one calendar in a range, and the creation of an event. The access
// token and the transport are handed in, so the caller owns sign-in and
// refresh; a rejected token comes back as `unauthorized` and is never retried.
class GoogleCalendarClient {
public:
    // Gives a current access token; its failure reaches the caller unchanged.
    using TokenSource = std::function<std::string(std::stop_token)>;
    // Sends one request; status 0 when no HTTP answer came. Transport failures
    // are thrown and reach the caller unchanged.
    using Transport = std::function<HTTPResponse(const HTTPRequest&, std::stop_token)>;

    static constexpr std::string_view defaultOrigin = "https://www.googleapis.com";
    // Reading stops after this many pages of one list.
    static constexpr int maxPages = 50;
    static constexpr double requestTimeout = 30;

    struct Calendar {
        std::string id;
        std::string title;
        std::string color;  // "#RRGGBB", upper case
        bool writable = false;
        bool primary = false;

        bool operator==(const Calendar&) const = default;
    };

    struct Event {
        std::string id;
        std::string title;
        double start = 0;
        std::optional<double> end;  // an all-day event's end is Google's exclusive end
        bool allDay = false;
        std::optional<std::string> location;
        std::optional<std::string> notes;

        bool operator==(const Event&) const = default;
    };

    // The events of one range. `complete` is false when reading stopped early
    // because the pages did not end: more than `maxPages`, or a next-page
    // token that came back again.
    struct Events {
        std::vector<Event> events;
        bool complete = true;

        bool operator==(const Events&) const = default;
    };

    class Failure : public Error {
    public:
        enum class Case { http, unauthorized };
        static Failure http(long status, std::string message) { return Failure(Case::http, status, std::move(message)); }
        static Failure unauthorized() { return Failure(Case::unauthorized, 401, {}); }

        Case kase() const { return case_; }
        long status() const { return status_; }
        const std::string& message() const { return message_; }
        // Google's message, or the fallback text; empty for `unauthorized`,
        // which callers word themselves.
        std::string description() const override { return message_; }
        bool operator==(const Failure& o) const {
            return case_ == o.case_ && status_ == o.status_ && message_ == o.message_;
        }

    private:
        Failure(Case c, long status, std::string message) : case_(c), status_(status), message_(std::move(message)) {}
        Case case_;
        long status_;
        std::string message_;
    };

    GoogleCalendarClient(TokenSource token, Transport fetch, std::string origin = std::string(defaultOrigin));
    // Sends through the process-wide HTTP client.
    static GoogleCalendarClient live(TokenSource token, std::string origin = std::string(defaultOrigin));

    // Every calendar of the user's calendar list, all pages, in reply order.
    std::vector<Calendar> calendars(std::stop_token stop = {}) const;
    // Every occurrence in [from, to), recurring events expanded, all pages
    // joined in reply order. A failing page fails the whole call.
    Events events(std::string_view calendarId, double from, double to, std::stop_token stop = {}) const;
    // Creates one event and returns its id. An all-day event covers at least
    // the start's day; a timed one without an end lasts an hour.
    std::string insert(std::string_view calendarId, std::string_view title, double start, std::optional<double> end,
                       bool allDay, const std::optional<std::string>& notes, std::string_view timeZone,
                       std::stop_token stop = {}) const;

private:
    TokenSource token_;
    Transport fetch_;
    std::string origin_;
};

}  // namespace tessaloom
