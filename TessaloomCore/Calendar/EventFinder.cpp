#include "TessaloomCore/Calendar/EventFinder.hpp"

#include "TessaloomCore/Calendar/ZonedCalendar.hpp"
#include "TessaloomCore/Support/LenientJSON.hpp"
#include "TessaloomCore/Storage/EventSuggestionStore.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace tessaloom::EventFinder {
namespace {

using json = nlohmann::json;

constexpr int kKnownSuggestions = 40;   // suggestions read as known
constexpr std::size_t kKnownShown = 60; // known events shown to the model
constexpr int kRejectedShown = 15;
constexpr std::size_t kTitleClip = 60;
constexpr std::size_t kRejectedEvidenceClip = 80;
constexpr std::size_t kEvidenceClip = 100;
// A page or list that is not a conversation and yields this many wanted
// mentions is a schedule, a syllabus or a timetable, not the user's plans.
constexpr int kCrowdedRow = 3;
// Nothing is suggested more than 366 days ahead.
constexpr double kHorizon = 31'622'400;
// Two timed starts this close with overlapping titles are one event.
constexpr double kSameEventTolerance = 1800;

std::string whenText(double start, bool allDay, std::string_view timeZone) {
    if (allDay) return DateText::format(start, "yyyy-MM-dd", timeZone) + " all day";
    return DateText::format(start, "yyyy-MM-dd HH:mm", timeZone);
}

std::string weekLine(double weekStart, int firstDay, double now, std::string_view timeZone) {
    std::vector<std::string> days;
    for (int i = firstDay; i < firstDay + 7; ++i) {
        auto day = ZonedCalendar::addingDays(weekStart, i, timeZone);
        if (!day) continue;
        std::string text = DateText::format(*day, "yyyy-MM-dd EEE", timeZone);
        if (ZonedCalendar::sameDay(*day, now, timeZone)) text += " (today)";
        days.push_back(std::move(text));
    }
    return Text::joined(days, ", ");
}

bool isLetterOrNumber(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }
bool isNumber(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0; }

// The title lower-cased with everything but letters and numbers removed.
icu::UnicodeString key(std::string_view title) {
    icu::UnicodeString lower = icu::UnicodeString::fromUTF8(Text::lowercased(title));
    icu::UnicodeString out;
    for (int32_t i = 0; i < lower.length();) {
        const UChar32 c = lower.char32At(i);
        if (isLetterOrNumber(c)) out.append(c);
        i += U16_LENGTH(c);
    }
    return out;
}

// The maximal runs of number characters, in order.
std::vector<icu::UnicodeString> numbers(const icu::UnicodeString& k) {
    std::vector<icu::UnicodeString> runs;
    icu::UnicodeString current;
    for (int32_t i = 0; i < k.length();) {
        const UChar32 c = k.char32At(i);
        if (isNumber(c)) {
            current.append(c);
        } else if (!current.isEmpty()) {
            runs.push_back(current);
            current.remove();
        }
        i += U16_LENGTH(c);
    }
    if (!current.isEmpty()) runs.push_back(current);
    return runs;
}

std::optional<std::string> optionalString(const json& item, const char* name) {
    auto it = item.find(name);
    if (it == item.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<bool> lenientBool(const json& item, const char* name) {
    auto it = item.find(name);
    if (it == item.end()) return std::nullopt;
    if (it->is_boolean()) return it->get<bool>();
    if (it->is_string()) {
        const std::string lower = Text::asciiLowercased(it->get_ref<const std::string&>());
        if (lower == "true") return true;
        if (lower == "false") return false;
    }
    return std::nullopt;
}

Found found(const json& item) {
    Found f;
    f.row = LenientJSON::lenientInt(item, "row").value_or(0);
    f.title = optionalString(item, "title").value_or("");
    f.date = optionalString(item, "date").value_or("");
    f.startTime = optionalString(item, "start_time");
    f.endTime = optionalString(item, "end_time");
    f.evidence = optionalString(item, "evidence").value_or("");
    if (auto whose = optionalString(item, "whose")) f.whose = Text::lowercased(Text::trimmed(*whose));
    f.keep = lenientBool(item, "keep");
    return f;
}

std::optional<int> smallNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    int n = 0;
    for (char c : text) n = n * 10 + (c - '0');
    return n;
}

}  // namespace

const std::set<std::string, std::less<>>& calendarApps() {
    // The desktop's calendar applications, by the identifiers the collectors
    // record for them.
    static const std::set<std::string, std::less<>> apps = {
        "com.apple.iCal",   "org.gnome.Calendar",  "gnome-calendar",           "org.kde.korganizer",
        "korganizer",       "org.kde.kalendar",    "org.kde.merkuro.calendar",
    };
    return apps;
}

const std::string& system() {
    static const std::string text = R"PROMPT(You find the user's own upcoming schedule in their desktop activity records, so it can be suggested for their calendar.

You receive:
- NOW, THIS_WEEK and NEXT_WEEK: the current date, weekday and time, and the dates of this week and next week (weeks start on Monday).
- KNOWN: events already in the user's calendar or already suggested to the user.
- REJECTED: suggestions the user dismissed, with the words they came from. They show what the user does not want in the calendar.
- ROWS: time-ordered activity rows. One row = one app/window context with its dwell seconds. `type` and `uri` were assigned by rules and are reliable.
  Under a row, `screen:` comes from a model that looked at the screenshot of that moment: its first line is that model's one-sentence reading of the front window, and the `·` lines below it are what was visible, quoted as written (messages with their sender). The quoted lines are the evidence; the first line is only a reading and can be wrong. When the first line does not fit the quoted lines, or a quoted word could mean more than one thing, decide from the quoted lines read together with the user's goals. `text:` is raw text read from the window when no screenshot description exists; it may include menus and sidebars.
  Rows whose app is "Claude Code" or "Codex CLI" (type AIChat, dwell 0) are the user's own messages to an AI coding assistant, quoted in `text:`. They say in the user's own words what they are trying to do: use them as the strongest evidence for what the surrounding rows are about.
  Rows whose app is "녹음" (type Recording, dwell 0) are voice recordings the user made in Ombrik, such as a lecture, a meeting or a memo. `text:` holds a summary and the start of what was said. Judge them by what was said, like content the user engaged with.
- DATE lines: ROWS are grouped by day. A row happened on the date of the DATE line above it.

Go through every row and list in `mentions` each expression that points to a coming day or time: a date, a weekday, 오늘/내일/모레/다음 주, a deadline, a period such as "~ 10. 27. 23:59", a time such as "7시". Chats, course pages, assignment lists, recordings and the user's messages to an AI assistant are the usual places. For each mention give:
- row: the row where it appears
- evidence: the words that state the day or the time, quoted as written (under 80 characters)
- title: a short Korean title that says what it is and with whom or for which course ("도윤와 저녁 약속", "데이터베이스 과제 3 마감", "기획 팀 회의")
- date: yyyy-MM-dd. Resolve relative days ("오늘", "내일", "모레", "이번 주 금요일", "다음 주 목요일") from the date of the row where they appear, or from the date the screen shows for a quoted message (a date divider above it), not from NOW; THIS_WEEK and NEXT_WEEK help with weekday names.
- start_time and end_time: HH:mm, only when a time is stated. A deadline's time goes in start_time. Read a time without 오전/오후 as the hour that fits the plan (저녁 7시 → 19:00, 3시 회의 → 15:00).
- whose: mine for the user's own commitment (a plan the user agreed to or will attend, something the user must submit or pay, an assignment or exam of a course the user takes, a meeting or deadline of a team the user belongs to). others for another person's own plan, exam or task, even when they mention it in a chat with the user. public for a date in news, an ad, a posting, a notice or an event listing the user only browsed.
- keep: true only for one of these two kinds, when whose is mine, the exact day is stated or can be worked out (not a vague "다음 주" or "이번 달"), the day or time is not past, and the event is not in KNOWN (even when it is worded differently):
  1. an appointment, meeting, plan or deadline set in a conversation the user takes part in: a chat, messenger, mail, recording, or the user's own message to an AI assistant ("내일 7시에 강남역에서 보자" answered with "좋아"; "토요일까지 각자 맡은 부분 고쳐 주세요" in the team chat).
  2. the deadline of one assignment, submission, application or payment, when the row is that item's own page or submission screen. A submission window on that page ("26. 10. 12. 11:35 ~ 26. 10. 27. 23:59") gives the deadline: its last day and time.
  Not kept: a date range or period that is not such a deadline ("11.9~11.13" in a weekly plan, "인정 기간 ~12.14"); dates on a page that lists many of them, such as a syllabus, a weekly study plan, a timetable or a course schedule; plans nobody agreed to ("언제 한번 보자") and dates still offered as options ("12.24나 1.1 어때?"); anything like the suggestions in REJECTED.
An empty list is normal. Always answer by calling find_events. Do not write prose.)PROMPT";
    return text;
}

