// Reads of the Google and Notion accounts the user connected (Gmail, Google
// Drive, Notion over its REST API) and the connection check of every
// connector. Each read asks for the token anew, sends its requests one after
// the other and answers with sources the model can cite.
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Chat/ConnectorHosts.hpp"
#include "TessaloomCore/Chat/ExternalReadConnector.hpp"
#include "TessaloomCore/Chat/RemoteReadConnector.hpp"
#include "TessaloomCore/Chat/RemoteReadSession.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <poppler-document.h>
#include <poppler-page.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

namespace tessaloom {
namespace {

constexpr double kRequestTimeout = 30;
constexpr std::size_t kExcerptCharacters = 20'000;
constexpr std::size_t kDriveContentBytes = 5'000'000;
constexpr int kPDFPages = 10;
constexpr const char* kNotionVersion = "2026-03-11";
constexpr const char* kSpreadsheetNote = "(첫 번째 시트만 포함)\n";
constexpr const char* kNotionMoreNote = "\n(하위 블록은 더 있지만 첫 100개만 읽었습니다.)";

std::string gmailAPI() { return ConnectorHosts::api("https://gmail.googleapis.com"); }
std::string googleAPI() { return ConnectorHosts::api("https://www.googleapis.com"); }
std::string notionAPI() { return ConnectorHosts::api("https://api.notion.com"); }

// A GET with the connector's bearer token. The token is asked for on every
// request, so a refresh between two requests of one read is taken up.
HTTPRequest connectorRequest(const ChatToolAccess& access, const std::string& id, std::string url) {
    const std::string token = access.connectorToken ? access.connectorToken(id) : std::string();
    if (token.empty()) throw ChatToolError::unavailable(id + " 커넥터를 설정에서 연결하세요.");
    HTTPRequest request;
    request.url = std::move(url);
    request.idleTimeout = kRequestTimeout;
    request.headers = {{"Authorization", "Bearer " + token}};
    if (id == "notion") request.headers.emplace_back("Notion-Version", kNotionVersion);
    // The token never travels on to wherever a redirect points.
    request.followRedirects = false;
    return request;
}

JSONValue fetch(const HTTPRequest& request, std::stop_token stop) { return ChatTools::json(request, true, stop); }

const JSONValue::Object& objectOrEmpty(const JSONValue* value) {
    static const JSONValue::Object empty;
    const auto* object = value ? value->objectValue() : nullptr;
    return object ? *object : empty;
}

const JSONValue::Array& arrayOrEmpty(const JSONValue* value) {
    static const JSONValue::Array empty;
    const auto* array = value ? value->arrayValue() : nullptr;
    return array ? *array : empty;
}

std::optional<std::string> member(const JSONValue::Object& object, const std::string& key) {
    const auto it = object.find(key);
    return it == object.end() ? std::nullopt : it->second.stringValue();
}

const JSONValue* find(const JSONValue::Object& object, const std::string& key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

bool allOf(std::string_view text, bool (*accept)(unsigned char)) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) { return accept(static_cast<unsigned char>(c)); });
}

bool isAlnum(unsigned char c) { return std::isalnum(c) != 0 && c < 128; }
bool isDriveIDChar(unsigned char c) { return isAlnum(c) || c == '-' || c == '_'; }

std::string dropPrefix(const std::string& id, std::string_view prefix) {
    return id.starts_with(prefix) ? id.substr(prefix.size()) : id;
}

bool readable(const std::vector<ChatSource>& sources) {
    return std::any_of(sources.begin(), sources.end(), [](const auto& s) { return !Text::trimmed(s.excerpt).empty(); });
}

// ---- Gmail ----------------------------------------------------------------

std::string gmailLocation(const std::string& id) { return "https://mail.google.com/mail/u/0/#all/" + id; }

// Gmail's base64url body data, padded, as strict base64: a stray blank or
// line break fails.
std::optional<std::string> base64URLDecoded(std::string data) {
    std::replace(data.begin(), data.end(), '-', '+');
    std::replace(data.begin(), data.end(), '_', '/');
    while (data.size() % 4 != 0) data.push_back('=');
    return Crypto::base64Decoded(data);
}

// The decoded text of the first part of the wanted type that holds text,
// depth first, a part before its own children.
std::optional<std::string> gmailBody(const JSONValue::Object& part, const std::string& mimeType) {
    if (member(part, "mimeType") == mimeType) {
        if (auto data = member(objectOrEmpty(find(part, "body")), "data")) {
            if (auto bytes = base64URLDecoded(*data)) {
                auto text = Text::sanitizedUTF8(*bytes);
                if (!Text::trimmed(text).empty()) return text;
            }
        }
    }
    for (const auto& child : arrayOrEmpty(find(part, "parts")))
        if (auto text = gmailBody(objectOrEmpty(&child), mimeType)) return text;
    return std::nullopt;
}

