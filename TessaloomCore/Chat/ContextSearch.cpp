#include "TessaloomCore/Chat/ContextSearch.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Memory/LedgerBuilder.hpp"
#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Models/NodeKindNames.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/BigramTokenizer.hpp"
#include "TessaloomCore/Storage/Migrations.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <array>
#include <map>

namespace tessaloom {
namespace {

constexpr std::size_t kQueryCharacters = 200;
constexpr std::size_t kPageCharacters = 18000;
constexpr std::size_t kMaxMessageWords = 24;
constexpr std::size_t kMaxSummaryDays = 400;

void bindArguments(Statement& q, const std::vector<SQLArgument>& arguments) {
    int i = 0;
    for (const auto& a : arguments) {
        ++i;
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::nullptr_t>) q.bind(i, std::nullopt);
                else q.bind(i, v);
            },
            a);
    }
}

Statement prepared(Connection& c, const std::string& sql, const std::vector<SQLArgument>& arguments) {
    auto q = c.prepare(sql);
    bindArguments(q, arguments);
    return q;
}

std::string idList(const std::set<std::int64_t>& ids) {
    std::string out;
    for (auto id : ids) {
        if (!out.empty()) out += ',';
        out += std::to_string(id);
    }
    return out;
}

std::set<std::int64_t> idSet(Connection& c, const std::string& sql, const std::vector<SQLArgument>& arguments = {}) {
    auto q = prepared(c, sql, arguments);
    std::set<std::int64_t> out;
    while (q.step()) out.insert(q.int64(0));
    return out;
}