const ToolSpec& tool() {
    static const ToolSpec spec = [] {
        using O = JSONValue::Object;
        using A = JSONValue::Array;
        auto text = [](const char* description) { return JSONValue(O{{"type", "string"}, {"description", description}}); };
        O properties{
            {"row", O{{"type", "integer"}, {"description", "표현이 나온 행 번호"}}},
            {"evidence", text("날짜나 시간을 말하는 기록의 문구 그대로, 80자 이내")},
            {"title", text("무엇인지와 누구와·어느 과목인지 담은 짧은 한국어 제목")},
            {"date", text("yyyy-MM-dd")},
            {"start_time", text("HH:mm, 시간이 나올 때만 (마감 시각도 여기)")},
            {"end_time", text("HH:mm, 끝 시간이 나올 때만")},
            {"whose", O{{"type", "string"},
                        {"enum", A{"mine", "others", "public"}},
                        {"description", "mine: 사용자 본인 일정(약속, 제출, 속한 수업·팀·모임의 마감과 회의), "
                                        "others: 다른 사람의 일정, public: 둘러본 공지·게시글·광고"}}},
            {"keep", O{{"type", "boolean"}, {"description", "mine 이고 지나지 않았고 KNOWN 에 없을 때만 true"}}},
        };
        O items{{"type", "object"},
                {"properties", std::move(properties)},
                {"required", A{"row", "evidence", "title", "date", "whose", "keep"}}};
        O mentions{{"type", "array"},
                   {"description", "기록에서 앞으로의 날짜·시간을 가리키는 표현 전부. 없으면 빈 배열"},
                   {"items", std::move(items)}};
        O parameters{{"type", "object"}, {"properties", O{{"mentions", std::move(mentions)}}},
                     {"required", A{"mentions"}}};
        return ToolSpec{"find_events",
                        "Every mention of a coming day or time in the rows, with whose it is and whether to suggest it.",
                        JSONValue(std::move(parameters))};
    }();
    return spec;
}

