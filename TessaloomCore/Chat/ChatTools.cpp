#include "TessaloomCore/Chat/ChatTools.hpp"

#include "TessaloomCore/Chat/ChatToolError.hpp"
#include "TessaloomCore/Memory/PeriodCalendar.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

namespace tessaloom {
namespace {

constexpr std::size_t kRememberedSources = 12;
constexpr std::size_t kRecentMessages = 16;

std::int64_t integerArgument(const std::map<std::string, std::string>& arguments, const char* key) {
    const auto it = arguments.find(key);
    if (it == arguments.end()) return 1;
    std::string_view text = it->second;
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t n = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return 1;
    return n;
}

std::string textArgument(const std::map<std::string, std::string>& arguments, const char* key) {
    const auto it = arguments.find(key);
    return it == arguments.end() ? std::string() : it->second;
}

}  // namespace

ChatTools::ChatTools(TLDatabase& db, ChatScope scope, ChatToolAccess access, Clock clock)
    : db_(db),
      scope_(std::move(scope)),
      search_(db, scope_.projectID, scope_.focus, scope_.useActivity),
      library_(db),
      access_(std::move(access)),
      clock_(std::move(clock)) {}

ToolSpec ChatTools::spec(const std::string& name, const std::string& description,
                         const std::map<std::string, std::string>& parameters) {
    JSONValue::Object properties;
    JSONValue::Array required;
    for (const auto& [parameter, text] : parameters) {
        properties.emplace(parameter, JSONValue(JSONValue::Object{{"type", "string"}, {"description", text}}));
        required.emplace_back(parameter);  // a std::map walks its keys in ascending order
    }
    return {name, description,
            JSONValue(JSONValue::Object{{"type", "object"},
                                        {"properties", JSONValue(std::move(properties))},
                                        {"required", JSONValue(std::move(required))},
                                        {"additionalProperties", false}})};
}

ChatToolOutput ChatTools::output(std::vector<ChatSource> sources) {
    return {ChatRecordsJSON::sources(sources), std::move(sources)};
}

std::vector<ToolSpec> ChatTools::specs() const {
    std::vector<ToolSpec> out;
    const bool records = scope_.useActivity || scope_.projectID.has_value();
    if (records) {
        out.push_back(spec("search_context",
                           "허용된 업무·대화·결과물·녹음의 전체 기록을 검색한다. 프로젝트 전용 기록은 소속 밖에서 읽지 "
                           "않는다. 현재 프로젝트의 대화를 우선한다.",
                           {{"query", "핵심 검색어. 빈 문자열은 최근 기록"},
                            {"from", "시작일 YYYY-MM-DD, 제한 없으면 빈 문자열"},
                            {"to", "종료일 YYYY-MM-DD, 제한 없으면 빈 문자열"}}));
        out.push_back(spec("read_context", "검색한 원문을 이어 읽는다. 긴 대화는 메시지 ID로 원문을 읽는다.",
                           {{"id", "검색 결과의 id"},
                            {"start", "대화는 시작 메시지 번호, 메시지·녹음은 시작 문자 위치. 처음이면 1"}}));
        out.push_back(spec("summarize_period",
                           "기간의 업무별 작업 시간, 많이 쓴 자료, 앱 분포, 문제·할 일 변화를 사용 시간 기록으로 "
                           "계산한다. 원문이 정리된 기간도 같은 수치를 돌려준다. 기간 시간·건수는 이 도구로 계산한다.",
                           {{"from", "시작일 YYYY-MM-DD"},
                            {"to", "종료일 YYYY-MM-DD (포함)"},
                            {"task", "업무 key 또는 제목 일부. 전체면 빈 문자열"}}));
    }
    if (!scope_.libraryIDs.empty() || records) {
        out.push_back(spec("search_library",
                           "이 대화의 첨부와 기억 범위에서 허용된 프로젝트 자료·이전 결과물을 검색한다. 다른 대화의 전용 "
                           "첨부는 읽지 않는다.",
                           {{"query", "핵심 검색어. 빈 문자열은 자료 목록"}}));
        out.push_back(spec("read_library", "연결한 보관 자료의 추출된 원문을 이어 읽는다.",
                           {{"id", "검색 결과의 library ID"}, {"start", "시작 문자 위치. 처음이면 1"}}));
    }
    return out;
}

double ChatTools::date(const std::string& text, double fallback, bool endOfDay) const {
    if (text.empty()) return fallback;
    const auto calendar = PeriodCalendar::current();
    const bool shaped = text.size() == 10 && text[4] == '-' && text[7] == '-' &&
                        std::all_of(text.begin(), text.end(), [](char ch) { return ch == '-' || std::isdigit(static_cast<unsigned char>(ch)); });
    const auto start = shaped ? calendar.dayStart(text) : std::nullopt;
    // Round-tripping the day rejects dates such as 2024-02-31 that a lenient
    // reader would roll over into the next month.
    if (!start || calendar.day(*start) != text) throw ChatToolError::unavailable("날짜는 YYYY-MM-DD로 입력하세요.");
    return endOfDay ? *calendar.dayEnd(text) : *start;
}

ChatToolOutput ChatTools::execute(const ChatToolCall& call) const {
    const auto offered = specs();
    if (std::none_of(offered.begin(), offered.end(), [&](const auto& s) { return s.name == call.name; }))
        throw ChatToolError::unavailable("허용하지 않은 도구입니다: " + call.name);
    const auto arguments = nlohmann::json::parse(call.arguments).get<std::map<std::string, std::string>>();

    if (call.name == "search_context") {
        const auto from = date(textArgument(arguments, "from"), 0, false);
        const auto to = date(textArgument(arguments, "to"), clock_(), true);
        return output(search_.search(textArgument(arguments, "query"), from, to));
    }
    if (call.name == "read_context")
        return output(search_.read(textArgument(arguments, "id"), integerArgument(arguments, "start")));
    if (call.name == "summarize_period") {
        const auto to = date(textArgument(arguments, "to"), clock_(), true);
        const auto from = date(textArgument(arguments, "from"), to - 604800, false);
        if (to <= from) throw ChatToolError::unavailable("시작일이 종료일보다 늦습니다.");
        std::optional<std::string> task;
        if (auto it = arguments.find("task"); it != arguments.end()) task = it->second;
        return output(search_.summarize(from, to, task, PeriodCalendar::current()));
    }
    if (call.name == "search_library")
        return output(library_.search(textArgument(arguments, "query"), currentLibraryIDs(), false));
    if (call.name == "read_library")
        return output({library_.read(textArgument(arguments, "id"), currentLibraryIDs(),
                                     integerArgument(arguments, "start"))});
    throw ChatToolError::unavailable("알 수 없는 도구입니다.");
}

std::vector<std::string> ChatTools::currentLibraryIDs() const {
    std::set<std::string> ids(scope_.libraryIDs.begin(), scope_.libraryIDs.end());
    if (scope_.conversationID) {
        const auto attached = library_.sourceIDs(scope_.conversationID, scope_.projectID);
        const std::set<std::string> linked(attached.begin(), attached.end());
        std::erase_if(ids, [&](const auto& id) { return !linked.contains(id); });
    }
    if (scope_.useActivity || scope_.projectID) {
        const auto shared = search_.projectSourceIDs();
        ids.insert(shared.begin(), shared.end());
    }
    return {ids.begin(), ids.end()};
}

std::vector<ChatSource> ChatTools::rememberedSources(const std::vector<ConversationMessage>& history) const {
    std::string question;
    for (auto it = history.rbegin(); it != history.rend(); ++it)
        if (it->role == "user") {
            question = it->text;
            break;
        }
    std::set<std::string> recent;
    for (std::size_t i = history.size() > kRecentMessages ? history.size() - kRecentMessages : 0; i < history.size(); ++i)
        recent.insert("message:" + history[i].id);

    std::vector<ChatSource> records;
    if (scope_.useActivity || scope_.projectID)
        for (auto& s : search_.search(question, 0, clock_()))
            if (!recent.contains(s.id)) records.push_back(std::move(s));

    const auto readable = currentLibraryIDs();
    std::vector<std::string> explicitIDs;
    for (const auto& id : readable)
        if (std::find(scope_.libraryIDs.begin(), scope_.libraryIDs.end(), id) != scope_.libraryIDs.end())
            explicitIDs.push_back(id);
    const auto notes = library_.search("", explicitIDs, true);
    const auto explicitHits = library_.search(question, explicitIDs, false);
    const auto allHits = library_.search(question, readable, false);

    std::vector<ChatSource> ordered;
    ordered.insert(ordered.end(), notes.begin(), notes.end());
    ordered.insert(ordered.end(), explicitHits.begin(), explicitHits.end());
    for (const auto& s : records)
        if (s.id.starts_with("message:")) ordered.push_back(s);
    ordered.insert(ordered.end(), allHits.begin(), allHits.end());
    for (const auto& s : records)
        if (!s.id.starts_with("message:")) ordered.push_back(s);

    std::vector<ChatSource> out;
    std::set<std::string> seen;
    for (auto& s : ordered) {
        if (out.size() == kRememberedSources) break;
        if (seen.insert(s.id).second) out.push_back(std::move(s));
    }
    return out;
}

}  // namespace tessaloom
