#include "TessaloomCore/Chat/ExternalReadConnector.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Chat/ConnectorHosts.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Support/KoreanParticle.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ctime>
#include <map>

namespace tessaloom {
namespace {

using Case = ExternalReadConnector::Case;
using Object = JSONValue::Object;

constexpr double kRequestTimeout = 18;
constexpr std::size_t kQueryCharacters = 250;
constexpr std::size_t kTitleCharacters = 160;
constexpr std::size_t kExcerptCharacters = 12'000;
constexpr std::size_t kFigmaLines = 250;
constexpr std::size_t kFigmaLineCharacters = 500;
constexpr const char* kLovableVersion = "2026-09-11";
constexpr const char* kSlackEverything = "after:2000-01-01";

struct Service {
    const char* id;
    const char* name;
    const char* api;  // published API origin
    const char* searchSubject;
    const char* readSubject;  // nullptr: no read tool
};

const Service& service(Case c) {
    static const Service table[] = {
        {"figma", "Figma", "https://api.figma.com", "지정한 폴더의 디자인 파일 이름", "파일의 화면·레이어 이름과 텍스트"},
        {"slack", "Slack", "https://slack.com", "메시지 본문과 원문 링크", nullptr},
        {"discord", "Discord", "https://discord.com", "지정한 채널의 최근 100개 메시지 본문", "메시지 본문"},
        {"higgsfield", "Higgsfield", "https://platform.higgsfield.ai", "등록한 API 요청의 ID 또는 상태",
         "API 요청 상태와 결과 파일 종류"},
        {"canva", "Canva", "https://api.canva.com", "디자인 제목", "디자인 제목·종류·페이지 수와 수정 시각"},
        {"lovable", "Lovable", "https://api.lovable.dev", "지정한 워크스페이스의 프로젝트 이름과 설명",
         "프로젝트 설명과 공개 상태"},
    };
    return table[static_cast<int>(c)];
}

const JSONValue* find(const Object& object, const std::string& key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

std::optional<std::string> text(const Object& object, const std::string& key) {
    const auto* value = find(object, key);
    return value ? value->stringValue() : std::nullopt;
}

const JSONValue::Array& arrayOrEmpty(const JSONValue* value) {
    static const JSONValue::Array empty;
    const auto* array = value ? value->arrayValue() : nullptr;
    return array ? *array : empty;
}

bool contains(const std::string& text, const std::string& query) {
    return query.empty() || Text::findCaseless(text, query).has_value();
}

// U+000A–U+000D, U+0085, U+2028 and U+2029: a header value must not break.
bool hasLineBreak(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x0A && c <= 0x0D) return true;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return true;
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9))
            return true;
    }
    return false;
}

// A path piece taken from a service's answer, safe inside a web address.
std::string pathPiece(std::string_view text) { return URLText::percentEncoded(text); }

std::optional<std::string> isoTime(double seconds) {
    if (!std::isfinite(seconds) || std::fabs(seconds) > 253'402'300'799.0) return std::nullopt;  // past year 9999
    const auto whole = static_cast<std::time_t>(std::floor(seconds));
    std::tm tm{};
    if (!gmtime_r(&whole, &tm)) return std::nullopt;
    char buffer[32];
    if (std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &tm) == 0) return std::nullopt;
    return std::string(buffer);
}

void figmaText(const JSONValue* node, std::vector<std::string>& lines) {
    const auto* object = node ? node->objectValue() : nullptr;
    if (!object || lines.size() >= kFigmaLines) return;
    const auto line = text(*object, "characters") ? text(*object, "characters") : text(*object, "name");
    if (line && !line->empty()) lines.push_back(Text::prefix(*line, kFigmaLineCharacters));
    for (const auto& child : arrayOrEmpty(find(*object, "children"))) figmaText(&child, lines);
}