// ---- Drive ----------------------------------------------------------------

std::string driveLocation(const JSONValue::Object& file, const std::string& id) {
    if (auto link = member(file, "webViewLink")) return *link;
    return "https://drive.google.com/open?id=" + URLText::percentEncoded(id);
}

ChatSource driveSource(const JSONValue::Object& file, const std::string& id) {
    return {"drive:" + id, member(file, "name").value_or("Drive 파일"), driveLocation(file, id), {}};
}

std::string pdfText(const std::string& bytes) {
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!document || document->is_locked()) throw ChatToolError::unavailable("PDF 텍스트를 추출하지 못했습니다.");
    std::vector<std::string> pages;
    for (int i = 0; i < std::min(document->pages(), kPDFPages); ++i) {
        std::string text;
        if (std::unique_ptr<poppler::page> page(document->create_page(i)); page) {
            const auto utf8 = page->text().to_utf8();
            text = Text::sanitizedUTF8(std::string_view(utf8.data(), utf8.size()));
            // Poppler ends every page with a line break and a form feed.
            while (!text.empty() && (text.back() == '\f' || text.back() == '\n')) text.pop_back();
        }
        pages.push_back(std::move(text));
    }
    return Text::joined(pages);
}

// ---- Notion ---------------------------------------------------------------

std::string notionLocation(const JSONValue::Object& object, const std::string& id) {
    if (auto url = member(object, "url")) return *url;
    return "https://www.notion.so/" + URLText::percentEncoded(id);
}

std::optional<std::string> firstPlainText(const JSONValue* richText) {
    const auto& runs = arrayOrEmpty(richText);
    if (runs.empty() || !runs.front().objectValue()) return std::nullopt;
    return member(*runs.front().objectValue(), "plain_text");
}

std::string notionTitle(const JSONValue::Object& result) {
    for (const auto& [name, property] : objectOrEmpty(find(result, "properties"))) {
        const auto* title = property.find("title");
        if (title && title->arrayValue())
            if (auto text = firstPlainText(title)) return *text;
    }
    if (auto text = firstPlainText(find(result, "title"))) return *text;
    return "Notion 페이지";
}

std::string blockText(const JSONValue::Object& block) {
    const auto type = member(block, "type").value_or("");
    const auto& content = objectOrEmpty(find(block, type));
    std::string text;
    for (const auto& run : arrayOrEmpty(find(content, "rich_text")))
        if (const auto* object = run.objectValue())
            if (auto plain = member(*object, "plain_text")) text += *plain;
    if (text.empty()) text = member(content, "title").value_or("");
    return text;
}

}  // namespace

ChatToolOutput ChatTools::gmailSearch(const std::string& query, int limit) const {
    const std::string list = gmailAPI() + "/gmail/v1/users/me/messages?" +
                             URLText::formEncoded({{"q", Text::prefix(query, 300)}, {"maxResults", std::to_string(limit)}});
    const auto answer = fetch(connectorRequest(access_, "gmail", list), access_.stop);
    std::vector<ChatSource> sources;
    for (const auto& entry : arrayOrEmpty(answer.find("messages"))) {
        const auto* object = entry.objectValue();
        const auto id = object ? member(*object, "id") : std::nullopt;
        // The id goes into the next request's path: anything but the API's
        // plain letters and digits is passed over.
        if (!id || !allOf(*id, isAlnum)) continue;
        const std::string url = gmailAPI() + "/gmail/v1/users/me/messages/" + *id +
                                "?format=metadata&metadataHeaders=Subject&metadataHeaders=From&metadataHeaders=Date";
        const auto message = fetch(connectorRequest(access_, "gmail", url), access_.stop);
        const auto& fields = objectOrEmpty(&message);
        std::map<std::string, std::string> headers;
        for (const auto& header : arrayOrEmpty(find(objectOrEmpty(find(fields, "payload")), "headers"))) {
            const auto* h = header.objectValue();
            if (!h) continue;
            const auto name = member(*h, "name");
            const auto value = member(*h, "value");
            if (name && value) headers.emplace(Text::asciiLowercased(*name), *value);  // the first one wins
        }
        auto header = [&](const char* name) {
            const auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        };
        const auto subject = headers.find("subject");
        sources.push_back({"gmail:" + *id, subject == headers.end() ? "제목 없는 메일" : subject->second, gmailLocation(*id),
                           "보낸 사람: " + header("from") + " · 날짜: " + header("date") + "\n" +
                               member(fields, "snippet").value_or("")});
    }
    return output(std::move(sources));
}