std::set<std::int64_t> intersection(const std::set<std::int64_t>& a, const std::set<std::int64_t>& b) {
    std::set<std::int64_t> out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

std::set<std::int64_t> difference(const std::set<std::int64_t>& a, const std::set<std::int64_t>& b) {
    std::set<std::int64_t> out;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

std::vector<std::string> whitespaceWords(std::string_view text) {
    return Text::words(text, [](char32_t c) { return !u_isUWhiteSpace(static_cast<UChar32>(c)); });
}

// Words of letters and digits: anything else separates them.
std::vector<std::string> letterWords(std::string_view text) {
    return Text::words(text, [](char32_t c) {
        const auto ch = static_cast<UChar32>(c);
        return u_hasBinaryProperty(ch, UCHAR_ALPHABETIC) || u_isdigit(ch);
    });
}

std::string quotedPhrase(std::string_view word) {
    std::string out = "\"";
    for (char ch : word) {
        if (ch == '"') out += "\"\"";
        else out += ch;
    }
    return out + "\"";
}

// A query of the trigram indexes that every text containing `text` matches:
// trigrams of the text that cover it, each on its own, so that it also
// serves an index that keeps no positions. A trigram with a blank is never
// asked for, since the text may hold a control character there (compared as
// a blank): the runs between blanks are covered. None when no run is as long
// as a trigram. It finds candidates only; the caller checks each.
std::optional<std::string> coveringTrigrams(std::string_view text) {
    std::vector<std::size_t> starts;  // byte offset of each code point
    for (std::size_t i = 0; i < text.size();) {
        starts.push_back(i);
        UChar32 ch = 0;
        U8_NEXT(text.data(), i, text.size(), ch);
    }
    starts.push_back(text.size());
    const std::size_t characters = starts.size() - 1;
    const auto blank = [&](std::size_t i) {
        return starts[i + 1] - starts[i] == 1 && BigramTokenizer::fold(text[starts[i]]) == ' ';
    };
    const auto trigram = [&](std::size_t at) { return quotedPhrase(text.substr(starts[at], starts[at + 3] - starts[at])); };
    std::string out;
    const auto add = [&](std::size_t at) { out += (out.empty() ? "" : " AND ") + trigram(at); };
    for (std::size_t from = 0; from < characters;) {
        std::size_t to = from;
        while (to < characters && !blank(to)) ++to;
        if (to - from >= 3) {
            const std::size_t last = to - 3;
            for (std::size_t at = from; at < last; at += 3) add(at);
            add(last);
        }
        from = to + 1;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

// Whether every word can be looked up by trigrams (more than two characters).
bool trigramWords(const std::vector<std::string>& words) {
    return !words.empty() &&
           std::all_of(words.begin(), words.end(), [](const auto& w) { return Text::graphemeCount(w) >= 3; });
}

// Beyond this many candidates a search reads the window newest first and
// stops at its limit instead of fetching and sorting every candidate.
constexpr std::size_t kMaxCandidates = 5000;

// Appends the first column of each row of `sql` to `out`, the items of a
// JSON array of ids; false once the rows of every call on `total` pass
// kMaxCandidates.
bool collectCandidates(Connection& c, const std::string& sql, const std::vector<SQLArgument>& arguments,
                       std::size_t& total, std::string& out) {
    auto q = prepared(c, sql + " LIMIT " + std::to_string(kMaxCandidates + 1), arguments);
    while (q.step()) {
        if (++total > kMaxCandidates) return false;
        if (!out.empty()) out += ',';
        out += std::to_string(q.int64(0));
    }
    return true;
}

// The observations that may match the screen-text condition of a query of
// long words (`textQuery`, for the text index) or hold the whole query in
// their place, as two JSON arrays of ids: those of the text match it, those
// of the place still need the substring test. None when the query is not
// one the indexes can serve, or when the candidates are so many that matches
// are dense and reading the window newest first ends sooner.
std::optional<std::pair<std::string, std::string>> observationCandidates(Connection& c, const std::string& query,
                                                                         const std::string& textQuery) {
    const auto places = coveringTrigrams(query);
    if (!places || !trigramWords(whitespaceWords(query))) return std::nullopt;
    std::size_t total = 0;
    const auto ids = [&](const std::string& sql, const std::string& match) -> std::optional<std::string> {
        std::string out;
        if (!collectCandidates(c, sql, {match}, total, out)) return std::nullopt;
        return "[" + out + "]";
    };
    auto text = ids("SELECT id FROM observations WHERE text_id IN (SELECT rowid FROM text_snapshots_chat_fts WHERE "
                    "text_snapshots_chat_fts MATCH ?)",
                    textQuery);
    if (!text) return std::nullopt;
    auto place = ids("SELECT rowid FROM observation_places_fts WHERE observation_places_fts MATCH ?", *places);
    if (!place) return std::nullopt;
    return std::pair{std::move(*text), std::move(*place)};
}

// The rows of a bigram index that hold every pair of `pairs`, added to
// `out` as by collectCandidates. Only the index is read, so that a pair
// common over the year costs no more than kMaxCandidates index entries
// before the caller turns to reading the window, where such a pair's
// matches are dense.
bool bigramRows(Connection& c, std::string_view index, const std::string& pairs, std::size_t& total, std::string& out) {
    return collectCandidates(c, fmt::format("SELECT rowid FROM {0} WHERE {0} MATCH ?", index), {pairs}, total, out);
}

// The screen texts and the observations (by their place) that may hold the
// whole of a short query, as two JSON arrays of ids; none when an index is
// still being filled (`pending`), or cannot look the query up (empty, or not
// whole UTF-8), or the rows are many.
std::optional<std::pair<std::string, std::string>> shortObservationCandidates(Connection& c,
                                                                              const std::set<std::string>& pending,
                                                                              std::string_view query) {
    if (pending.contains("text_snapshots_bigrams") || pending.contains("observations_place_bigrams")) return std::nullopt;
    const auto pairs = BigramTokenizer::coveringQuery(query);
    if (!pairs) return std::nullopt;
    std::size_t total = 0;
    std::string texts, places;
    if (!bigramRows(c, "text_snapshots_bigrams", *pairs, total, texts) ||
        !bigramRows(c, "observations_place_bigrams", *pairs, total, places))
        return std::nullopt;
    return std::pair{"[" + texts + "]", "[" + places + "]"};
}

// The rows of one table that may hold the whole of a short query, as a JSON
// array of the ids its bigram index `index` names, as
// shortObservationCandidates finds observations.
std::optional<std::string> shortCandidates(Connection& c, const std::set<std::string>& pending, std::string_view index,
                                           std::string_view query) {
    if (pending.contains(std::string(index))) return std::nullopt;
    const auto pairs = BigramTokenizer::coveringQuery(query);
    if (!pairs) return std::nullopt;
    std::size_t total = 0;
    std::string out;
    if (!bigramRows(c, index, *pairs, total, out)) return std::nullopt;
    return "[" + out + "]";
}

// The substring test of the database's `instr(search_fold(text),
// search_fold(needle)) > 0` (BigramTokenizer::fold), without copying the
// text: a match starts on a character, and the empty needle is in every
// text. The rows a short query reads are too many to fold and concatenate
// each in SQL.
class CaselessNeedle {
public:
    explicit CaselessNeedle(std::string_view needle) : needle_(BigramTokenizer::folded(needle)) {
        skip_.fill(needle_.size());
        for (std::size_t i = 0; i + 1 < needle_.size(); ++i) skip_[static_cast<unsigned char>(needle_[i])] = needle_.size() - 1 - i;
        // Every byte takes the skip of the byte it folds to.
        for (std::size_t b = 0; b < skip_.size(); ++b)
            skip_[b] = skip_[static_cast<unsigned char>(BigramTokenizer::fold(static_cast<char>(b)))];
    }

    // Horspool's search, the fold applied to both sides.
    bool in(std::string_view text) const {
        const auto n = needle_.size();
        if (n == 0) return true;
        for (std::size_t at = 0; at + n <= text.size();) {
            std::size_t i = n;
            while (i > 0 && BigramTokenizer::fold(text[at + i - 1]) == needle_[i - 1])
                --i;
            if (i == 0 && (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) return true;
            at += skip_[static_cast<unsigned char>(text[at + n - 1])];
        }
        return false;
    }

private:
    std::string needle_;
    std::array<std::size_t, 256> skip_{};
};

// The complete messages that may hold one of a short query's words in
// their text, and those of the window whose conversation's title holds a
// word or the whole query, as a JSON array of their rows in the message
// bigram index. None when the index cannot look a word up or the rows are
// many.
std::optional<std::string> shortMessageCandidates(Connection& c, const std::set<std::string>& pending,
                                                  const std::vector<std::string>& words, std::string_view query,
                                                  double from, double to) {
    if (pending.contains("app_messages_bigrams")) return std::nullopt;
    std::string pairs;
    for (const auto& word : words) {
        const auto covering = BigramTokenizer::coveringQuery(word);
        if (!covering) return std::nullopt;
        pairs += (pairs.empty() ? "(" : " OR (") + *covering + ")";
    }
    std::size_t total = 0;
    std::string out;
    if (!bigramRows(c, "app_messages_bigrams", pairs, total, out)) return std::nullopt;
    // The titles that may hold a word or the whole query, each tested here;
    // every title while their index is being filled.
    const std::vector<CaselessNeedle> needles(words.begin(), words.end());
    const CaselessNeedle whole(query);
    std::vector<std::string> titled;
    {
        const auto wholePairs = BigramTokenizer::coveringQuery(query);
        const bool byIndex = wholePairs && !pending.contains("app_conversation_titles_bigrams");
        auto q = byIndex ? c.prepare("SELECT r.conversation_id, json_extract(c.payload, '$.title') FROM "
                                     "app_conversations_bigram_rows r JOIN app_conversations c ON c.id = r.conversation_id "
                                     "WHERE r.id IN (SELECT rowid FROM app_conversation_titles_bigrams WHERE "
                                     "app_conversation_titles_bigrams MATCH ?)")
                         : c.prepare("SELECT conversation_id, title FROM app_conversation_titles_fts WHERE title IS NOT NULL");
        if (byIndex) q.bind(1, pairs + " OR (" + *wholePairs + ")");
        while (q.step()) {
            if (q.isNull(1)) continue;
            const auto title = q.textView(1);
            if (whole.in(title) || std::any_of(needles.begin(), needles.end(), [&](const auto& n) { return n.in(title); }))
                titled.push_back(q.text(0));
        }
    }
    auto rows = c.prepare("SELECT r.id FROM app_messages m JOIN app_messages_bigram_rows r ON r.message_id = m.id "
                          "WHERE m.conversation_id = ? AND m.created_at >= ? AND m.created_at <= ?");
    for (const auto& conversation : titled) {
        rows.reset();
        rows.bindAll(conversation, from, to);
        while (rows.step()) {
            if (++total > kMaxCandidates) return std::nullopt;
            if (!out.empty()) out += ',';
            out += std::to_string(rows.int64(0));
        }
    }
    return "[" + out + "]";
}

// The window of a long text around the first of the words that occurs in
// it, so that the model sees why the record matched.
std::string windowAround(std::string_view text, const std::vector<std::string>& words, std::size_t before,
                         std::size_t length) {
    std::size_t p = 0;
    for (const auto& word : words) {
        if (auto at = Text::findCaseless(text, word)) {
            p = *at;
            break;
        }
    }
    return Text::slice(text, p > before ? p - before : 0, length);
}

std::optional<std::int64_t> decimal(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t n = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return n;
}

std::optional<std::string> textPrunedUntil(Connection& c) {
    auto q = c.prepare("SELECT value FROM consolidation_state WHERE key = 'text_pruned_until'");
    if (!q.step()) return std::nullopt;
    return q.optText(0);
}

// "1분 5초", "2시간 3분": the length of a recording as its screens write it.
std::string recordingDuration(double seconds) {
    const auto total = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::llround(seconds)));
    if (total < 60) return fmt::format("{}초", total);
    if (total < 3600) {
        auto out = fmt::format("{}분", total / 60);
        if (total % 60) out += fmt::format(" {}초", total % 60);
        return out;
    }
    auto out = fmt::format("{}시간", total / 3600);
    if ((total % 3600) / 60) out += fmt::format(" {}분", (total % 3600) / 60);
    return out;
}

std::string recordingHeader(const Statement& row) {
    auto header = DateText::shortDateTime(row.real("started_at")) + " 녹음 (" +
                  recordingDuration(row.real("duration")) +
                  ") · 이 컴퓨터의 음성 인식으로 받아쓴 글 (잘못 들은 단어가 있을 수 있음)";
    if (auto summary = row.optText("summary"); summary && !summary->empty()) header += "\n요약: " + *summary;
    return header;
}

}  // namespace

ContextSearch::ContextSearch(TLDatabase& db, std::optional<std::string> projectID, std::vector<ChatFocus> focus,
                             bool includeActivity)
    : db_(&db), projectID_(std::move(projectID)), focus_(std::move(focus)), includeActivity_(includeActivity) {}

// Access rules

std::set<std::int64_t> ContextSearch::nodeIDs(const std::set<std::int64_t>& tasks, Connection& c) {
    if (tasks.empty()) return {};
    const auto list = idList(tasks);
    return idSet(c, fmt::format(R"SQL(WITH members(id) AS (
  SELECT id FROM nodes WHERE id IN ({0})
  UNION SELECT src FROM edges WHERE dst IN ({0}) AND type = 'PART_OF'
)
SELECT id FROM nodes WHERE id IN (SELECT id FROM members)
  OR (label NOT IN ('Task', 'Session') AND id IN (
    SELECT dst FROM edges WHERE src IN (SELECT id FROM members)
    UNION SELECT src FROM edges WHERE dst IN (SELECT id FROM members)
  )))SQL",
                                list));
}