std::vector<std::int64_t> run(TLDatabase& db, LLMClient& llm, const std::vector<ActivityRow>& rows,
                              const OntologyPrompt::CardsByRow& cards, const std::vector<Known>& calendar, double now,
                              std::string_view timeZone, std::stop_token stop) {
    std::vector<ActivityRow> kept;
    for (const auto& row : rows)
        if (!calendarApps().contains(row.appBundle)) kept.push_back(row);
    if (kept.empty()) return {};

    const double today = ZonedCalendar::startOfDay(now, timeZone);
    EventSuggestionStore store(db);
    std::vector<Known> known = calendar;
    for (const auto& s : store.upcoming(today, kKnownSuggestions)) known.push_back({s.title, s.start, s.allDay});
    std::stable_sort(known.begin(), known.end(), [](const Known& a, const Known& b) { return a.start < b.start; });
    const auto rejected = store.dismissed(kRejectedShown);

    const auto lines = OntologyPrompt::rowLines(kept, cards, timeZone, true);
    const std::vector<Known> shown(known.begin(), known.begin() + static_cast<std::ptrdiff_t>(
                                                                     std::min(known.size(), kKnownShown)));
    const LLMResult result = llm.callFunction(system(), prompt(lines, shown, rejected, now, timeZone), tool(), stop);

    std::vector<Found> mentions;
    for (auto& f : decode(result.arguments))
        if (f.wanted()) mentions.push_back(std::move(f));

    std::map<std::int64_t, const ActivityRow*> byRow;
    for (const auto& row : kept) byRow.emplace(row.row, &row);
    std::map<std::int64_t, int> perRow;
    for (const auto& f : mentions) ++perRow[f.row];
    auto crowded = [&](std::int64_t row) {
        if (perRow[row] < kCrowdedRow) return false;
        auto it = byRow.find(row);
        return it == byRow.end() || !it->second->isChat;
    };

    struct Accepted {
        const Found* found;
        std::string title;
        Times times;
    };
    std::vector<Accepted> accepted;
    for (const auto& f : mentions) {
        if (crowded(f.row)) continue;
        std::string title = Text::trimmed(f.title);
        if (title.empty()) continue;
        const auto t = times(f, timeZone);
        if (!t) continue;
        if (t->allDay ? t->start < today : now > t->end.value_or(t->start)) continue;
        if (t->start > today + kHorizon) continue;
        const Known candidate{title, t->start, t->allDay};
        if (std::any_of(known.begin(), known.end(), [&](const Known& k) { return isSame(candidate, k, timeZone); }))
            continue;
        known.push_back(candidate);
        accepted.push_back({&f, std::move(title), *t});
    }
    if (accepted.empty()) return {};

    return db.write([&](Connection& c) {
        std::vector<std::int64_t> ids;
        for (const auto& a : accepted) {
            auto it = byRow.find(a.found->row);
            const ActivityRow* row = it == byRow.end() ? nullptr : it->second;
            std::optional<std::int64_t> evidenceId;
            if (row && !row->observationIds.empty()) evidenceId = row->observationIds.front();
            if (auto id = EventSuggestionStore::insert(c, a.title, a.times.start, a.times.end, a.times.allDay,
                                                       evidenceId, evidence(*a.found, row), now, timeZone))
                ids.push_back(*id);
        }
        return ids;
    });
}

