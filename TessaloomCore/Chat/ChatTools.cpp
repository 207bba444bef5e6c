#include "TessaloomCore/Chat/ChatTools.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ExternalReadConnector.hpp"
#include "TessaloomCore/Chat/RemoteReadConnector.hpp"
#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <optional>
#include <set>

namespace tessaloom {
namespace {

constexpr std::size_t kRememberedSources = 12;
constexpr std::size_t kRecentMessages = 16;
constexpr std::size_t kWebQueryCharacters = 400;
constexpr int kConnectorSearchLimit = 10;

std::int64_t integerArgument(const std::map<std::string, std::string>& arguments, const char* key) {
    const auto it = arguments.find(key);
    if (it == arguments.end()) return 1;
    std::string_view text = it->second;
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return 1;
    }
    std::int64_t n = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) return 1;
    return n;
}

std::string textArgument(const std::map<std::string, std::string>& arguments, const char* key) {
    const auto it = arguments.find(key);
    return it == arguments.end() ? std::string() : it->second;
}

// A JSON object whose members are all strings; anything else fails with the
// JSON library's own error.
std::map<std::string, std::string> decodeArguments(const std::string& text) {
    const auto parsed = nlohmann::json::parse(text);
    if (!parsed.is_object())
        throw nlohmann::json::type_error::create(302, "type must be object, but is " + std::string(parsed.type_name()),
                                                 &parsed);
    return parsed.get<std::map<std::string, std::string>>();
}

// The connector a tool name belongs to: its first non-empty piece before "_".
std::string namePrefix(std::string_view name) {
    const auto start = name.find_first_not_of('_');
    if (start == std::string_view::npos) return {};
    name.remove_prefix(start);
    return std::string(name.substr(0, name.find('_')));
}