std::string ContextSearch::restriction(std::string_view column, const std::optional<std::set<std::int64_t>>& ids) {
    if (!ids) return {};
    if (ids->empty()) return " AND 0";
    return fmt::format(" AND {} IN ({})", column, idList(*ids));
}

std::string ContextSearch::taskRestriction(std::string_view column, const Access& access) {
    if (!access.tasks) return {};
    if (access.strict) return restriction(column, access.tasks);
    std::string out = fmt::format(" AND ({} IS NULL", column);
    if (!access.tasks->empty()) out += fmt::format(" OR {} IN ({})", column, idList(*access.tasks));
    return out + ")";
}

std::string ContextSearch::cardRestriction(const Access& access) {
    if (!access.tasks) return {};
    const auto c = taskRestriction("task_id", access).substr(5);
    const auto n = access.strict ? "(task_id IS NULL OR NOT (" + c + "))" : "NOT (" + c + ")";
    return " AND EXISTS (SELECT 1 FROM observations WHERE card_id = screen_cards.id AND " + c +
           ") AND NOT EXISTS (SELECT 1 FROM observations WHERE card_id = screen_cards.id AND " + n + ")";
}

ContextSearch::Access ContextSearch::projectAccess(Connection& c) const {
    const auto projects = ProjectStore::projects(c);
    const auto tasksOf = [&](const std::string& projectID) {
        return idSet(c, "SELECT task_id FROM project_tasks WHERE project_id = ?", {projectID});
    };
    if (projectID_) {
        const auto own = std::find_if(projects.begin(), projects.end(), [&](const auto& p) { return p.id == *projectID_; });
        if (own != projects.end() && own->memoryMode == ProjectMemoryMode::projectOnly) {
            auto tasks = tasksOf(own->id);
            auto nodes = nodeIDs(tasks, c);
            return {std::move(nodes), std::move(tasks), true};
        }
    }
    std::set<std::int64_t> hiddenTasks, hiddenNodes;
    bool anyPrivate = false;
    for (const auto& project : projects) {
        if (project.memoryMode != ProjectMemoryMode::projectOnly) continue;
        anyPrivate = true;
        const auto tasks = tasksOf(project.id);
        hiddenTasks.insert(tasks.begin(), tasks.end());
        const auto nodes = nodeIDs(tasks, c);
        hiddenNodes.insert(nodes.begin(), nodes.end());
    }
    if (!anyPrivate) return {};
    const auto visibleTasks = difference(idSet(c, "SELECT id FROM nodes WHERE label = 'Task'"), hiddenTasks);
    auto members = visibleTasks;
    const auto sessions = idSet(c, "SELECT src FROM edges WHERE type = 'PART_OF'" + restriction("dst", visibleTasks));
    members.insert(sessions.begin(), sessions.end());
    const auto linked = idSet(c, "SELECT id FROM nodes WHERE label NOT IN ('Task', 'Session') AND (id IN (SELECT dst "
                                 "FROM edges WHERE 1" +
                                     restriction("src", members) + ") OR id IN (SELECT src FROM edges WHERE 1" +
                                     restriction("dst", members) + "))");
    auto visibleNodes = members;
    visibleNodes.insert(linked.begin(), linked.end());
    auto nodes = difference(idSet(c, "SELECT id FROM nodes"), difference(hiddenNodes, visibleNodes));
    return {std::move(nodes), visibleTasks, false};
}

ContextSearch::Access ContextSearch::access(Connection& c, bool focused) const {
    auto a = projectAccess(c);
    if (!focused || focus_.empty()) return a;
    std::set<std::int64_t> tasks;
    for (const auto& f : focus_) {
        const auto t = focusTasks(f, c);
        tasks.insert(t.begin(), t.end());
    }
    if (a.tasks) tasks = intersection(tasks, *a.tasks);
    auto nodes = nodeIDs(tasks, c);
    if (a.nodes) nodes = intersection(nodes, *a.nodes);
    return {std::move(nodes), std::move(tasks), true};
}

SQLCondition ContextSearch::conversationFilter(Connection& c) const {
    if (projectID_) {
        const auto projects = ProjectStore::projects(c);
        const auto own = std::find_if(projects.begin(), projects.end(), [&](const auto& p) { return p.id == *projectID_; });
        if (own != projects.end() && own->memoryMode == ProjectMemoryMode::projectOnly)
            return {"c.project_id = ?", {*projectID_}};
    }
    return {"(c.project_id IS NULL OR c.project_id NOT IN (SELECT id FROM app_projects WHERE "
            "json_extract(payload, '$.memoryMode') = 'projectOnly'))",
            {}};
}

SQLCondition ContextSearch::focusFilter() const {
    if (focus_.empty()) return {"1", {}};
    SQLCondition out{"EXISTS (SELECT 1 FROM json_each(c.payload, '$.scope.focuses') f WHERE ", {}};
    for (std::size_t i = 0; i < focus_.size(); ++i) {
        if (i) out.sql += " OR ";
        out.sql += "(json_extract(f.value, '$.kind') = ? AND json_extract(f.value, '$.key') = ?)";
        out.arguments.emplace_back(std::string(toString(focus_[i].kind)));
        out.arguments.emplace_back(focus_[i].key);
    }
    out.sql += ")";
    return out;
}

std::vector<std::string> ContextSearch::projectSourceIDs() const {
    return db_->read([&](Connection& c) {
        const auto filter = conversationFilter(c);
        auto q = prepared(c, "SELECT DISTINCT c.item_id FROM library_project_sources c WHERE " + filter.sql,
                          filter.arguments);
        std::vector<std::string> out;
        while (q.step()) out.push_back(q.text(0));
        return out;
    });
}

std::optional<std::string> ContextSearch::rawRecordsSince() const {
    return db_->read([&](Connection& c) -> std::optional<std::string> {
        const auto pruned = textPrunedUntil(c);
        if (!pruned) return std::nullopt;
        return PeriodCalendar::current().addDays(*pruned, 1);
    });
}

// Search

std::pair<std::string, std::string> ContextSearch::match(std::string_view query, std::string_view index,
                                                         std::string_view row, std::string_view fallback) {
    const auto words = whitespaceWords(query);
    if (trigramWords(words)) {
        std::string argument;
        for (const auto& word : words) {
            if (!argument.empty()) argument += " OR ";
            argument += quotedPhrase(word);
        }
        return {fmt::format("{0} IN (SELECT rowid FROM {1} WHERE {1} MATCH ?)", row, index), argument};
    }
    return {fmt::format("instr(search_fold({}), search_fold(?)) > 0", fallback), std::string(query)};
}