bool isSame(const Known& a, const Known& b, std::string_view timeZone) {
    if (!ZonedCalendar::sameDay(a.start, b.start, timeZone)) return false;
    const auto ka = key(a.title), kb = key(b.title);
    if (ka.isEmpty() || kb.isEmpty()) return false;
    if (numbers(ka) != numbers(kb)) return false;
    if (ka == kb) return true;
    const int32_t la = ka.countChar32(), lb = kb.countChar32();
    const auto& shorter = lb < la ? kb : ka;
    const auto& longer = lb < la ? ka : kb;
    if (shorter.countChar32() <= 1 || longer.indexOf(shorter) < 0) return false;
    return a.allDay || b.allDay || std::fabs(a.start - b.start) <= kSameEventTolerance;
}

std::string prompt(const std::vector<std::string>& rowLines, const std::vector<Known>& known,
                   const std::vector<EventSuggestion>& rejected, double now, std::string_view timeZone) {
    const double weekStart = ZonedCalendar::weekStart(now, timeZone).value_or(now);
    std::vector<std::string> lines;
    lines.push_back("NOW: " + DateText::format(now, "yyyy-MM-dd EEE HH:mm", timeZone) + " (" + std::string(timeZone) +
                    ")");
    lines.push_back("THIS_WEEK: " + weekLine(weekStart, 0, now, timeZone));
    lines.push_back("NEXT_WEEK: " + weekLine(weekStart, 7, now, timeZone));
    lines.push_back("KNOWN (already in the calendar or already suggested):");
    for (const auto& k : known)
        lines.push_back("- " + whenText(k.start, k.allDay, timeZone) + " " + OntologyPrompt::clip(k.title, kTitleClip));
    if (known.empty()) lines.push_back("- (none)");
    lines.push_back("REJECTED (suggestions the user dismissed; do not keep events like these):");
    for (const auto& r : rejected) {
        std::string line =
            "- " + whenText(r.start, r.allDay, timeZone) + " " + OntologyPrompt::clip(r.title, kTitleClip);
        if (!r.evidence.empty()) line += " ← " + OntologyPrompt::clip(r.evidence, kRejectedEvidenceClip);
        lines.push_back(std::move(line));
    }
    if (rejected.empty()) lines.push_back("- (none)");
    lines.push_back("ROWS (row | time | dwell | app | type | title | uri) — find the user's upcoming events:");
    lines.insert(lines.end(), rowLines.begin(), rowLines.end());
    return Text::joined(lines, "\n");
}