std::optional<ChatSource> canvaDesign(const JSONValue& value) {
    const auto* design = value.objectValue();
    const auto id = design ? text(*design, "id") : std::nullopt;
    if (!id) return std::nullopt;
    std::vector<std::string> kinds;
    for (const auto& kind : arrayOrEmpty(find(*design, "design_types")))
        if (auto s = kind.stringValue()) kinds.push_back(std::move(*s));
    std::vector<std::string> parts{kinds.empty() ? std::string("디자인") : Text::joined(kinds, ", ")};
    if (const auto* pages = find(*design, "page_count"))
        if (const auto n = pages->doubleValue(); n && std::floor(*n) == *n && *n >= -9.223372036854775808e18 && *n < 9.223372036854775808e18)
            parts.push_back(std::to_string(static_cast<long long>(*n)) + "페이지");
    if (const auto* updated = find(*design, "updated_at"))
        if (const auto seconds = updated->doubleValue())
            if (auto iso = isoTime(*seconds)) parts.push_back(std::move(*iso));
    return ChatSource{"canva:" + *id, text(*design, "title").value_or("Canva"),
                      "https://www.canva.com/design/" + pathPiece(*id) + "/view", Text::joined(parts, " · ")};
}

std::optional<ChatSource> lovableProject(const JSONValue& value) {
    const auto* project = value.objectValue();
    const auto id = project ? text(*project, "id") : std::nullopt;
    if (!id) return std::nullopt;
    std::vector<std::string> parts;
    if (auto description = text(*project, "description")) parts.push_back(std::move(*description));
    const auto* published = find(*project, "is_published");
    parts.emplace_back(published && published->boolValue() == true ? "게시됨" : "게시 전");
    if (auto edited = text(*project, "last_edited_at")) parts.push_back(std::move(*edited));
    return ChatSource{"lovable:" + *id, text(*project, "name").value_or("Lovable"),
                      "https://lovable.dev/projects/" + pathPiece(*id), Text::joined(parts)};
}

std::optional<ChatSource> discordMessage(const JSONValue& value, const std::string& channel, const std::string& guild) {
    const auto* message = value.objectValue();
    const auto id = message ? text(*message, "id") : std::nullopt;
    if (!id) return std::nullopt;
    std::string author = "메시지";
    if (const auto* who = find(*message, "author"); who && who->objectValue()) {
        if (auto name = text(*who->objectValue(), "global_name")) author = *name;
        else if (auto user = text(*who->objectValue(), "username")) author = *user;
    }
    std::vector<std::string> files;
    for (const auto& attachment : arrayOrEmpty(find(*message, "attachments")))
        if (const auto* a = attachment.objectValue())
            if (auto name = text(*a, "filename")) files.push_back(std::move(*name));
    std::vector<std::string> parts;
    if (auto content = text(*message, "content"); content && !content->empty()) parts.push_back(std::move(*content));
    if (auto names = Text::joined(files, ", "); !names.empty()) parts.push_back(std::move(names));
    const std::string guildPiece = guild == "@me" ? guild : pathPiece(guild);
    return ChatSource{"discord:" + *id, "Discord · " + author,
                      "https://discord.com/channels/" + guildPiece + "/" + pathPiece(channel) + "/" + pathPiece(*id),
                      Text::joined(parts)};
}

// The requests of one connector call, with its token.
class Client {
public:
    Client(ExternalReadConnector connector, const std::string& token, std::stop_token stop)
        : connector_(connector), token_(token), stop_(std::move(stop)) {}

    std::string name() const { return connector_.name(); }