std::vector<ChatSource> ContextSearch::search(const std::string& query, double from, double to) const {
    return db_->read([&](Connection& c) {
        const auto a = access(c, true);
        const std::string gate = includeActivity_ ? "" : " AND 0";
        // A NUL or another control character would cut or break the quoted
        // full-text phrase; none stands for anything searched for.
        std::string cleaned = query;
        std::replace_if(cleaned.begin(), cleaned.end(), [](char ch) {
            const auto byte = static_cast<unsigned char>(ch);
            return byte < 0x20 || byte == 0x7F;
        }, ' ');
        const auto q = Text::prefix(Text::trimmed(cleaned), kQueryCharacters);
        // Every word of three characters or more: the trigram indexes serve
        // the query; otherwise (a short word, or none) the short-word path runs.
        const bool longWords = trigramWords(whitespaceWords(q));
        std::set<std::string> pending;
        for (auto& index : Migrations::pendingShortWordIndexes(c)) pending.insert(std::move(index));
        // Short words: the rows of a table that its bigram index names, when
        // they are few, lead; the substring test then runs on those rows
        // alone, not on every row of the window. The leading form keeps the
        // time columns' indexes out ("+") and takes the ids first.
        const auto shortLead = [&](std::string_view index, std::string_view id, std::vector<SQLArgument>& arguments) {
            if (longWords || !includeActivity_) return std::string();
            auto candidates = shortCandidates(c, pending, index, q);
            if (!candidates) return std::string();
            arguments.insert(arguments.begin(), std::move(*candidates));
            return fmt::format("{} IN (SELECT value FROM json_each(?)) AND +", id);
        };
        std::vector<ChatSource> out;

        {
            auto [m, arg] = match(q, "nodes_chat_fts", "id", Migrations::nodeSearchText("nodes"));
            std::vector<SQLArgument> arguments{from, to, arg};
            const auto lead = shortLead("nodes_bigrams", "id", arguments);
            const auto plus = lead.empty() ? "" : "+";
            auto s = prepared(c,
                              "SELECT id, label, title, key, props FROM nodes WHERE label NOT IN ('TaskType', "
                              "'ResourceType') AND " + lead + "updated_at >= ? AND " + plus + "created_at <= ? AND (" +
                                  m + ")" + restriction("id", a.nodes) + gate + " ORDER BY updated_at DESC LIMIT 12",
                              arguments);
            while (s.step())
                out.push_back({"node:" + std::to_string(s.int64(0)), NodeLabel::kindName(s.text(1)) + " · " + s.text(2), s.text(3),
                               Text::prefix(s.text(4), 1200)});
        }
        {
            auto [m, arg] = match(q, "screen_cards_fts", "id", Migrations::cardSearchText("screen_cards"));
            // (The end of a card cannot bound the index on its start: short
            // words never read every card of the year.)
            std::vector<SQLArgument> arguments{from, to, arg};
            const auto lead = shortLead("screen_cards_bigrams", "id", arguments);
            const auto plus = lead.empty() ? "" : "+";
            auto s = prepared(c,
                              "SELECT * FROM screen_cards WHERE " + lead + "ts_end >= ? AND " + plus + "ts_start <= ? AND (" +
                                  m + ")" + cardRestriction(a) + gate + " ORDER BY ts_start DESC LIMIT 10",
                              arguments);
            while (s.step())
                out.push_back({"card:" + std::to_string(s.int64("id")), "화면 요약 · " + s.text("activity"),
                               s.optText("uri").value_or(""),
                               DateText::shortDateTime(s.real("ts_start")) + " (AI 요약)\n" +
                                   Text::prefix(s.text("content"), 1600)});
        }
        {
            auto [m, arg] = match(q, "digests_fts", "d.id", Migrations::digestSearchText("d"));
            std::vector<SQLArgument> arguments{from, to, arg};
            const auto lead = shortLead("digests_bigrams", "d.id", arguments);
            const auto plus = lead.empty() ? "" : "+";
            auto s = prepared(c,
                              "SELECT d.id, d.title, d.body FROM digests d JOIN nodes t ON t.label = 'Task' AND "
                              "t.key = d.task_key\nWHERE " + lead + "d.period_end > ? AND " + plus + "d.period_start <= ? AND (" +
                                  m + ")" + taskRestriction("t.id", a) + gate +
                                  "\nORDER BY d.period_start DESC, d.level DESC LIMIT 8",
                              arguments);
            while (s.step())
                out.push_back({"digest:" + std::to_string(s.int64(0)), s.text(1), "",
                               "AI 요약 (수치는 사용 시간 기록)\n" + Text::prefix(s.text(2), 1600)});
        }
        {
            auto [m, arg] = match(q, "text_snapshots_chat_fts", "o.text_id", "COALESCE(t.text, '')");
            const auto place = "instr(search_fold(" + Migrations::observationPlaceText("o") + "), search_fold(?)) > 0";
            const auto restricted = taskRestriction("o.task_id", a) + gate;
            const std::string columns = "SELECT o.id, o.ts, o.app_name, o.window_title, o.url, o.doc_path, t.text\nFROM "
                                        "observations o LEFT JOIN text_snapshots t ON t.id = o.text_id\nWHERE ";
            const auto add = [&](const Statement& s) {
                const auto location = s.optText(4) ? *s.optText(4) : s.optText(5).value_or("");
                out.push_back({"observation:" + std::to_string(s.int64(0)),
                               s.text(2) + " · " + s.optText(3).value_or("활동"), location,
                               DateText::shortDateTime(s.real(1)) + "\n" +
                                   Text::prefix(s.optText(6).value_or("화면 텍스트 없음"), 1600)});
            };
            const auto candidates = observationCandidates(c, q, arg);
            if (candidates) {
                // The newest ten of the candidates, by index data and the
                // candidates' own rows; texts only for those ten.
                auto s = prepared(c,
                                  columns + "o.id IN (SELECT o.id FROM observations o WHERE o.ts >= ? AND o.ts <= ? AND "
                                            "(o.id IN (SELECT value FROM json_each(?)) OR (o.id IN (SELECT value FROM "
                                            "json_each(?)) AND " +
                                      place + "))" + restricted +
                                      " ORDER BY o.ts DESC, o.id DESC LIMIT 10)\nORDER BY o.ts DESC, o.id DESC",
                                  {from, to, candidates->first, candidates->second, q});
                while (s.step()) add(s);
            } else if (longWords) {
                auto s = prepared(c,
                                  columns + "o.ts >= ? AND o.ts <= ? AND ((" + m + ") OR " + place + ")\n" + restricted +
                                      " ORDER BY o.ts DESC, o.id DESC LIMIT 10",
                                  {from, to, arg, q});
                while (s.step()) add(s);
            } else {
                // Words too short for trigrams: the rows the bigram indexes
                // name, or when those are many the whole window, newest first,
                // each row's text and place tested here as the substring
                // conditions would test them, until ten match.
                const CaselessNeedle needle(q);
                std::string placeText;
                const auto candidates = includeActivity_ ? shortObservationCandidates(c, pending, q) : std::nullopt;
                auto s = candidates ? prepared(c,
                                               columns +
                                                   "o.id IN (SELECT id FROM observations WHERE text_id IN (SELECT value "
                                                   "FROM json_each(?)) UNION SELECT value FROM json_each(?)) AND +o.ts >= "
                                                   "? AND +o.ts <= ?" +
                                                   restricted + " ORDER BY o.ts DESC, o.id DESC",
                                               {candidates->first, candidates->second, from, to})
                                    : prepared(c,
                                               columns + "o.ts >= ? AND o.ts <= ?" + restricted +
                                                   " ORDER BY o.ts DESC, o.id DESC",
                                               {from, to});
                for (int found = 0; found < 10 && s.step();) {
                    placeText.assign(s.textView(3)).append(" ").append(s.textView(4)).append(" ");
                    placeText.append(s.textView(5));
                    if (needle.in(s.textView(6)) || needle.in(placeText)) {
                        add(s);
                        ++found;
                    }
                }
            }
        }
        {
            auto [m, arg] = match(q, "chat_messages_chat_fts", "id", Migrations::chatMessageSearchText("chat_messages"));
            std::vector<SQLArgument> arguments{from, to, arg};
            const auto lead = shortLead("chat_messages_bigrams", "id", arguments);
            const auto plus = lead.empty() ? "" : "+";
            auto s = prepared(c,
                              "SELECT * FROM chat_messages WHERE " + lead + "ts >= ? AND " + plus + "ts <= ? AND (" + m +
                                  ")" + taskRestriction("task_id", a) + gate + " ORDER BY ts DESC LIMIT 8",
                              arguments);
            while (s.step())
                out.push_back({"chat:" + std::to_string(s.int64("id")), s.text("tool") + " 사용자 메시지",
                               s.optText("cwd").value_or(""),
                               DateText::shortDateTime(s.real("ts")) + "\n" + Text::prefix(s.text("text"), 1600)});
        }
        {
            auto [m, arg] = match(q, "recordings_fts", "id", Migrations::recordingSearchText("recordings"));
            std::vector<SQLArgument> arguments{to, from, arg};
            const auto lead = shortLead("recordings_bigrams", "id", arguments);
            const auto plus = lead.empty() ? "" : "+";
            auto s = prepared(c,
                              "SELECT id, started_at, duration, title, summary, transcript, text_path FROM "
                              "recordings\nWHERE status = 'ready' AND trim(transcript, ' ' || char(9) || char(10) || "
                              "char(13)) != '' AND " + lead + "started_at <= ? AND " + plus +
                                  "COALESCE(ended_at, started_at) >= ?\n  AND (" + m + ")" +
                                  taskRestriction("task_id", a) + gate + "\nORDER BY started_at DESC LIMIT 6",
                              arguments);
            const auto words = whitespaceWords(q);
            while (s.step())
                out.push_back({"recording:" + std::to_string(s.int64("id")),
                               "녹음 · " + s.optText("title").value_or("제목 없음"), s.optText("text_path").value_or(""),
                               recordingHeader(s) + "\n" + windowAround(s.text("transcript"), words, 200, 1400)});
        }
        {
            auto words = letterWords(q);
            if (words.size() > kMaxMessageWords) words.resize(kMaxMessageWords);
            const bool byIndex = trigramWords(words);
            const auto conversations = conversationFilter(c);
            const auto focus = focusFilter();
            std::vector<SQLArgument> arguments{from, to};
            if (byIndex) {
                std::string any;
                for (const auto& word : words) any += (any.empty() ? "" : " OR ") + quotedPhrase(word);
                arguments.emplace_back(any);
                // Words of three letters or more make a query of at least three.
                arguments.emplace_back(coveringTrigrams(q).value_or(""));
                arguments.emplace_back(q);
            }
            arguments.insert(arguments.end(), conversations.arguments.begin(), conversations.arguments.end());
            arguments.insert(arguments.end(), focus.arguments.begin(), focus.arguments.end());
            // Without a project of its own the conversation has no messages to
            // put first: the window is then read newest first and the search
            // ends at its limit (the short words' form below is not led by
            // indexes and reads the window).
            const bool projectFirst = byIndex || projectID_;
            if (projectFirst) arguments.emplace_back(projectID_ ? SQLArgument(*projectID_) : SQLArgument(nullptr));
            const auto order = " AND " + conversations.sql + " AND " + focus.sql + "\nORDER BY " +
                               (projectFirst ? "CASE WHEN c.project_id = ? THEN 0 ELSE 1 END, " : "") +
                               "m.created_at DESC, m.rowid DESC";
            const auto tail = order + " LIMIT 8";
            // `created` names the time column: "+m.created_at" keeps its
            // index out where candidates lead.
            const auto select = [](std::string_view created) {
                return "SELECT m.id, json_extract(c.payload, '$.title') AS title, " +
                       Migrations::messageSearchText("m.payload") +
                       " AS text\nFROM app_messages m JOIN app_conversations c ON c.id = m.conversation_id\nWHERE " +
                       std::string(created) + " >= ? AND " + std::string(created) +
                       " <= ? AND json_extract(m.payload, '$.status') = 'complete'";
            };
            const auto columns = select("m.created_at");
            const auto add = [&](const Statement& s) {
                out.push_back({"message:" + s.text(0), "대화 · " + s.optText(1).value_or(""), "",
                               windowAround(s.text(2), words, 200, 1600)});
            };
            if (!byIndex && !words.empty()) {
                // Short words cannot use trigrams: the messages the bigram
                // index and the titles name, or when those are many every
                // message of the window, in order, each tested here as the
                // substring conditions would test its text and title, until
                // eight match.
                const auto candidates = shortMessageCandidates(c, pending, words, q, from, to);
                if (candidates) arguments.insert(arguments.begin() + 2, *candidates);
                std::vector<CaselessNeedle> needles(words.begin(), words.end());
                const CaselessNeedle whole(q);
                std::string text;
                auto s = prepared(c,
                                  candidates ? select("+m.created_at") +
                                                   " AND m.id IN (SELECT message_id FROM app_messages_bigram_rows WHERE "
                                                   "id IN (SELECT value FROM json_each(?)))" + order
                                             : columns + order,
                                  arguments);
                for (int found = 0; found < 8 && s.step();) {
                    if (s.isNull(1)) continue;  // the joined text and the title are then NULL
                    const auto title = s.textView(1);
                    text.assign(s.textView(2)).append(" ").append(title);
                    if (whole.in(title) ||
                        std::any_of(needles.begin(), needles.end(), [&](const auto& n) { return n.in(text); })) {
                        add(s);
                        ++found;
                    }
                }
            } else {
                // No words: every message of the window.
                std::string sql = columns + tail;
                if (byIndex) {
                    // The same rows as the general form below, found from the
                    // index hits and the conversations whose title matches
                    // instead of by reading every message of the window; the
                    // indexed text is rebuilt from the payload exactly as the
                    // index stores it.
                    sql = columns +
                          "\n  AND (m.id IN (SELECT message_id FROM app_messages_fts WHERE app_messages_fts MATCH ?) "
                          "OR m.conversation_id IN (SELECT conversation_id FROM app_conversation_titles_fts WHERE "
                          "app_conversation_titles_fts MATCH ? AND instr(search_fold(title), search_fold(?)) > 0))" +
                          tail;
                }
                auto s = prepared(c, sql, arguments);
                while (s.step()) add(s);
            }
        }
        return out;
    });
}

