#include "TessaloomCore/Chat/RemoteReadSession.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <limits>
#include <set>

namespace tessaloom {
namespace {

constexpr std::array<std::string_view, 4> kSupportedVersions{"2024-11-05", "2025-03-26", "2025-06-18", "2025-11-25"};
constexpr std::size_t kReadCharacters = 24'000;

const JSONValue* member(const JSONValue::Object& object, const std::string& key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &it->second;
}

std::optional<std::string> stringMember(const JSONValue::Object& object, const std::string& key) {
    const auto* value = member(object, key);
    return value ? value->stringValue() : std::nullopt;
}

// The result of the reply to `id` in one JSON text; nothing when the text is
// no reply to that request.
std::optional<JSONValue::Object> decodeReply(std::string_view bytes, const std::string& id) {
    if (bytes.empty()) return std::nullopt;
    JSONValue value;
    try {
        value = JSONValue::parse(bytes);
    } catch (const JSONError&) {
        return std::nullopt;
    }
    static const JSONValue::Object empty;
    const auto& reply = value.objectValue() ? *value.objectValue() : empty;
    if (stringMember(reply, "id") != id) return std::nullopt;
    if (const auto* error = member(reply, "error"); error && error->objectValue())
        throw ChatToolError::unavailable(Text::prefix(stringMember(*error->objectValue(), "message").value_or("커넥터 요청 실패"),
                                                      RemoteReadSession::kMaxErrorCharacters));
    if (const auto* result = member(reply, "result"); result && result->objectValue()) return *result->objectValue();
    throw ChatToolError::unavailable("커넥터 응답 형식이 올바르지 않습니다.");
}

ChatToolError tooLarge() { return ChatToolError::unavailable("커넥터 응답이 너무 큽니다."); }
ChatToolError unanswered() { return ChatToolError::unavailable("커넥터에서 요청에 맞는 응답을 받지 못했습니다."); }

bool hasText(const JSONValue::Object& result) { return !Text::trimmed(RemoteReadSession::text(result)).empty(); }

bool isHTTPSAddress(const std::string& text) {
    const auto parts = URLParts::parse(text);
    return parts && parts->scheme == "https" && parts->host && !parts->host->empty() && !parts->user;
}

}  // namespace

namespace ConnectorHTTP {

long stream(HTTPRequest request, const HTTPClient::DataHandler& onData, std::stop_token stop) {
    request.followRedirects = false;
    return HTTPClient::shared().stream(request, onData, stop);
}

HTTPResponse send(HTTPRequest request, std::stop_token stop) {
    request.followRedirects = false;
    return HTTPClient::shared().send(request, stop);
}

}  // namespace ConnectorHTTP

// ---- MCPReplyReader ---------------------------------------------------------

std::optional<JSONValue::Object> MCPReplyReader::endEvent() {
    const auto text = std::move(data_);
    data_.clear();
    dataLines_ = 0;
    return decodeReply(text, id_);
}

std::optional<JSONValue::Object> MCPReplyReader::feed(std::string_view bytes) {
    const std::size_t allowed = std::min(bytes.size(), kMaxBytes - read_);
    const std::string_view taken = bytes.substr(0, allowed);
    read_ += allowed;
    if (!events_) {
        buffer_.append(taken);
    } else {
        std::size_t start = 0;
        while (start < taken.size()) {
            const auto* found = static_cast<const char*>(std::memchr(taken.data() + start, '\n', taken.size() - start));
            if (!found) {
                buffer_.append(taken.substr(start));
                break;
            }
            const std::size_t end = static_cast<std::size_t>(found - taken.data());
            buffer_.append(taken.substr(start, end - start));
            start = end + 1;
            if (buffer_.ends_with('\r')) buffer_.pop_back();
            if (buffer_.empty()) {
                if (auto result = endEvent()) return result;
            } else if (buffer_.starts_with("data:")) {
                std::string_view rest = std::string_view(buffer_).substr(5);
                while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
                while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.remove_suffix(1);
                if (dataLines_++ > 0) data_.push_back('\n');
                if (Text::isValidUTF8(rest)) data_.append(rest);
                else data_ += Text::sanitizedUTF8(rest);
            }
            buffer_.clear();
        }
    }
    if (allowed < bytes.size()) throw tooLarge();
    return std::nullopt;
}

JSONValue::Object MCPReplyReader::finish() {
    // A line that never got its line feed is not part of any event.
    auto result = events_ ? endEvent() : decodeReply(buffer_, id_);
    if (!result) throw unanswered();
    return std::move(*result);
}

// ---- RemoteReadSession ------------------------------------------------------

RemoteReadSession::RemoteReadSession(RemoteReadConnector connector, std::string token, std::stop_token stop)
    : connector_(connector), token_(std::move(token)), stop_(std::move(stop)) {}

JSONValue::Object RemoteReadSession::request(const std::string& method, JSONValue::Object params, bool notification) {
    const std::string id = Crypto::uuidString();
    JSONValue::Object message{{"jsonrpc", "2.0"}, {"method", method}, {"params", JSONValue(std::move(params))}};
    if (!notification) message.emplace("id", id);

    HTTPRequest http;
    http.method = "POST";
    http.url = connector_.endpoint();
    http.idleTimeout = kRequestTimeout;
    http.maxBodyBytes = std::numeric_limits<std::size_t>::max();  // the reader enforces its own limit
    http.headers = {{"Authorization", "Bearer " + token_},
                    {"Accept", "application/json, text/event-stream"},
                    {"Content-Type", "application/json"},
                    {"User-Agent", "Ombrik/1.0"}};
    if (method != "initialize") http.headers.emplace_back("MCP-Protocol-Version", protocolVersion_);
    if (sessionID_) http.headers.emplace_back("Mcp-Session-Id", *sessionID_);
    http.body = JSONValue(std::move(message)).dump();

    std::optional<std::string> newSessionID;
    std::string contentType;
    http.onHeader = [&](std::string_view name, std::string_view value) {
        const auto lower = Text::asciiLowercased(name);
        if (lower == "mcp-session-id") newSessionID = std::string(value);
        else if (lower == "content-type") contentType = std::string(value);
    };

    bool accepted = false;
    bool headRead = false;
    std::optional<MCPReplyReader> reader;
    std::optional<JSONValue::Object> result;
    std::exception_ptr failure;  // never thrown through the transfer's callbacks
    const long status = ConnectorHTTP::stream(
        http,
        [&](long code, std::string_view bytes) {
            try {
                if (!headRead) {
                    headRead = true;
                    if (code < 200 || code > 299) return false;  // the body of a refusal is not read
                    accepted = true;
                    if (newSessionID) sessionID_ = newSessionID;
                    if (notification) return false;
                    reader.emplace(id, contentType.find("text/event-stream") != std::string::npos);
                }
                result = reader->feed(bytes);
                return !result;
            } catch (...) {
                failure = std::current_exception();
                return false;
            }
        },
        stop_);
    if (failure) std::rethrow_exception(failure);
    if (!accepted) {
        if (status == 401) throw ChatToolError::unavailable(connector_.id() + " 승인이 만료되었습니다. 다시 연결하세요.");
        throw ChatToolError::unavailable(connector_.id() + " 연결 HTTP " + std::to_string(status));
    }
    if (notification) return {};
    if (result) return std::move(*result);
    return reader->finish();
}

void RemoteReadSession::initialize() {
    std::lock_guard lock(mutex_);
    if (initialized_) return;
    const auto result = request("initialize",
                                {{"protocolVersion", protocolVersion_},
                                 {"capabilities", JSONValue(JSONValue::Object{})},
                                 {"clientInfo", JSONValue(JSONValue::Object{{"name", "Ombrik"}, {"version", "1.0"}})}},
                                false);
    const auto version = stringMember(result, "protocolVersion");
    if (!version || std::find(kSupportedVersions.begin(), kSupportedVersions.end(), *version) == kSupportedVersions.end())
        throw ChatToolError::unavailable("지원하지 않는 커넥터 통신 버전입니다.");
    protocolVersion_ = *version;
    request("notifications/initialized", {}, true);
    initialized_ = true;
}

std::vector<JSONValue::Object> RemoteReadSession::tools() {
    std::lock_guard lock(mutex_);
    initialize();
    std::vector<JSONValue::Object> listed;
    std::set<std::string> cursors;
    JSONValue::Object params;
    for (;;) {
        const auto result = request("tools/list", params, false);
        if (const auto* page = member(result, "tools"); page && page->arrayValue())
            for (const auto& tool : *page->arrayValue())
                if (const auto* object = tool.objectValue()) listed.push_back(*object);
        const auto cursor = stringMember(result, "nextCursor");
        if (listed.size() >= kMaxTools || (cursor && !cursors.insert(*cursor).second))
            throw ChatToolError::unavailable("커넥터 도구 목록을 끝까지 확인할 수 없습니다.");
        if (!cursor) return listed;
        params = {{"cursor", *cursor}};
    }
}

std::vector<JSONValue::Object> RemoteReadSession::readTools() {
    auto all = tools();
    const auto allowed = connector_.allowedTools();
    std::erase_if(all, [&](const auto& tool) {
        const auto name = stringMember(tool, "name");
        return !name || !allowed.contains(*name);
    });
    return all;
}

JSONValue::Object RemoteReadSession::call(const std::string& name, const JSONValue::Object& arguments) {
    if (!connector_.allowedTools().contains(name))
        throw ChatToolError::unavailable("이 커넥터에서는 검색·읽기 도구만 실행할 수 있습니다: " + name);
    std::lock_guard lock(mutex_);
    initialize();
    auto result = request("tools/call", {{"name", name}, {"arguments", JSONValue(arguments)}}, false);
    if (const auto* isError = member(result, "isError"); isError && isError->boolValue() == true)
        throw ChatToolError::unavailable(Text::prefix(text(result), kMaxErrorCharacters));
    return result;
}

std::string RemoteReadSession::text(const JSONValue::Object& result) {
    std::vector<std::string> texts;
    if (const auto* content = member(result, "content"); content && content->arrayValue())
        for (const auto& item : *content->arrayValue())
            if (const auto* object = item.objectValue(); object && stringMember(*object, "type") == "text")
                if (auto text = stringMember(*object, "text")) texts.push_back(std::move(*text));
    auto joined = Text::joined(texts);
    if (!joined.empty()) return joined;
    if (const auto* structured = member(result, "structuredContent"); structured && structured->objectValue())
        return JSONValue::encodeObject(*structured->objectValue());
    return {};
}

std::vector<std::pair<std::string, std::string>> RemoteReadSession::references(const JSONValue::Object& result) {
    std::vector<JSONValue::Object> containers;
    if (const auto* structured = member(result, "structuredContent"); structured && structured->objectValue())
        containers.push_back(*structured->objectValue());
    if (const auto* content = member(result, "content"); content && content->arrayValue())
        for (const auto& item : *content->arrayValue()) {
            const auto* object = item.objectValue();
            if (!object || stringMember(*object, "type") != "text") continue;
            const auto text = stringMember(*object, "text");
            if (!text) continue;
            try {
                if (const auto parsed = JSONValue::parse(*text); parsed.objectValue()) containers.push_back(*parsed.objectValue());
            } catch (const JSONError&) {
            }
        }

    std::vector<std::pair<std::string, std::string>> out;
    std::set<std::string> seen;
    auto consider = [&](const JSONValue::Object& candidate) {
        const auto title = stringMember(candidate, "title");
        const auto url = stringMember(candidate, "url");
        if (!title || title->empty() || !url || !isHTTPSAddress(*url) || !seen.insert(*url).second) return;
        out.emplace_back(*title, *url);
    };
    for (const auto& container : containers) {
        consider(container);
        if (const auto* results = member(container, "results"); results && results->arrayValue())
            for (const auto& entry : *results->arrayValue())
                if (const auto* object = entry.objectValue()) consider(*object);
    }
    return out;
}

std::vector<JSONValue::Object> RemoteReadSession::objects(const JSONValue& value) {
    std::vector<JSONValue::Object> out;
    auto walk = [&](auto& self, const JSONValue& v) -> void {
        if (const auto* object = v.objectValue()) {
            out.push_back(*object);
            for (const auto& [key, child] : *object) self(self, child);
        } else if (const auto* array = v.arrayValue()) {
            for (const auto& child : *array) self(self, child);
        } else if (const auto text = v.stringValue()) {
            try {
                const auto parsed = JSONValue::parse(*text);
                // MCP servers put their JSON answers into text items.
                if (!(parsed == v)) self(self, parsed);
            } catch (const JSONError&) {
            }
        }
    };
    walk(walk, value);
    return out;
}

bool RemoteReadSession::nonEmptyText(const std::string& tool, JSONValue::Object arguments) {
    return hasText(call(tool, arguments));
}

bool RemoteReadSession::checkSearchAndRead() {
    std::lock_guard lock(mutex_);
    using Object = JSONValue::Object;
    using Array = JSONValue::Array;
    switch (connector_.kase()) {
        case RemoteReadConnector::Case::notion: {
            const auto found = call("notion-search", {{"query", ""},
                                                      {"query_type", "internal"},
                                                      {"filters", JSONValue(Object{{"created_by_user_ids", JSONValue(Array{"me"})}})}});
            for (const auto& object : objects(JSONValue(found)))
                if (const auto id = stringMember(object, "id"); id && stringMember(object, "url"))
                    return nonEmptyText("notion-fetch", {{"id", *id}});
            return false;
        }
        case RemoteReadConnector::Case::higgsfield: {
            const auto found = call("show_generations", {{"size", 1}, {"only_completed", false}});
            for (const auto& object : objects(JSONValue(found)))
                if (member(object, "status") && member(object, "type"))
                    if (const auto id = stringMember(object, "id")) return nonEmptyText("job_status", {{"jobId", *id}});
            return false;
        }
        case RemoteReadConnector::Case::lovable: {
            const auto workspaces = call("list_workspaces", {});
            for (const auto& workspace : objects(JSONValue(workspaces))) {
                const auto workspaceID = stringMember(workspace, "id");
                if (!workspaceID) continue;
                const auto projects = call("list_projects", {{"workspace_id", *workspaceID}, {"limit", 3}});
                for (const auto& project : objects(JSONValue(projects))) {
                    const auto projectID = stringMember(project, "id");
                    if (!projectID) continue;
                    const auto files = objects(JSONValue(call("list_files", {{"project_id", *projectID}, {"limit", 50}})));
                    std::optional<std::string> path;
                    for (const auto& file : files) {
                        const auto candidate = stringMember(file, "path");
                        if (candidate && (candidate->ends_with(".md") || candidate->ends_with(".tsx") || candidate->ends_with(".ts"))) {
                            path = candidate;
                            break;
                        }
                    }
                    if (!path) continue;
                    std::string revision = "HEAD";
                    for (const auto& file : files) {
                        if (auto ref = stringMember(file, "ref")) {
                            revision = *ref;
                            break;
                        }
                        if (auto sha = stringMember(file, "sha")) {
                            revision = *sha;
                            break;
                        }
                    }
                    return nonEmptyText("read_file", {{"project_id", *projectID}, {"path", *path}, {"ref", revision}});
                }
            }
            return false;
        }
    }
    return false;
}

// ---- the chat tools of a remote connector ----------------------------------

ChatToolOutput ChatTools::remoteRead(const std::string& connector, const std::string& toolName,
                                     const std::map<std::string, std::string>& arguments) const {
    const auto remote = RemoteReadConnector::fromID(connector);
    if (!remote) throw ChatToolError::unavailable("알 수 없는 도구입니다.");
    const std::string token = access_.connectorToken ? access_.connectorToken(connector) : std::string();
    if (token.empty()) throw ChatToolError::unavailable(connector + " 커넥터를 설정에서 연결하세요.");
    RemoteReadSession session(*remote, token, access_.stop);

    if (toolName == connector + "_tools") {
        JSONValue::Array tools;
        for (auto& tool : session.readTools()) tools.emplace_back(std::move(tool));
        return {JSONValue::encodeObject({{"tools", JSONValue(std::move(tools))}}), {}};
    }

    const auto tool = arguments.contains("tool") ? arguments.at("tool") : std::string();
    const auto parsed = JSONValue::parse(arguments.contains("arguments") ? arguments.at("arguments") : "{}");
    if (!parsed.objectValue()) throw JSONError("arguments: a JSON object was expected");
    const auto result = session.call(tool, *parsed.objectValue());
    auto text = Text::prefix(RemoteReadSession::text(result), kReadCharacters);
    std::vector<ChatSource> sources;
    for (const auto& [title, url] : RemoteReadSession::references(result))
        sources.push_back({connector + ":" + url, title, url, text});
    return {std::move(text), std::move(sources)};
}

}  // namespace tessaloom