    std::string identifier(std::string_view value) const {
        const auto trimmed = Text::trimmed(value);
        const bool valid = !trimmed.empty() && trimmed.size() <= 128 &&
                           std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
                               return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
                           });
        if (!valid) throw ChatToolError::unavailable(name() + " 자료 ID를 확인하세요.");
        return trimmed;
    }

    JSONValue json(const std::string& path, const std::map<std::string, std::string>& query) const {
        if (token_.empty() || hasLineBreak(token_)) throw ChatToolError::unavailable(name() + " 연결 정보를 확인하세요.");
        std::string address = ConnectorHosts::api(service(connector_.kase()).api) + path;
        if (!URLParts::parse(address)) throw ChatToolError::unavailable(name() + " 연결 정보를 확인하세요.");
        if (!query.empty()) address += "?" + URLText::formEncoded({query.begin(), query.end()});
        if (!URLText::isWebAddress(address)) throw ChatToolError::unavailable(name() + " 요청 주소가 올바르지 않습니다.");

        HTTPRequest request;
        request.url = std::move(address);
        request.idleTimeout = kRequestTimeout;
        request.headers = {{"Accept", "application/json"}};
        switch (connector_.kase()) {
            case Case::figma:
                request.headers.emplace_back("X-Figma-Token", token_);
                request.credentialHeaders = {"X-Figma-Token"};
                break;
            case Case::slack:
            case Case::canva: request.headers.emplace_back("Authorization", "Bearer " + token_); break;
            case Case::discord: request.headers.emplace_back("Authorization", "Bot " + token_); break;
            case Case::higgsfield: request.headers.emplace_back("Authorization", "Key " + token_); break;
            case Case::lovable:
                request.headers.emplace_back("Lovable-API-Key", token_);
                request.headers.emplace_back("Lovable-Version", kLovableVersion);
                request.credentialHeaders = {"Lovable-API-Key"};
                break;
        }
        return ChatTools::json(request, true, stop_);
    }

    Object get(const std::string& path, const std::map<std::string, std::string>& query = {}) const {
        const auto answer = json(path, query);
        if (!answer.objectValue()) throw ChatToolError::unavailable(name() + " 응답을 읽을 수 없습니다.");
        return *answer.objectValue();
    }

private:
    ExternalReadConnector connector_;
    const std::string& token_;
    std::stop_token stop_;
};

std::vector<ChatSource> figma(const Client& client, const std::string& query, const std::optional<std::string>& reference,
                              const std::string& resource, int limit) {
    const auto folder = client.identifier(resource);
    const auto listing = client.get("/v2/folders/" + folder + "/files");
    const auto& files = arrayOrEmpty(find(listing, "files"));
    auto location = [](const std::string& key) { return "https://www.figma.com/file/" + pathPiece(key); };
    if (reference) {
        const bool listed = std::any_of(files.begin(), files.end(), [&](const JSONValue& f) {
            return f.objectValue() && text(*f.objectValue(), "key") == *reference;
        });
        if (!listed) throw ChatToolError::unavailable("지정한 Figma 폴더에 있는 파일만 읽을 수 있습니다.");
        const auto file = client.get("/v1/files/" + *reference, {{"depth", "5"}});
        std::vector<std::string> lines;
        figmaText(find(file, "document"), lines);
        return {{"figma:" + *reference, text(file, "name").value_or("Figma"), location(*reference), Text::joined(lines)}};
    }
    std::vector<ChatSource> out;
    for (const auto& entry : files) {
        if (static_cast<int>(out.size()) >= limit) break;
        const auto* f = entry.objectValue();
        const auto key = f ? text(*f, "key") : std::nullopt;
        const auto name = f ? text(*f, "name") : std::nullopt;
        if (!key || !name || !contains(*name, query)) continue;
        out.push_back({"figma:" + *key, *name, location(*key), text(*f, "last_modified").value_or("")});
    }
    return out;
}

std::vector<ChatSource> slack(const Client& client, const std::string& query, int limit) {
    const auto answer = client.get("/api/search.messages",
                                   {{"count", std::to_string(limit)}, {"query", query.empty() ? kSlackEverything : query}});
    const auto* ok = find(answer, "ok");
    if (!ok || ok->boolValue() != true)
        throw ChatToolError::unavailable("Slack 검색에 실패했습니다. 사용자 토큰에 search:read 권한이 있는지 확인하세요.");
    const auto* messages = find(answer, "messages");
    const auto* matches = messages && messages->objectValue() ? find(*messages->objectValue(), "matches") : nullptr;
    std::vector<ChatSource> out;
    for (const auto& entry : arrayOrEmpty(matches)) {
        const auto* match = entry.objectValue();
        const auto body = match ? text(*match, "text") : std::nullopt;
        const auto permalink = match ? text(*match, "permalink") : std::nullopt;
        if (!body || !permalink) continue;
        const auto parts = URLParts::parse(*permalink);
        if (!parts || parts->scheme != "https") continue;
        std::optional<std::string> channel;
        if (const auto* c = find(*match, "channel"); c && c->objectValue()) channel = text(*c->objectValue(), "name");
        out.push_back({"slack:" + *permalink, "Slack · " + channel.value_or("메시지"), *permalink, *body});
    }
    return out;
}