// Reading

std::vector<ChatSource> ContextSearch::read(const std::string& id, std::int64_t start) const {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at <= id.size();) {
        const auto colon = id.find(':', at);
        const auto end = colon == std::string::npos ? id.size() : colon;
        if (end > at) pieces.push_back(id.substr(at, end - at));
        if (colon == std::string::npos) break;
        at = colon + 1;
    }
    if (pieces.size() < 2) return {};
    const auto& kind = pieces[0];
    return db_->read([&](Connection& c) -> std::vector<ChatSource> {
        if (kind == "conversation") return readConversation(c, pieces[1], start);
        if (kind == "message") return readMessage(c, pieces[1], start);
        if (!includeActivity_) return {};
        const auto n = decimal(pieces[1]);
        if (!n) return {};
        auto sources = readActivity(c, kind, *n, start);
        if (kind != "node")
            for (auto& s : sources) s.id = id;
        return sources;
    });
}

std::vector<ChatSource> ContextSearch::readMessage(Connection& c, const std::string& id, std::int64_t start) const {
    const auto conversations = conversationFilter(c);
    const auto focus = focusFilter();
    std::vector<SQLArgument> arguments{id};
    arguments.insert(arguments.end(), conversations.arguments.begin(), conversations.arguments.end());
    arguments.insert(arguments.end(), focus.arguments.begin(), focus.arguments.end());
    auto s = prepared(c,
                      "SELECT f.text, c.payload FROM app_messages_fts f JOIN app_messages m ON m.id = f.message_id "
                      "JOIN app_conversations c ON c.id = m.conversation_id WHERE m.id = ? AND " +
                          conversations.sql + " AND " + focus.sql,
                      arguments);
    if (!s.step()) return {};
    const auto text = s.text(0);
    const auto conversation = ChatConversation::fromJSON(s.text(1));
    const auto b = std::max<std::int64_t>(start, 1);
    const auto page = Text::slice(text, static_cast<std::size_t>(b - 1), kPageCharacters);
    return {{fmt::format("message:{}:{}", id, b), "대화 · " + conversation.title, "",
             fmt::format("{}\n[전체 {}자 · 다음 시작 위치 {}]", page, Text::graphemeCount(text),
                         b + static_cast<std::int64_t>(Text::graphemeCount(page)))}};
}