ChatToolOutput ChatTools::gmailRead(const std::string& messageID, bool allowSnippet) const {
    const auto id = dropPrefix(messageID, "gmail:");
    if (!allOf(id, isAlnum)) throw ChatToolError::unavailable("메일 ID가 올바르지 않습니다.");
    const auto message =
        fetch(connectorRequest(access_, "gmail", gmailAPI() + "/gmail/v1/users/me/messages/" + id + "?format=full"),
              access_.stop);
    const auto& fields = objectOrEmpty(&message);
    const auto& payload = objectOrEmpty(find(fields, "payload"));
    std::string title = "제목 없는 메일";
    for (const auto& header : arrayOrEmpty(find(payload, "headers"))) {
        const auto* h = header.objectValue();
        const auto name = h ? member(*h, "name") : std::nullopt;
        if (name && Text::asciiLowercased(*name) == "subject") {
            title = member(*h, "value").value_or("제목 없는 메일");
            break;
        }
    }
    std::string body;
    if (auto plain = gmailBody(payload, "text/plain")) body = std::move(*plain);
    else if (auto html = gmailBody(payload, "text/html")) body = ChatTools::htmlText(*html, access_.stop);
    else if (allowSnippet) body = member(fields, "snippet").value_or("");
    return output({{"gmail:" + id, title, gmailLocation(id), Text::prefix(body, kExcerptCharacters)}});
}

ChatToolOutput ChatTools::driveSearch(const std::string& query, bool onlyReadable) const {
    std::string escaped;
    for (char c : Text::prefix(query, 200)) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '\'') escaped += "\\'";
        else escaped.push_back(c);
    }
    std::vector<std::string> clauses{"trashed = false"};
    if (!escaped.empty()) clauses.push_back("name contains '" + escaped + "'");
    if (onlyReadable)
        clauses.emplace_back("(mimeType = 'application/vnd.google-apps.document' or mimeType = "
                             "'application/vnd.google-apps.spreadsheet' or mimeType contains 'text/')");
    const std::string url = googleAPI() + "/drive/v3/files?" +
                            URLText::formEncoded({{"q", Text::joined(clauses, " and ")},
                                                  {"fields", "files(id,name,mimeType,webViewLink,description),nextPageToken"},
                                                  {"pageSize", onlyReadable ? "1" : "20"}});
    const auto answer = fetch(connectorRequest(access_, "drive", url), access_.stop);
    std::vector<ChatSource> sources;
    for (const auto& entry : arrayOrEmpty(answer.find("files"))) {
        const auto* file = entry.objectValue();
        const auto id = file ? member(*file, "id") : std::nullopt;
        if (!id) continue;
        auto source = driveSource(*file, *id);
        source.excerpt = member(*file, "description").value_or(member(*file, "mimeType").value_or(""));
        sources.push_back(std::move(source));
    }
    return output(std::move(sources));
}

ChatToolOutput ChatTools::driveRead(const std::string& fileID) const {
    const auto id = dropPrefix(fileID, "drive:");
    if (!allOf(id, isDriveIDChar)) throw ChatToolError::unavailable("Drive 파일 ID가 올바르지 않습니다.");
    const std::string fileURL = googleAPI() + "/drive/v3/files/" + id;
    const auto metadata =
        fetch(connectorRequest(access_, "drive", fileURL + "?fields=id,name,mimeType,webViewLink"), access_.stop);
    const auto& file = objectOrEmpty(&metadata);
    const auto type = member(file, "mimeType").value_or("");

    std::string content;
    if (type == "application/vnd.google-apps.document" || type == "application/vnd.google-apps.presentation")
        content = "/export?mimeType=text%2Fplain";
    else if (type == "application/vnd.google-apps.spreadsheet")
        content = "/export?mimeType=text%2Fcsv";
    else if (type.starts_with("text/") || type == "application/json" || type == "application/pdf")
        content = "?alt=media";
    else
        throw ChatToolError::unavailable("현재 문서·시트·슬라이드·PDF·텍스트 파일을 읽을 수 있습니다.");

    auto request = connectorRequest(access_, "drive", fileURL + content);
    request.maxBodyBytes = kDriveContentBytes;
    std::string body;
    long status = 0;
    try {
        status = HTTPClient::shared().stream(
            request,
            [&](long code, std::string_view bytes) {
                if (code != 200) return false;
                body.append(bytes);
                return true;
            },
            access_.stop);
    } catch (const HTTPError& error) {
        if (error.kase() != HTTPError::Case::bodyTooLarge) throw;
        status = 0;
    }
    if (status != 200) throw ChatToolError::unavailable("Drive 파일을 읽지 못했거나 크기가 너무 큽니다.");

    const bool spreadsheet = type == "application/vnd.google-apps.spreadsheet";
    const std::string text = type == "application/pdf" ? pdfText(body) : Text::sanitizedUTF8(body);
    auto source = driveSource(file, id);
    source.excerpt = (spreadsheet ? kSpreadsheetNote : "") + Text::prefix(text, kExcerptCharacters);
    return output({std::move(source)});
}