std::vector<ChatSource> discord(const Client& client, const std::string& query, const std::optional<std::string>& reference,
                                const std::string& resource, int limit) {
    const auto channel = client.identifier(resource);
    const auto info = client.get("/api/v10/channels/" + channel);
    const auto guild = text(info, "guild_id").value_or("@me");
    if (reference) {
        const auto message = client.get("/api/v10/channels/" + channel + "/messages/" + *reference);
        if (auto source = discordMessage(JSONValue(message), channel, guild)) return {std::move(*source)};
        return {};
    }
    const auto list = client.json("/api/v10/channels/" + channel + "/messages", {{"limit", limit == 1 ? "3" : "100"}});
    const auto& messages = arrayOrEmpty(&list);
    std::vector<ChatSource> out;
    for (const auto& message : messages)
        if (auto source = discordMessage(message, channel, guild)) out.push_back(std::move(*source));
    if (!messages.empty() && std::none_of(out.begin(), out.end(), [](const auto& s) { return !s.excerpt.empty(); }))
        throw ChatToolError::unavailable("Discord 메시지 본문을 읽을 수 없습니다. 봇의 Message Content 권한을 확인하세요.");
    std::erase_if(out, [&](const auto& s) { return !contains(s.excerpt, query); });
    if (static_cast<int>(out.size()) > limit) out.resize(static_cast<std::size_t>(std::max(limit, 0)));
    return out;
}

std::vector<ChatSource> higgsfield(const Client& client, const std::string& query,
                                   const std::optional<std::string>& reference, const std::string& resource, int limit) {
    std::vector<std::string> ids;
    const auto pieces = Text::words(resource, [](char32_t c) {
        return !(c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 ||
                 c == 0xA0 || c == 0x1680 || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 ||
                 (c >= 0x2000 && c <= 0x200A));
    });
    for (const auto& piece : pieces) ids.push_back(client.identifier(piece));
    if (ids.empty() || ids.size() > 10 || !std::all_of(ids.begin(), ids.end(), Crypto::isUUIDText))
        throw ChatToolError::unavailable("Higgsfield API 요청 ID를 1개에서 10개까지 입력하세요.");
    if (reference) {
        if (std::find(ids.begin(), ids.end(), *reference) == ids.end())
            throw ChatToolError::unavailable("등록한 Higgsfield 요청만 읽을 수 있습니다.");
        ids = {*reference};
    }
    std::vector<ChatSource> out;
    for (const auto& id : ids) {
        if (static_cast<int>(out.size()) >= limit) break;
        const auto answer = client.get("/requests/" + id + "/status");
        const auto status = text(answer, "status").value_or("");
        if (!contains(id + " " + status, query)) continue;
        std::string excerpt = "상태 " + status + " · 이미지 " + std::to_string(arrayOrEmpty(find(answer, "images")).size()) + "개";
        if (const auto* video = find(answer, "video"); video && video->objectValue()) excerpt += " · 영상 있음";
        const auto* audio = find(answer, "audio");
        if ((audio && audio->objectValue()) || !arrayOrEmpty(find(answer, "audios")).empty()) excerpt += " · 오디오 있음";
        out.push_back({"higgsfield:" + id, "Higgsfield · " + id, "https://higgsfield.ai", std::move(excerpt)});
    }
    return out;
}

std::vector<ChatSource> canva(const Client& client, const std::string& query, const std::optional<std::string>& reference,
                              int limit) {
    if (reference) {
        const auto answer = client.get("/rest/v1/designs/" + *reference);
        if (const auto* design = find(answer, "design"))
            if (auto source = canvaDesign(*design)) return {std::move(*source)};
        return {};
    }
    std::map<std::string, std::string> items{{"limit", std::to_string(limit)}};
    if (!query.empty()) items.emplace("query", query);
    std::vector<ChatSource> out;
    const auto listing = client.get("/rest/v1/designs", items);
    for (const auto& design : arrayOrEmpty(find(listing, "items")))
        if (auto source = canvaDesign(design)) out.push_back(std::move(*source));
    return out;
}