std::vector<ChatSource> ContextSearch::readConversation(Connection& c, const std::string& id,
                                                        std::int64_t start) const {
    const auto conversations = conversationFilter(c);
    const auto focus = focusFilter();
    std::vector<SQLArgument> arguments{id};
    arguments.insert(arguments.end(), conversations.arguments.begin(), conversations.arguments.end());
    arguments.insert(arguments.end(), focus.arguments.begin(), focus.arguments.end());
    auto s = prepared(c, "SELECT c.payload FROM app_conversations c WHERE c.id = ? AND " + conversations.sql +
                             " AND " + focus.sql,
                      arguments);
    if (!s.step()) return {};
    const auto conversation = ChatConversation::fromJSON(s.text(0));
    auto rows = prepared(c,
                         "SELECT m.id, f.text FROM app_messages m JOIN app_messages_fts f ON f.message_id = m.id "
                         "WHERE conversation_id = ? ORDER BY created_at, m.rowid LIMIT 20 OFFSET ?",
                         {id, std::max<std::int64_t>(start - 1, 0)});
    std::string page;
    std::int64_t count = 0;
    while (rows.step()) {
        if (count++) page += "\n\n";
        page += "[message:" + rows.text(0) + "]\n" + Text::prefix(rows.text(1), 700);
    }
    const auto b = std::max<std::int64_t>(start, 1);
    return {{fmt::format("conversation:{}:{}", id, b), "대화 · " + conversation.title, "",
             fmt::format("{}\n[다음 메시지 위치 {}. 메시지 원문은 message ID로 조회하세요.]", page, b + count)}};
}

std::vector<ChatSource> ContextSearch::readActivity(Connection& c, const std::string& kind, std::int64_t n,
                                                    std::int64_t start) const {
    const auto a = access(c, true);
    if (a.tasks) {
        std::string check;
        if (kind == "node") {
            if (!a.nodes || !a.nodes->contains(n)) return {};
        } else if (kind == "observation") {
            check = "SELECT EXISTS(SELECT 1 FROM observations WHERE id = ?" + taskRestriction("task_id", a) + ")";
        } else if (kind == "card") {
            check = "SELECT EXISTS(SELECT 1 FROM screen_cards WHERE id = ?" + cardRestriction(a) + ")";
        } else if (kind == "chat") {
            check = "SELECT EXISTS(SELECT 1 FROM chat_messages WHERE id = ?" + taskRestriction("task_id", a) + ")";
        } else if (kind == "recording") {
            check = "SELECT EXISTS(SELECT 1 FROM recordings WHERE id = ?" + taskRestriction("task_id", a) + ")";
        } else if (kind == "digest") {
            check = "SELECT EXISTS(SELECT 1 FROM digests d JOIN nodes t ON t.label = 'Task' AND t.key = d.task_key "
                    "WHERE d.id = ?" +
                    taskRestriction("t.id", a) + ")";
        } else {
            return {};
        }
        if (!check.empty() && c.scalarInt(check, n).value_or(0) != 1) return {};
    }

    if (kind == "observation") {
        auto s = c.prepare("SELECT o.*, t.text FROM observations o LEFT JOIN text_snapshots t ON t.id = o.text_id "
                           "WHERE o.id = ?");
        s.bind(1, n);
        if (!s.step()) return {};
        const auto url = s.optText("url");
        return {{"", s.optText("window_title").value_or("활동 기록"), url ? *url : s.optText("doc_path").value_or(""),
                 DateText::shortDateTime(s.real("ts")) + "\n" +
                     (s.optText("text") ? Text::prefix(*s.optText("text"), kPageCharacters) : "텍스트 없음")}};
    }
    if (kind == "card") {
        auto s = c.prepare("SELECT * FROM screen_cards WHERE id = ?");
        s.bind(1, n);
        if (!s.step()) return {};
        return {{"", s.text("activity"), s.optText("uri").value_or(""),
                 "AI 화면 요약 (원문 아님)\n" + s.text("content") + "\n" + s.text("entities")}};
    }
    if (kind == "chat") {
        auto s = c.prepare("SELECT * FROM chat_messages WHERE id = ?");
        s.bind(1, n);
        if (!s.step()) return {};
        return {{"", "사용자의 요청 (실행 완료 증거 아님)", s.optText("cwd").value_or(""),
                 Text::prefix(s.text("text"), kPageCharacters)}};
    }
    if (kind == "node") {
        auto s = c.prepare("SELECT * FROM nodes WHERE (id = ?1 OR id IN (\n  SELECT dst FROM edges WHERE src = ?1 "
                           "UNION SELECT src FROM edges WHERE dst = ?1\n))" +
                           restriction("id", a.nodes) +
                           " ORDER BY CASE WHEN id = ?1 THEN 0 ELSE 1 END, updated_at DESC LIMIT 25");
        s.bind(1, n);
        std::vector<ChatSource> out;
        while (s.step())
            out.push_back({"node:" + std::to_string(s.int64("id")), NodeLabel::kindName(s.text("label")) + " · " + s.text("title"),
                           s.text("key"), Text::prefix(s.text("props"), 2500)});
        return out;
    }
    if (kind == "digest") {
        auto s = c.prepare("SELECT title, body, period_start, status, metrics, anchors FROM digests WHERE id = ?");
        s.bind(1, n);
        if (!s.step()) return {};
        std::string header = "AI 요약 · 수치는 사용 시간 기록에서 계산";
        if (const auto pruned = textPrunedUntil(c)) {
            const auto end = PeriodCalendar::current().dayEnd(*pruned);
            if (end && s.real(2) < *end) header += " · 원문은 " + *pruned + " 이전 정리됨";
        }
        if (s.text(3) == "draft") header += " · 초안(서술 생성 실패로 기록을 나열함)";
        std::string metrics = "{}";
        try {
            metrics = JSONValue::parse(s.text(4)).dump();
        } catch (const JSONError&) {
        }
        std::vector<std::string> anchors;
        try {
            const auto parsed = JSONValue::parse(s.text(5));
            if (const auto* list = parsed.arrayValue())
                for (const auto& anchor : *list) anchors.push_back(anchor.stringValue().value_or(""));
        } catch (const JSONError&) {
        }
        return {{"", s.text(0), "",
                 header + "\n" + s.text(1) + "\n\n수치: " + metrics + "\n근거 key: " + Text::joined(anchors, ", ")}};
    }
    if (kind == "recording") {
        auto s = c.prepare("SELECT * FROM recordings WHERE id = ? AND status = 'ready'");
        s.bind(1, n);
        if (!s.step()) return {};
        const auto b = std::max<std::int64_t>(start, 1);
        const auto transcript = s.text("transcript");
        const auto page = Text::slice(transcript, static_cast<std::size_t>(b - 1), kPageCharacters);
        return {{"", "녹음 · " + s.optText("title").value_or("제목 없음"), s.optText("text_path").value_or(""),
                 fmt::format("{}\n\n{}\n[전체 {}자 · 다음 시작 위치 {}]", recordingHeader(s), page,
                             Text::graphemeCount(transcript), b + static_cast<std::int64_t>(Text::graphemeCount(page)))}};
    }
    return {};
}