std::vector<Found> decode(std::string_view arguments) {
    auto parsed = LenientJSON::parse(arguments);
    if (!parsed) return {};
    const json value = LenientJSON::unwrapStrings(*parsed);
    if (!value.is_object()) return {};
    auto it = value.find("mentions");
    if (it == value.end()) it = value.find("events");
    if (it == value.end() || !it->is_array()) return {};
    std::vector<Found> out;
    for (const auto& item : *it) {
        // One element that is not an object makes the whole answer unreadable.
        if (!item.is_object()) return {};
        out.push_back(found(item));
    }
    return out;
}

std::optional<Times> times(const Found& found, std::string_view timeZone) {
    const auto day = ZonedCalendar::parseDay(Text::trimmed(found.date), timeZone);
    if (!day) return std::nullopt;
    const auto startClock = clock(found.startTime);
    if (!startClock) return Times{*day, std::nullopt, true};
    const auto start = ZonedCalendar::atTime(*day, startClock->hour, startClock->minute, timeZone);
    if (!start) return Times{*day, std::nullopt, true};
    std::optional<double> end;
    if (const auto endClock = clock(found.endTime)) {
        // An end before the start does not roll over to the next day.
        end = ZonedCalendar::atTime(*day, endClock->hour, endClock->minute, timeZone);
        if (end && *end <= *start) end.reset();
    }
    return Times{*start, end, false};
}

std::optional<Clock> clock(const std::optional<std::string>& text) {
    const std::string trimmed = Text::trimmed(text.value_or(""));
    std::vector<std::string_view> pieces;
    std::string_view rest = trimmed;
    for (;;) {
        const auto colon = rest.find(':');
        pieces.push_back(rest.substr(0, colon));
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    if (pieces.size() != 2 && pieces.size() != 3) return std::nullopt;
    if (pieces[0].empty() || pieces[0].size() > 2 || pieces[1].size() != 2) return std::nullopt;
    // A signed hour or minute never names a time of day that can be set.
    const auto hour = smallNumber(pieces[0]), minute = smallNumber(pieces[1]);
    if (!hour || !minute || *minute > 59) return std::nullopt;
    if (*hour == 24 && *minute == 0) return Clock{23, 59};
    if (*hour > 23) return std::nullopt;
    return Clock{*hour, *minute};
}

std::string evidence(const Found& found, const ActivityRow* row) {
    std::string text = OntologyPrompt::clip(Text::trimmed(found.evidence), kEvidenceClip);
    if (!row) return text;
    if (text.empty()) {
        if (row->title && !row->title->empty())
            text = OntologyPrompt::clip(Text::trimmed(*row->title), kEvidenceClip);
        else if (row->uri && !row->uri->empty())
            text = OntologyPrompt::clip(*row->uri, kEvidenceClip);
    }
    if (text.empty()) return row->app;
    return row->app + " · " + text;
}

}  // namespace tessaloom::EventFinder