std::vector<ChatSource> lovable(const Client& client, const std::string& query, const std::optional<std::string>& reference,
                                const std::string& resource, int limit) {
    const auto workspace = client.identifier(resource);
    if (reference) {
        const auto answer = client.json("/v1/projects/" + *reference, {});
        const auto* project = answer.objectValue();
        if (!project || text(*project, "workspace_id") != workspace)
            throw ChatToolError::unavailable("연결한 Lovable 워크스페이스의 프로젝트만 읽을 수 있습니다.");
        if (auto source = lovableProject(answer)) return {std::move(*source)};
        return {};
    }
    std::map<std::string, std::string> items{{"limit", std::to_string(limit)}, {"workspace_id", workspace}};
    if (!query.empty()) items.emplace("query", query);
    std::vector<ChatSource> out;
    const auto listing = client.get("/v1/projects", items);
    for (const auto& project : arrayOrEmpty(find(listing, "data")))
        if (auto source = lovableProject(project)) out.push_back(std::move(*source));
    return out;
}

}  // namespace

const std::vector<ExternalReadConnector>& ExternalReadConnector::allCases() {
    static const std::vector<ExternalReadConnector> all{
        ExternalReadConnector(Case::figma),      ExternalReadConnector(Case::slack), ExternalReadConnector(Case::discord),
        ExternalReadConnector(Case::higgsfield), ExternalReadConnector(Case::canva), ExternalReadConnector(Case::lovable)};
    return all;
}

std::optional<ExternalReadConnector> ExternalReadConnector::fromID(std::string_view id) {
    for (const auto& c : allCases())
        if (id == service(c.case_).id) return c;
    return std::nullopt;
}

std::string ExternalReadConnector::id() const { return service(case_).id; }
std::string ExternalReadConnector::name() const { return service(case_).name; }

std::vector<ToolSpec> ExternalReadConnector::specs() const {
    const auto& s = service(case_);
    const auto object = [](const std::string& subject) {
        return subject + KoreanParticle::after(subject, KoreanParticle::Kind::object);
    };
    std::vector<ToolSpec> out{ChatTools::spec(id() + "_search",
                                              name() + "에서 " + object(s.searchSubject) + " 찾아 채팅의 참고 자료로 사용한다.",
                                              {{"query", "검색에 필요한 짧은 검색어. 비밀 값이나 대화 전체를 넣지 않는다."}})};
    if (s.readSubject)
        out.push_back(ChatTools::spec(id() + "_read", name() + "에서 " + object(s.readSubject) + " 읽는다.", {{"id", "검색 결과의 ID"}}));
    return out;
}

std::vector<ChatSource> ExternalReadConnector::sources(const std::string& query, const std::optional<std::string>& reference,
                                                       const std::string& token, const std::string& resource,
                                                       int limit, std::stop_token stop) const {
    const Client client(*this, token, std::move(stop));
    const auto trimmedQuery = Text::prefix(Text::trimmed(query), kQueryCharacters);
    std::optional<std::string> item;
    if (reference) {
        const std::string prefix = id() + ":";
        item = client.identifier(reference->starts_with(prefix) ? std::string_view(*reference).substr(prefix.size())
                                                                : std::string_view(*reference));
    }
    std::vector<ChatSource> out;
    switch (case_) {
        case Case::figma: out = figma(client, trimmedQuery, item, resource, limit); break;
        case Case::slack: out = slack(client, trimmedQuery, limit); break;
        case Case::discord: out = discord(client, trimmedQuery, item, resource, limit); break;
        case Case::higgsfield: out = higgsfield(client, trimmedQuery, item, resource, limit); break;
        case Case::canva: out = canva(client, trimmedQuery, item, limit); break;
        case Case::lovable: out = lovable(client, trimmedQuery, item, resource, limit); break;
    }
    for (auto& source : out) {
        source.title = Text::prefix(source.title, kTitleCharacters);
        source.excerpt = Text::prefix(source.excerpt, kExcerptCharacters);
    }
    return out;
}

void ExternalReadConnector::verify(const std::string& token, const std::string& resource) const {
    sources(case_ == Case::slack ? kSlackEverything : "", std::nullopt, token, resource, 1);
}

}  // namespace tessaloom
