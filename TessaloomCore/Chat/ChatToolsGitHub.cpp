// The GitHub tools: the user's repositories, a folder listing, and a
// repository, pull request or file, all through GitHub's REST API.
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <algorithm>
#include <array>
#include <charconv>

namespace tessaloom {
namespace {

const std::string kWebRoot = "https://github.com/";
constexpr std::size_t kSearchResults = 30;
constexpr std::size_t kListEntries = 100;
constexpr std::size_t kReadCharacters = 20'000;
constexpr std::size_t kFileBytes = 1'000'000;
constexpr std::size_t kMaxPathCharacters = 499;
const char* const kJSONType = "application/vnd.github+json";

std::vector<std::string> pieces(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto end = std::min(text.find('/', start), text.size());
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The string then goes into the request path as it stands, so nothing in it
// may step out of "/repos/".
bool isRepository(const std::string& repository) {
    const auto parts = pieces(repository);
    return parts.size() == 2 && std::all_of(parts.begin(), parts.end(), [](const std::string& p) {
               return p != "." && p != ".." && std::all_of(p.begin(), p.end(), [](unsigned char c) {
                          return std::isalnum(c) || c == '-' || c == '_' || c == '.';
                      });
           });
}

bool isRelativePath(const std::string& path) {
    if (path.starts_with('/') || Text::graphemeCount(path) > kMaxPathCharacters) return false;
    const auto parts = pieces(path);
    return std::none_of(parts.begin(), parts.end(), [](const std::string& p) { return p == ".."; });
}

std::string encodedPath(const std::string& path) {
    std::vector<std::string> encoded;
    for (const auto& p : pieces(path)) encoded.push_back(percentEncodedPath(p));
    return Text::joined(encoded, "/");
}

// A pull request number: decimal, optionally signed, above zero. Written
// back in plain decimal so that the path holds digits only.
std::optional<std::string> pullNumber(const std::string& text) {
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    long long n = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || n <= 0) return std::nullopt;
    return std::to_string(n);
}

HTTPRequest apiRequest(const std::string& url, const std::string& token, const char* accept, double timeout) {
    HTTPRequest request;
    request.url = url;
    request.idleTimeout = timeout;
    request.headers = {{"Accept", accept}};
    request.httpsRedirectsOnly = true;
    if (!token.empty()) request.headers.emplace_back("Authorization", "Bearer " + token);
    return request;
}

std::string text(const JSONValue* value) {
    return value ? value->stringValue().value_or("") : std::string();
}

// One line of a summary: the fields worth reading, keys sorted.
std::string summaryLine(const JSONValue& element) {
    static const std::array<const char*, 12> kept = {"full_name", "description", "html_url", "number",
                                                     "title",     "body",        "state",    "merged_at",
                                                     "filename",  "status",      "additions", "deletions"};
    JSONValue::Object line;
    if (const auto* object = element.objectValue()) {
        for (const char* key : kept)
            if (auto it = object->find(key); it != object->end()) line.emplace(key, it->second);
        if (const auto* user = element.find("user"))
            if (const auto* login = user->find("login")) line.emplace("author", *login);
    }
    return JSONValue::encodeObject(line);
}

}  // namespace

ChatToolOutput ChatTools::githubSearch(const std::string& query) const {
    const auto token = access_.connectorToken ? access_.connectorToken("github") : std::string();
    if (token.empty()) throw ChatToolError::unavailable("GitHub 커넥터를 설정에서 연결하세요.");
    const auto reply = json(apiRequest(
        access_.githubAPI + "/user/repos?per_page=100&sort=updated&affiliation=owner,collaborator,organization_member",
        token, kJSONType, 60), false, access_.stop);
    std::vector<ChatSource> sources;
    if (const auto* repositories = reply.arrayValue()) {
        for (const auto& repository : *repositories) {
            if (sources.size() == kSearchResults) break;
            const auto* name = repository.find("full_name");
            const auto* link = repository.find("html_url");
            if (!name || !link || !name->stringValue() || !link->stringValue()) continue;
            const auto description = text(repository.find("description"));
            if (!query.empty() && !Text::findCaseless(*name->stringValue(), query) &&
                !Text::findCaseless(description, query))
                continue;
            sources.push_back({*link->stringValue(), *name->stringValue(), *link->stringValue(), description});
        }
    }
    return output(std::move(sources));
}

ChatToolOutput ChatTools::githubList(const std::string& repository, const std::string& path) const {
    if (!isRepository(repository) || !isRelativePath(path))
        throw ChatToolError::unavailable("GitHub 저장소 또는 폴더 경로가 올바르지 않습니다.");
    const auto url = access_.githubAPI + "/repos/" + repository + "/contents/" + encodedPath(path);
    const auto token = access_.connectorToken ? access_.connectorToken("github") : std::string();
    const auto reply = json(apiRequest(url, token, kJSONType, 60), false, access_.stop);
    std::vector<ChatSource> sources;
    // A file's path answers with one object, which is no listing.
    if (const auto* entries = reply.arrayValue()) {
        for (std::size_t i = 0; i < entries->size() && i < kListEntries; ++i) {
            const auto& entry = (*entries)[i];
            const auto* name = entry.find("name");
            const auto* entryPath = entry.find("path");
            if (!name || !entryPath || !name->stringValue() || !entryPath->stringValue()) continue;
            const auto* link = entry.find("html_url");
            const auto location = link && link->stringValue() ? *link->stringValue() : kWebRoot + repository;
            const auto* type = entry.find("type");
            const auto kind = type && type->stringValue() ? *type->stringValue() : std::string("파일");
            sources.push_back({location, *name->stringValue(), location, kind + " · " + *entryPath->stringValue()});
        }
    }
    return output(std::move(sources));
}

ChatToolOutput ChatTools::github(const std::string& repository, const std::string& path, const std::string& pull) const {
    const auto number = pull.empty() ? std::optional<std::string>() : pullNumber(pull);
    if (!isRepository(repository) || (!pull.empty() && !number))
        throw ChatToolError::unavailable("저장소 이름 또는 PR 번호가 올바르지 않습니다.");
    const auto api = access_.githubAPI + "/repos/" + repository;

    if (!path.empty()) {
        if (number || !isRelativePath(path)) throw ChatToolError::unavailable("저장소의 상대 파일 경로가 필요합니다.");
        const auto encoded = encodedPath(path);
        const auto token = access_.connectorToken ? access_.connectorToken("github") : std::string();
        auto request = apiRequest(api + "/contents/" + encoded, token, "application/vnd.github.raw+json", 60);
        request.maxBodyBytes = kFileBytes;
        const char* failed = "GitHub 파일을 읽지 못했습니다. 권한·경로·크기를 확인하세요.";
        HTTPResponse response;
        try {
            response = HTTPClient::shared().send(request, access_.stop);
        } catch (const HTTPError& e) {
            if (e.kase() == HTTPError::Case::bodyTooLarge) throw ChatToolError::unavailable(failed);
            throw;
        }
        if (response.status != 200) throw ChatToolError::unavailable(failed);
        const auto location = kWebRoot + repository + "/blob/HEAD/" + encoded;
        return output({{location, "GitHub · " + path, location,
                        Text::sanitizedUTF8(std::string_view(response.body).substr(0, kReadCharacters))}});
    }

    const std::vector<std::string> urls =
        number ? std::vector<std::string>{api + "/pulls/" + *number, api + "/pulls/" + *number + "/files?per_page=30"}
               : std::vector<std::string>{api, api + "/pulls?state=all&per_page=10"};
    const auto token = access_.connectorToken ? access_.connectorToken("github") : std::string();
    std::vector<std::string> lines;
    for (const auto& url : urls) {
        const auto reply = json(apiRequest(url, token, kJSONType, 30), false, access_.stop);
        if (const auto* elements = reply.arrayValue())
            for (const auto& element : *elements) lines.push_back(summaryLine(element));
        else
            lines.push_back(summaryLine(reply));
    }
    const auto location = kWebRoot + repository + (number ? "/pull/" + *number : "");
    const auto title = "GitHub · " + repository + (number ? " #" + *number : "");
    return output({{location, title, location, Text::prefix(Text::joined(lines, "\n"), kReadCharacters)}});
}

}  // namespace tessaloom