// The sources without the running conversation and its own messages: what
// it said is in its history already, never a record its answers rest on.
std::vector<ChatSource> withoutOwnConversation(TLDatabase& db, const ChatScope& scope, std::vector<ChatSource> sources) {
    if (!scope.conversationID) return sources;
    const std::string& own = *scope.conversationID;
    // "conversation:<id>[:start]" and "message:<id>[:start]".
    const auto part = [](const std::string& id, std::string_view kind) -> std::optional<std::string> {
        if (!id.starts_with(kind) || id.size() <= kind.size() || id[kind.size()] != ':') return std::nullopt;
        const auto rest = id.substr(kind.size() + 1);
        return rest.substr(0, rest.find(':'));
    };
    std::vector<std::string> messages;
    for (const auto& s : sources)
        if (const auto m = part(s.id, "message")) messages.push_back(*m);
    std::set<std::string> ownMessages;
    if (!messages.empty())
        db.read([&](Connection& c) {
            auto s = c.prepare("SELECT id FROM app_messages WHERE conversation_id = ? AND id = ?");
            for (const auto& m : messages) {
                s.reset();
                s.bind(1, own);
                s.bind(2, m);
                if (s.step()) ownMessages.insert(m);
            }
            return 0;
        });
    std::erase_if(sources, [&](const ChatSource& s) {
        if (const auto c = part(s.id, "conversation")) return *c == own;
        if (const auto m = part(s.id, "message")) return ownMessages.contains(*m);
        return false;
    });
    return sources;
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
    const auto add = [&](const char* name, const char* description, std::map<std::string, std::string> parameters) {
        out.push_back(spec(name, description, parameters));
    };
    const auto connected = [&](std::string_view id) {
        return std::find(scope_.connectors.begin(), scope_.connectors.end(), id) != scope_.connectors.end();
    };
    const auto remote = [&](std::string_view id) { return access_.remoteConnectors.contains(std::string(id)); };
    const auto append = [&](std::vector<ToolSpec> more) { std::ranges::move(more, std::back_inserter(out)); };

    const bool records = scope_.useActivity || scope_.projectID.has_value();
    if (records) {
        add("search_context",
            "허용된 업무·대화·결과물·녹음의 전체 기록을 검색한다. 프로젝트 전용 기록은 소속 밖에서 읽지 않는다. 현재 "
            "프로젝트의 대화를 우선한다.",
            {{"query", "핵심 검색어. 빈 문자열은 최근 기록"},
             {"from", "시작일 YYYY-MM-DD, 제한 없으면 빈 문자열"},
             {"to", "종료일 YYYY-MM-DD, 제한 없으면 빈 문자열"}});
        add("read_context", "검색한 원문을 이어 읽는다. 긴 대화는 메시지 ID로 원문을 읽는다.",
            {{"id", "검색 결과의 id"}, {"start", "대화는 시작 메시지 번호, 메시지·녹음은 시작 문자 위치. 처음이면 1"}});
        add("summarize_period",
            "기간의 업무별 작업 시간, 많이 쓴 자료, 앱 분포, 문제·할 일 변화를 사용 시간 기록으로 계산한다. 원문이 "
            "정리된 기간도 같은 수치를 돌려준다. 기간 시간·건수는 이 도구로 계산한다.",
            {{"from", "시작일 YYYY-MM-DD"},
             {"to", "종료일 YYYY-MM-DD (포함)"},
             {"task", "업무 key 또는 제목 일부. 전체면 빈 문자열"}});
    }
    if (!scope_.libraryIDs.empty() || records) {
        add("search_library",
            "이 대화의 첨부와 기억 범위에서 허용된 프로젝트 자료·이전 결과물을 검색한다. 다른 대화의 전용 첨부는 "
            "읽지 않는다.",
            {{"query", "핵심 검색어. 빈 문자열은 자료 목록"}});
        add("read_library", "연결한 보관 자료의 추출된 원문을 이어 읽는다.",
            {{"id", "검색 결과의 library ID"}, {"start", "시작 문자 위치. 처음이면 1"}});
    }
    if (!scope_.paths.empty()) {
        add("list_files", "연결한 폴더 내 파일을 찾는다. 숨김·빌드·의존성 폴더는 제외한다. 최대 100개를 반환한다.",
            {{"path", "연결한 폴더 또는 그 하위 폴더. 빈 문자열은 연결 목록"},
             {"query", "파일 경로 검색어, 전체 목록이면 빈 문자열"}});
        add("read_file", "연결 범위 안의 텍스트 또는 PDF 원문을 읽는다. 비밀 키 파일은 읽지 않는다.",
            {{"path", "파일 절대 경로"}, {"start", "시작 줄 번호 또는 PDF 페이지 번호, 1부터"}});
        add("inspect_repository",
            "연결 범위 내 Git 저장소의 최근 커밋과 변경 파일 목록을 확인한다. 사용자 기여는 이름 추측 없이 커밋·PR로 "
            "확인한다.",
            {{"path", "저장소 루트 절대 경로"}});
        add("read_revision", "특정 커밋의 파일 내용을 읽는다. 현재 파일과 과거 구현을 비교할 때 사용한다.",
            {{"path", "저장소 루트"}, {"commit", "전체 커밋 SHA"}, {"file", "저장소 기준 파일 경로"}});
    }
    if (scope_.useGitHub) {
        add("github_search", "연결된 GitHub 계정의 저장소를 이름과 설명으로 찾는다.",
            {{"query", "저장소 이름 또는 설명 검색어. 전체 목록이면 빈 문자열"}});
        add("github_read", "GitHub 커넥터에서 저장소·PR·코드 파일을 읽는다.",
            {{"repository", "owner/repository"},
             {"path", "저장소 안 파일 경로. 빈 문자열이면 저장소와 최근 PR 목록"},
             {"pull", "PR 번호. 파일을 읽을 때는 빈 문자열"}});
        add("github_list", "GitHub 커넥터에서 저장소 루트 또는 하위 폴더의 파일 목록을 확인한다.",
            {{"repository", "owner/repository"}, {"path", "폴더 경로. 빈 문자열이면 저장소 루트"}});
    }
    if (connected("gmail")) {
        add("gmail_search", "Gmail 커넥터에서 관련 메일을 검색한다. 본문은 필요한 메일만 읽는다.",
            {{"query", "Gmail 검색어"}});
        add("gmail_read", "Gmail 커넥터에서 검색 결과 메일의 본문을 읽는다.", {{"id", "메일 ID"}});
    }
    if (connected("drive")) {
        add("drive_search", "Google Drive 커넥터에서 파일 이름을 검색한다.", {{"query", "파일 이름 검색어"}});
        add("drive_read", "Google Drive 커넥터에서 텍스트 또는 Google 문서의 내용을 읽는다.", {{"id", "파일 ID"}});
    }
    if (connected("notion") && !remote("notion")) {
        add("notion_search", "Notion 커넥터에서 페이지 제목을 검색한다.", {{"query", "페이지 제목 검색어"}});
        add("notion_read", "Notion 커넥터에서 페이지의 블록 내용을 읽는다.", {{"id", "페이지 ID"}});
    }
    for (const auto& c : RemoteReadConnector::allCases())
        if (connected(c.id()) && remote(c.id())) append(c.specs());
    for (const auto& c : ExternalReadConnector::allCases())
        if (connected(c.id()) && !remote(c.id())) append(c.specs());
    if (scope_.useWeb) {
        add("web_search", "웹에서 자료를 검색한다. 사적인 대화·전체 기록·비밀 값은 검색어에 넣지 않는다.",
            {{"query", "공개해도 되는 주제 중심 검색어"}});
        add("web_read", "공개 웹 페이지의 본문을 읽는다.", {{"url", "검색되었거나 사용자가 제공한 HTTPS URL"}});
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
    const auto arguments = decodeArguments(call.arguments);
    const auto text = [&](const char* key) { return textArgument(arguments, key); };

    const auto prefix = namePrefix(call.name);
    if (access_.remoteConnectors.contains(prefix) && RemoteReadConnector::fromID(prefix))
        return remoteRead(prefix, call.name, arguments);

    const auto& name = call.name;
    if (name == "search_context") {
        const auto from = date(text("from"), 0, false);
        const auto to = date(text("to"), clock_(), true);
        return output(withoutOwnConversation(db_, scope_, search_.search(text("query"), from, to)));
    }
    if (name == "read_context")
        return output(
            withoutOwnConversation(db_, scope_, search_.read(text("id"), integerArgument(arguments, "start"))));
    if (name == "summarize_period") {
        const auto to = date(text("to"), clock_(), true);
        const auto from = date(text("from"), to - 604800, false);
        if (to <= from) throw ChatToolError::unavailable("시작일이 종료일보다 늦습니다.");
        std::optional<std::string> task;
        if (auto it = arguments.find("task"); it != arguments.end()) task = it->second;
        return output(search_.summarize(from, to, task, PeriodCalendar::current()));
    }
    if (name == "search_library") return output(library_.search(text("query"), currentLibraryIDs(), false));
    if (name == "read_library")
        return output({library_.read(text("id"), currentLibraryIDs(), integerArgument(arguments, "start"))});
    if (name == "list_files") return {listFiles(text("path"), text("query")), {}};
    if (name == "read_file") return output({readFile(text("path"), integerArgument(arguments, "start"))});
    if (name == "inspect_repository") return inspectRepository(text("path"));
    if (name == "read_revision") return readRevision(text("path"), text("commit"), text("file"));
    if (name == "web_search") return openAISearch(Text::prefix(text("query"), kWebQueryCharacters));
    if (name == "web_read") return webRead(webURL(text("url")));
    if (name == "github_read") return github(text("repository"), text("path"), text("pull"));
    if (name == "github_search") return githubSearch(text("query"));
    if (name == "github_list") return githubList(text("repository"), text("path"));
    if (name == "gmail_search") return gmailSearch(text("query"), kConnectorSearchLimit);
    if (name == "gmail_read") return gmailRead(text("id"), true);
    if (name == "drive_search") return driveSearch(text("query"), false);
    if (name == "drive_read") return driveRead(text("id"));
    if (name == "notion_search") return notionSearch(text("query"), false);
    if (name == "notion_read") return notionRead(text("id"));

    if (const auto external = ExternalReadConnector::fromID(prefix)) {
        const auto token = access_.connectorToken ? access_.connectorToken(prefix) : std::string();
        const auto resource = access_.connectorResource ? access_.connectorResource(prefix) : std::string();
        std::optional<std::string> reference;
        if (auto it = arguments.find("id"); it != arguments.end()) reference = it->second;
        return output(external->sources(text("query"), reference, token, resource, kConnectorSearchLimit, access_.stop));
    }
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
        for (auto& s : withoutOwnConversation(db_, scope_, search_.search(question, 0, clock_())))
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