ChatToolOutput ChatTools::notionSearch(const std::string& query, bool onlyPages) const {
    auto request = connectorRequest(access_, "notion", notionAPI() + "/v1/search");
    request.method = "POST";
    request.headers.emplace_back("Content-Type", "application/json");
    JSONValue::Object body{{"page_size", JSONValue(onlyPages ? 1 : 20)}};
    if (!query.empty()) body.emplace("query", JSONValue(Text::prefix(query, 200)));
    if (onlyPages) body.emplace("filter", JSONValue(JSONValue::Object{{"property", "object"}, {"value", "page"}}));
    request.body = JSONValue(std::move(body)).dump();

    const auto answer = fetch(request, access_.stop);
    std::vector<ChatSource> sources;
    for (const auto& entry : arrayOrEmpty(answer.find("results"))) {
        const auto* result = entry.objectValue();
        const auto id = result ? member(*result, "id") : std::nullopt;
        if (!id) continue;
        sources.push_back({"notion:" + *id, notionTitle(*result), notionLocation(*result, *id),
                           member(*result, "last_edited_time").value_or("")});
    }
    return output(std::move(sources));
}

ChatToolOutput ChatTools::notionRead(const std::string& pageID) const {
    const auto id = dropPrefix(pageID, "notion:");
    if (!Crypto::isUUIDText(id)) throw ChatToolError::unavailable("Notion 페이지 ID가 올바르지 않습니다.");
    const auto page = fetch(connectorRequest(access_, "notion", notionAPI() + "/v1/pages/" + id), access_.stop);
    const auto blocks =
        fetch(connectorRequest(access_, "notion", notionAPI() + "/v1/blocks/" + id + "/children?page_size=100"),
              access_.stop);
    std::vector<std::string> texts;
    for (const auto& block : arrayOrEmpty(blocks.find("results")))
        if (auto text = blockText(objectOrEmpty(&block)); !text.empty()) texts.push_back(std::move(text));
    const auto* more = blocks.find("has_more");
    const bool hasMore = more && more->boolValue() == true;
    return output({{"notion:" + id, "Notion 페이지", notionLocation(objectOrEmpty(&page), id),
                    Text::prefix(Text::joined(texts), kExcerptCharacters) + (hasMore ? kNotionMoreNote : "")}});
}

bool ChatTools::checkConnector(const std::string& id) const {
    if (access_.remoteConnectors.contains(id))
        if (const auto remote = RemoteReadConnector::fromID(id)) {
            const std::string token = access_.connectorToken ? access_.connectorToken(id) : std::string();
            if (token.empty()) throw ChatToolError::unavailable(id + " 커넥터를 설정에서 연결하세요.");
            return RemoteReadSession(*remote, token, access_.stop).checkSearchAndRead();
        }
    if (id == "github") {
        const auto found = githubSearch("");
        if (found.sources.empty()) return false;
        return readable(github(found.sources.front().title, "", "").sources);
    }
    if (id == "gmail") {
        const auto found = gmailSearch("", 3);
        for (const auto& message : found.sources)
            if (readable(gmailRead(message.id, false).sources)) return true;
        return false;
    }
    if (id == "drive") {
        const auto found = driveSearch("", true);
        return !found.sources.empty() && readable(driveRead(found.sources.front().id).sources);
    }
    if (id == "notion") {
        const auto found = notionSearch("", true);
        return !found.sources.empty() && readable(notionRead(found.sources.front().id).sources);
    }
    const auto external = ExternalReadConnector::fromID(id);
    if (!external) throw ChatToolError::unavailable("알 수 없는 커넥터입니다.");
    const std::string token = access_.connectorToken ? access_.connectorToken(id) : std::string();
    const std::string resource = access_.connectorResource ? access_.connectorResource(id) : std::string();
    const auto found = external->sources("", std::nullopt, token, resource, 1);
    if (found.empty()) return false;
    if (external->kase() == ExternalReadConnector::Case::slack) return readable({found.front()});
    return readable(external->sources("", found.front().id, token, resource, 10));
}

}  // namespace tessaloom