// Period summary

std::vector<ChatSource> ContextSearch::summarize(double from, double to, const std::optional<std::string>& task,
                                                 const PeriodCalendar& calendar) const {
    if (!includeActivity_) return {};
    const auto days = calendar.days(from, to);
    if (days.empty()) return {};
    if (days.size() > kMaxSummaryDays) throw ChatToolError::unavailable("집계 기간은 400일 이내로 지정하세요.");
    const auto& first = days.front();
    const auto& last = days.back();
    const LedgerBuilder ledger{ActivityTally{BatchConfig{}, Paths::home().string()}, calendar};

    return db_->read([&](Connection& c) -> std::vector<ChatSource> {
        const auto a = access(c, true);
        struct TaskNode {
            std::int64_t id;
            std::string title;
        };
        std::map<std::string, TaskNode> tasks;
        {
            auto q = c.prepare("SELECT id, key, title FROM nodes WHERE label = 'Task'");
            while (q.step()) tasks[q.text(1)] = {q.int64(0), q.text(2)};
        }
        std::optional<std::set<std::string>> selected;
        const auto wanted = task ? Text::trimmed(*task) : std::string();
        if (!wanted.empty()) {
            selected.emplace();
            for (const auto& [key, node] : tasks)
                if (key == wanted || Text::findCaseless(node.title, wanted)) selected->insert(key);
        }
        const auto allowed = [&](const std::string& key) {
            if (key.empty()) return !a.strict;
            const auto it = tasks.find(key);
            return it != tasks.end() && (!a.tasks || a.tasks->contains(it->second.id));
        };
        const auto kept = [&](const std::string& key) { return allowed(key) && (!selected || selected->contains(key)); };

        std::map<std::string, double> taskSeconds, resourceSeconds, appSeconds;
        std::map<std::string, std::set<std::string>> taskDays;
        for (const auto& row : ledger.rows(c, days)) {
            if (!kept(row.taskKey)) continue;
            if (row.kind == LedgerRow::Kind::task) {
                taskSeconds[row.taskKey] += row.seconds;
                if (row.seconds > 0) taskDays[row.taskKey].insert(row.day);
            } else if (row.kind == LedgerRow::Kind::resource) {
                resourceSeconds[row.target] += row.seconds;
            } else if (row.kind == LedgerRow::Kind::app && !row.taskKey.empty()) {
                appSeconds[row.target] += row.seconds;
            }
        }
        const auto frozen = LedgerBuilder::frozenDays(c, days);

        const auto byTime = [](const std::map<std::string, double>& m, bool skipEmptyKey) {
            std::vector<std::pair<std::string, double>> list;
            for (const auto& [k, v] : m)
                if (!skipEmptyKey || !k.empty()) list.emplace_back(k, v);
            std::stable_sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.second > y.second; });
            return list;
        };
        const auto taskList = byTime(taskSeconds, true);
        double total = 0;
        for (const auto& [k, v] : taskList) total += v;

        std::map<std::int64_t, std::string> keyOf;  // task node id → task key
        for (const auto& [key, node] : tasks) keyOf[node.id] = key;
        std::set<std::int64_t> newProblems, resolvedProblems;
        {
            auto q = c.prepare("SELECT p.id, pt.dst AS task_id, EXISTS(SELECT 1 FROM edges r WHERE r.src = p.id AND "
                               "r.type = 'RESOLVED_BY') AS resolved\nFROM nodes p JOIN edges h ON h.dst = p.id AND "
                               "h.type = 'HIT' JOIN edges pt ON pt.src = h.src AND pt.type = 'PART_OF'\nWHERE p.label = "
                               "'Problem' AND json_extract(p.props, '$.at') >= ? AND json_extract(p.props, '$.at') < ?");
            q.bindAll(from, to);
            while (q.step()) {
                const auto key = keyOf.find(q.int64(1));
                if (key == keyOf.end() || !kept(key->second)) continue;
                newProblems.insert(q.int64(0));
                if (q.int64(2) == 1) resolvedProblems.insert(q.int64(0));
            }
        }
        int newItems = 0, openItems = 0;
        {
            auto q = c.prepare("SELECT l.props, f.dst AS task_id FROM nodes l JOIN edges f ON f.src = l.id AND f.type = "
                               "'FOR'\nWHERE l.label = 'LaterItem' AND json_extract(l.props, '$.at') >= ? AND "
                               "json_extract(l.props, '$.at') < ?");
            q.bindAll(from, to);
            while (q.step()) {
                const auto key = keyOf.find(q.int64(1));
                if (key == keyOf.end() || !kept(key->second)) continue;
                ++newItems;
                const auto props = JSONValue::decodeObject(q.optText(0));
                const auto done = props.find("done");
                if (done == props.end() || done->second.boolValue() != true) ++openItems;
            }
        }
        const auto displayName = [&](const char* label, const std::string& key) {
            auto q = c.prepare("SELECT title FROM nodes WHERE label = ? AND key = ?");
            q.bindAll(label, key);
            if (q.step() && !q.text(0).empty()) return q.text(0);
            return key;
        };

        std::vector<std::string> lines;
        lines.push_back("기간: " + first + " ~ " + last + " (사용 시간 기록 기준 추정, 유휴 시간 제외" +
                        (frozen.empty() ? std::string(")")
                                        : fmt::format(", 그중 {}일은 원문이 정리돼 동결된 수치)", frozen.size())));
        lines.push_back("업무별 시간 (합계 " + TimePhrase::approx(total) + "):");
        for (std::size_t i = 0; i < taskList.size() && i < 30; ++i) {
            const auto& [key, seconds] = taskList[i];
            const auto& node = tasks.at(key);
            lines.push_back(fmt::format("- {}: {}, {}일 [node:{}]", node.title, TimePhrase::approx(seconds),
                                        taskDays[key].size(), node.id));
        }
        if (taskList.empty()) lines.push_back("- 기록 없음");
        if (!selected) {
            const auto off = taskSeconds.find("");
            if (off != taskSeconds.end() && off->second > 0) lines.push_back("업무 외·미배정: " + TimePhrase::approx(off->second));
        }
        const auto resources = byTime(resourceSeconds, false);
        if (!resources.empty()) {
            lines.push_back("많이 쓴 자료:");
            for (std::size_t i = 0; i < resources.size() && i < 10; ++i)
                lines.push_back("- " + displayName("Resource", resources[i].first) + " — " +
                                TimePhrase::approx(resources[i].second) + " (" + resources[i].first + ")");
        }
        const auto apps = byTime(appSeconds, false);
        if (!apps.empty()) {
            lines.push_back("업무 중 앱:");
            for (std::size_t i = 0; i < apps.size() && i < 8; ++i)
                lines.push_back("- " + displayName("App", apps[i].first) + " — " + TimePhrase::approx(apps[i].second));
        }
        lines.push_back(fmt::format("문제: 새로 생김 {}건, 그중 해결 {}건 · 나중에 할 일: 새로 생김 {}건, 남음 {}건",
                                    newProblems.size(), resolvedProblems.size(), newItems, openItems));

        auto id = "usage:" + first + ".." + last;
        if (selected) {
            std::vector<std::string> keys(selected->begin(), selected->end());
            id += ":" + Text::joined(keys, ",");
        }
        return {{id, "사용 시간 집계 · " + first + " ~ " + last, "", Text::joined(lines, "\n")}};
    });
}

