#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tessaloom {

class TLDatabase;
class Connection;
class PeriodCalendar;

using SQLArgument = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// A condition to splice into a WHERE clause and the values its "?" take.
struct SQLCondition {
    std::string sql;
    std::vector<SQLArgument> arguments;
};

// What the focus picker offers.
struct ChatFocusChoices {
    struct ThemeItem {
        ChatFocus focus;
        int taskCount = 0;
        bool operator==(const ThemeItem&) const = default;
    };
    struct TaskItem {
        ChatFocus focus;
        std::optional<std::string> theme;
        std::optional<std::string> themeKey;
        std::optional<std::string> field;
        bool operator==(const TaskItem&) const = default;
    };
    std::vector<ThemeItem> themes;
    std::vector<TaskItem> tasks;
    bool operator==(const ChatFocusChoices&) const = default;
};

// The reader of the user's records on behalf of one conversation. What it
// may see follows the conversation's project, focus and activity switch, and
// is worked out afresh inside every operation's one read transaction.
class ContextSearch {
public:
    struct Access {
        std::optional<std::set<std::int64_t>> nodes;  // none: every node
        std::optional<std::set<std::int64_t>> tasks;  // none: no restriction at all
        bool strict = false;                          // records without a task are hidden
        bool operator==(const Access&) const = default;
    };

    ContextSearch(TLDatabase& db, std::optional<std::string> projectID, std::vector<ChatFocus> focus,
                  bool includeActivity);

    const std::optional<std::string>& projectID() const { return projectID_; }
    const std::vector<ChatFocus>& focus() const { return focus_; }
    bool includeActivity() const { return includeActivity_; }

    std::vector<ChatSource> search(const std::string& query, double from, double to) const;
    std::vector<ChatSource> read(const std::string& id, std::int64_t start) const;
    // Frozen days from the stored ledger, every other day (today, days not
    // yet consolidated) computed from the raw records. Throws ChatToolError
    // for a window of more than 400 days.
    std::vector<ChatSource> summarize(double from, double to, const std::optional<std::string>& task,
                                      const PeriodCalendar& calendar) const;

    std::vector<std::string> projectSourceIDs() const;
    // The first day whose raw screen text is still kept; none when nothing was pruned.
    std::optional<std::string> rawRecordsSince() const;

    ChatFocusChoices focusChoices() const;
    std::optional<std::string> focusOutline() const;
    static bool exists(const ChatFocus& focus, TLDatabase& db);
    static std::set<std::int64_t> focusTasks(const ChatFocus& focus, Connection& c);
    static std::string approximate(double seconds);

    Access access(Connection& c, bool focused) const;
    SQLCondition conversationFilter(Connection& c) const;
    SQLCondition focusFilter() const;

    static std::set<std::int64_t> nodeIDs(const std::set<std::int64_t>& tasks, Connection& c);
    static std::string restriction(std::string_view column, const std::optional<std::set<std::int64_t>>& ids);
    static std::string taskRestriction(std::string_view column, const Access& access);
    static std::string cardRestriction(const Access& access);
    // The full-text condition for the query over `index`, or a substring
    // test over `fallback` when a word is too short for trigrams.
    static std::pair<std::string, std::string> match(std::string_view query, std::string_view index,
                                                     std::string_view row, std::string_view fallback);

private:
    Access projectAccess(Connection& c) const;
    std::vector<ChatSource> readConversation(Connection& c, const std::string& id, std::int64_t start) const;
    std::vector<ChatSource> readMessage(Connection& c, const std::string& id, std::int64_t start) const;
    std::vector<ChatSource> readActivity(Connection& c, const std::string& kind, std::int64_t n,
                                         std::int64_t start) const;

    TLDatabase* db_;
    std::optional<std::string> projectID_;
    std::vector<ChatFocus> focus_;
    bool includeActivity_;
};

}  // namespace tessaloom