// Focus

std::set<std::int64_t> ContextSearch::focusTasks(const ChatFocus& focus, Connection& c) {
    if (focus.kind == ChatFocus::Kind::theme)
        return idSet(c,
                     "SELECT t.id FROM nodes t JOIN edges e ON e.src = t.id AND e.type = 'PART_OF' JOIN nodes th ON "
                     "th.id = e.dst AND th.label = 'Theme' WHERE t.label = 'Task' AND th.key = ?",
                     {focus.key});
    return idSet(c, "SELECT id FROM nodes WHERE label = 'Task' AND key = ?", {focus.key});
}

bool ContextSearch::exists(const ChatFocus& focus, TLDatabase& db) {
    return db.read([&](Connection& c) {
        return c.scalarInt("SELECT EXISTS(SELECT 1 FROM nodes WHERE label = ? AND key = ?)",
                           focus.kind == ChatFocus::Kind::theme ? "Theme" : "Task", focus.key)
                   .value_or(0) == 1;
    });
}

std::string ContextSearch::approximate(double seconds) {
    const auto minutes = static_cast<std::int64_t>(std::round(seconds / 60.0));
    if (minutes < 60) return fmt::format("약 {}분", minutes);
    auto out = fmt::format("약 {}시간", minutes / 60);
    if (minutes % 60) out += fmt::format(" {}분", minutes % 60);
    return out;
}

ChatFocusChoices ContextSearch::focusChoices() const {
    return db_->read([&](Connection& c) {
        const auto allowed = projectAccess(c).tasks;
        auto q = c.prepare(R"SQL(
SELECT t.id, t.key, t.title,
  COALESCE(json_extract(t.props, '$.last_active'), t.updated_at) AS last,
  (SELECT th.key FROM edges e JOIN nodes th ON th.id = e.dst AND th.label = 'Theme'
     WHERE e.src = t.id AND e.type = 'PART_OF' LIMIT 1) AS theme_key,
  (SELECT th.title FROM edges e JOIN nodes th ON th.id = e.dst AND th.label = 'Theme'
     WHERE e.src = t.id AND e.type = 'PART_OF' LIMIT 1) AS theme_title
FROM nodes t
WHERE t.label = 'Task' AND EXISTS (SELECT 1 FROM edges s JOIN nodes sn ON sn.id = s.src AND sn.label = 'Session'
                                   WHERE s.dst = t.id AND s.type = 'PART_OF')
ORDER BY last DESC, t.id DESC)SQL");
        auto typeOf = c.prepare("SELECT dst FROM edges WHERE src = ? AND type = 'INSTANCE_OF' ORDER BY id LIMIT 1");
        auto parentOf = c.prepare("SELECT dst FROM edges WHERE src = ? AND type = 'SUBCLASS_OF' ORDER BY id LIMIT 1");
        auto titleOf = c.prepare("SELECT title FROM nodes WHERE id = ?");
        ChatFocusChoices choices;
        while (q.step()) {
            const auto id = q.int64(0);
            if (allowed && !allowed->contains(id)) continue;
            const auto themeKey = q.optText(4);
            const auto themeTitle = q.optText(5);
            std::optional<std::string> field = themeTitle;
            if (!field) {
                typeOf.reset();
                typeOf.bindAll(id);
                if (typeOf.step()) {
                    auto node = typeOf.int64(0);
                    std::set<std::int64_t> visited{node};
                    titleOf.reset();
                    titleOf.bindAll(node);
                    if (titleOf.step()) {
                        field = titleOf.text(0);
                        for (;;) {
                            parentOf.reset();
                            parentOf.bindAll(node);
                            if (!parentOf.step()) break;
                            const auto parent = parentOf.int64(0);
                            if (!visited.insert(parent).second) break;
                            titleOf.reset();
                            titleOf.bindAll(parent);
                            if (!titleOf.step()) break;
                            field = titleOf.text(0);
                            node = parent;
                        }
                    }
                }
            }
            choices.tasks.push_back({{ChatFocus::Kind::task, q.text(1), q.text(2)}, themeTitle, themeKey, field});
            if (themeKey && themeTitle) {
                auto it = std::find_if(choices.themes.begin(), choices.themes.end(),
                                       [&](const auto& t) { return t.focus.key == *themeKey; });
                if (it != choices.themes.end()) ++it->taskCount;
                else choices.themes.push_back({{ChatFocus::Kind::theme, *themeKey, *themeTitle}, 1});
            }
        }
        return choices;
    });
}

std::optional<std::string> ContextSearch::focusOutline() const {
    if (focus_.empty()) return std::nullopt;
    return db_->read([&](Connection& c) -> std::optional<std::string> {
        const auto a = access(c, true);
        std::vector<std::string> lines;
        std::string selected = "selected: ";
        for (std::size_t i = 0; i < focus_.size(); ++i) {
            if (i) selected += ", ";
            selected += (focus_[i].kind == ChatFocus::Kind::theme ? "분야 " : "업무 ") + focus_[i].title;
        }
        lines.push_back(selected);
        auto q = c.prepare("SELECT t.title, COALESCE(json_extract(t.props, '$.active_seconds'), 0) AS seconds,\n"
                           "  COALESCE(json_extract(t.props, '$.last_active'), t.updated_at) AS last,\n"
                           "  (SELECT COUNT(*) FROM edges e JOIN nodes s ON s.id = e.src AND s.label = 'Session' "
                           "WHERE e.dst = t.id AND e.type = 'PART_OF') AS sessions,\n"
                           "  (SELECT th.title FROM edges e JOIN nodes th ON th.id = e.dst AND th.label = 'Theme' "
                           "WHERE e.src = t.id AND e.type = 'PART_OF' LIMIT 1) AS theme\n"
                           "FROM nodes t WHERE t.label = 'Task'" +
                           restriction("t.id", a.tasks) + "\nORDER BY last DESC, t.id DESC");
        const auto zone = DateText::currentTimeZoneId();
        std::vector<std::string> taskLines;
        std::size_t rows = 0;
        while (q.step()) {
            if (++rows > 30) continue;
            std::vector<std::string> parts;
            if (auto theme = q.optText(4)) parts.push_back("분야 " + *theme);
            parts.push_back("누적 " + approximate(q.real(1)));
            parts.push_back(fmt::format("세션 {}개", q.int64(3)));
            parts.push_back("마지막 활동 " + DateText::format(q.real(2), "yyyy-MM-dd", zone));
            taskLines.push_back("- " + q.text(0) + " (" + Text::joined(parts, ", ") + ")");
        }
        lines.push_back(rows ? "tasks:" : "tasks: none (찾을 수 없음)");
        lines.insert(lines.end(), taskLines.begin(), taskLines.end());
        if (rows > 30) lines.push_back(fmt::format("- 외 {}개", rows - 30));
        return Text::joined(lines, "\n");
    });
}

}  // namespace tessaloom
