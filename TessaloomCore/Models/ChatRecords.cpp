#include "TessaloomCore/Models/ChatRecords.hpp"
#include "TessaloomCore/Models/ChatSourceRows.hpp"

#include "TessaloomCore/Models/URINormalizer.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Platform/PathText.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace tessaloom {
namespace {

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

// A member that is there and not null.
const json* member(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

const json& required(const json& object, const char* key) {
    if (!object.is_object()) throw json::type_error::create(302, "a chat record must be a JSON object", &object);
    const json* value = member(object, key);
    if (!value) throw json::out_of_range::create(403, std::string("key '") + key + "' not found", &object);
    return *value;
}

std::int64_t requiredInteger(const json& object, const char* key) {
    const json& value = required(object, key);
    if (!value.is_number_integer()) throw json::type_error::create(302, std::string(key) + " must be an integer", &value);
    return value.get<std::int64_t>();
}

json parseObject(std::string_view text) {
    json j = json::parse(text);
    if (!j.is_object()) throw json::type_error::create(302, "a chat record must be a JSON object", &j);
    return j;
}

ojson focusJSON(const ChatFocus& f) { return ojson{{"kind", toString(f.kind)}, {"key", f.key}, {"title", f.title}}; }

ChatFocus focusFrom(const json& j) {
    ChatFocus f;
    const auto kind = required(j, "kind").get<std::string>();
    if (kind == "task") f.kind = ChatFocus::Kind::task;
    else if (kind == "theme") f.kind = ChatFocus::Kind::theme;
    else throw json::type_error::create(302, "unknown focus kind " + kind, &j);
    f.key = required(j, "key").get<std::string>();
    f.title = required(j, "title").get<std::string>();
    return f;
}

ojson scopeJSON(const ChatScope& s) {
    ojson j;
    j["paths"] = s.paths;
    j["libraryIDs"] = s.libraryIDs;
    j["useActivity"] = s.useActivity;
    j["useWeb"] = s.useWeb;
    j["useGitHub"] = s.useGitHub;
    j["plugins"] = s.connectors;
    if (s.projectID) j["projectID"] = *s.projectID;
    j["focuses"] = ojson::array();
    for (const auto& f : s.focus) j["focuses"].push_back(focusJSON(f));
    return j;
}

ChatScope scopeFrom(const json& j) {
    ChatScope s;
    if (!j.is_object()) throw json::type_error::create(302, "a scope must be a JSON object", &j);
    if (auto v = member(j, "projectID")) s.projectID = v->get<std::string>();
    if (auto v = member(j, "paths")) s.paths = v->get<std::vector<std::string>>();
    if (auto v = member(j, "libraryIDs")) s.libraryIDs = v->get<std::vector<std::string>>();
    if (auto v = member(j, "useActivity")) s.useActivity = v->get<bool>();
    if (auto v = member(j, "useWeb")) s.useWeb = v->get<bool>();
    // Scopes from before the GitHub switch had the web switch cover it.
    if (auto v = member(j, "useGitHub")) s.useGitHub = v->get<bool>();
    else s.useGitHub = s.useWeb && member(j, "useWeb");
    if (auto v = member(j, "plugins")) s.connectors = v->get<std::vector<std::string>>();
    if (auto v = member(j, "focuses")) {
        if (!v->is_array()) throw json::type_error::create(302, "focuses must be an array", v);
        for (const auto& f : *v) s.focus.push_back(focusFrom(f));
    } else if (auto old = member(j, "focus")) {
        s.focus.push_back(focusFrom(*old));
    }
    return s;
}

ojson sourceJSON(const ChatSource& s) {
    return ojson{{"id", s.id}, {"title", s.title}, {"location", s.location}, {"excerpt", s.excerpt}};
}

ChatSource sourceFrom(const json& j) {
    return {required(j, "id").get<std::string>(), required(j, "title").get<std::string>(),
            required(j, "location").get<std::string>(), required(j, "excerpt").get<std::string>()};
}

ojson artifactJSON(const ChatArtifact& a) {
    return ojson{{"id", a.id}, {"title", a.title}, {"format", a.format}, {"content", a.content}};
}

ChatArtifact artifactFrom(const json& j) {
    ChatArtifact a;
    a.id = required(j, "id").get<std::string>();
    a.title = required(j, "title").get<std::string>();
    a.format = required(j, "format").get<std::string>();
    a.content = required(j, "content").get<std::string>();
    return a;
}

ojson proposalJSON(const ChatAutomationProposal& p) {
    return ojson{{"title", p.title}, {"prompt", p.prompt}, {"intervalHours", p.intervalHours}};
}

ChatAutomationProposal proposalFrom(const json& j) {
    return {required(j, "title").get<std::string>(), required(j, "prompt").get<std::string>(),
            requiredInteger(j, "intervalHours")};
}

template <class T, class F>
std::vector<T> requiredList(const json& j, const char* key, F decode) {
    const json& list = required(j, key);
    if (!list.is_array()) throw json::type_error::create(302, std::string(key) + " must be an array", &list);
    std::vector<T> out;
    for (const auto& item : list) out.push_back(decode(item));
    return out;
}

}  // namespace

namespace {

// The file on this computer a source's place names, as its resource key: an
// absolute path (a window's document), a file address (escapes decoded) or
// the key itself ("file:~/…", a resource of the graph). One file reached by
// several routes has one key.
std::optional<std::string> localFile(const std::string& location) {
    const std::string home = Paths::home().string();
    std::string_view path = location;
    if (path.starts_with("file://")) return URINormalizer::normalize(path, home);
    if (path.starts_with("file:")) path.remove_prefix(5);
    if (!path.starts_with('/') && path != "~" && !path.starts_with("~/")) return std::nullopt;
    return URINormalizer::normalize(path, home);
}

bool isPath(std::string_view word) {
    return (word.starts_with('/') || word.starts_with("~/")) && word.size() > 1;
}

// A title's words with the paths in it cut to their last part, and a folder
// in parentheses (an editor's "(~/Documents/work)") left out.
std::string withoutFolders(const std::string& title) {
    std::vector<std::string> words;
    for (std::size_t start = 0; start <= title.size();) {
        const auto end = std::min(title.find(' ', start), title.size());
        std::string_view word = std::string_view(title).substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        if (word.size() > 2 && word.front() == '(' && word.back() == ')' && isPath(word.substr(1, word.size() - 2)))
            continue;
        std::size_t tail = word.size();
        while (tail > 0 && std::string_view(":,;").find(word[tail - 1]) != std::string_view::npos) --tail;
        if (isPath(word.substr(0, tail))) {
            const auto name = PathText::lastComponent(word.substr(0, tail));
            words.push_back(name + std::string(word.substr(tail)));
            continue;
        }
        words.emplace_back(word);
    }
    const auto joined = Text::joined(words, " ");
    return joined.empty() ? title : joined;
}

}  // namespace

std::string sourceRowTitle(const ChatSource& source) {
    const auto dot = source.title.find(" · ");
    const std::string head = dot == std::string::npos ? std::string() : source.title.substr(0, dot + 4);
    const std::string rest = dot == std::string::npos ? source.title : source.title.substr(dot + 4);
    if (const auto file = localFile(source.location); file && rest.find('/') != std::string::npos)
        return head + PathText::lastComponent(file->substr(5));  // the key's path, past "file:"
    return head + withoutFolders(rest);
}

std::vector<ChatSource> distinctSources(const std::vector<ChatSource>& sources) {
    // The record an id names: the kinds read page by page carry the page's
    // start after a second colon.
    const auto record = [](const std::string& id) {
        for (std::string_view kind : {"message:", "conversation:", "recording:"})
            if (id.starts_with(kind)) return id.substr(0, id.find(':', kind.size()));
        return id;
    };
    // A file that came by several routes shows as the one that names it most
    // closely: the library's item (the user's own, by the name it was given),
    // then the graph's resource (the file itself), then a window that showed
    // it at some moment. The row keeps the place where the file came first.
    const auto closeness = [](const ChatSource& s) {
        if (s.id.starts_with("library:")) return 0;
        return s.id.starts_with("node:") ? 1 : 2;
    };
    std::vector<ChatSource> rows;
    std::set<std::string> records;
    std::set<std::pair<std::string, std::string>> shown;
    std::map<std::string, std::size_t> fileRows;
    for (const auto& s : sources) {
        const bool newRecord = records.insert(record(s.id)).second;
        if (const auto file = localFile(s.location)) {
            if (!newRecord) continue;  // a later page of a record already placed
            const auto [row, newFile] = fileRows.emplace(*file, rows.size());
            if (newFile) rows.push_back(s);
            else if (closeness(s) < closeness(rows[row->second])) rows[row->second] = s;
        } else if (shown.emplace(sourceRowTitle(s), s.location).second && newRecord) {
            rows.push_back(s);
        }
    }
    return rows;
}

std::string_view toString(ChatFocus::Kind kind) { return kind == ChatFocus::Kind::task ? "task" : "theme"; }

std::string ChatScope::toJSON() const { return scopeJSON(*this).dump(); }
ChatScope ChatScope::fromJSON(std::string_view text) { return scopeFrom(parseObject(text)); }

ChatArtifact::ChatArtifact(std::string title, std::string format, std::string content)
    : id(Crypto::uuidString()), title(std::move(title)), format(std::move(format)), content(std::move(content)) {}

ChatConversation::ChatConversation() : id(Crypto::uuidString()), updatedAt(systemNow()) {}

std::string ChatConversation::toJSON() const {
    ojson j;
    j["id"] = id;
    j["title"] = title;
    j["skillIDs"] = skillIDs;
    j["scope"] = scopeJSON(scope);
    if (projectID) j["projectID"] = *projectID;
    j["updatedAt"] = updatedAt;
    if (pinnedAt) j["pinnedAt"] = *pinnedAt;
    return j.dump();
}

ChatConversation ChatConversation::fromJSON(std::string_view text) {
    const json j = parseObject(text);
    ChatConversation c;
    if (auto v = member(j, "id")) c.id = v->get<std::string>();
    if (auto v = member(j, "title")) c.title = v->get<std::string>();
    if (auto v = member(j, "skillIDs")) {
        c.skillIDs = v->get<std::vector<std::string>>();
    } else if (auto old = member(j, "skillID")) {
        auto id = old->get<std::string>();
        if (id != "general") c.skillIDs.push_back(std::move(id));
    }
    if (auto v = member(j, "scope")) c.scope = scopeFrom(*v);
    if (auto v = member(j, "projectID")) c.projectID = v->get<std::string>();
    if (auto v = member(j, "updatedAt")) c.updatedAt = v->get<double>();
    if (auto v = member(j, "pinnedAt")) c.pinnedAt = v->get<double>();
    return c;
}

ConversationMessage::ConversationMessage(std::string conversationID, std::string role, std::string text,
                                         std::string status)
    : id(Crypto::uuidString()),
      conversationID(std::move(conversationID)),
      role(std::move(role)),
      text(std::move(text)),
      status(std::move(status)),
      createdAt(systemNow()) {}

std::string ConversationMessage::toJSON() const {
    ojson j;
    j["id"] = id;
    j["conversationID"] = conversationID;
    j["role"] = role;
    j["text"] = text;
    j["status"] = status;
    j["createdAt"] = createdAt;
    j["sources"] = ojson::array();
    for (const auto& s : sources) j["sources"].push_back(sourceJSON(s));
    j["artifacts"] = ojson::array();
    for (const auto& a : artifacts) j["artifacts"].push_back(artifactJSON(a));
    j["steps"] = steps;
    if (automation) j["automation"] = proposalJSON(*automation);
    if (approvedAutomationID) j["approvedAutomationID"] = *approvedAutomationID;
    return j.dump();
}

ConversationMessage ConversationMessage::fromJSON(std::string_view text) {
    const json j = parseObject(text);
    ConversationMessage m;
    m.id = required(j, "id").get<std::string>();
    m.conversationID = required(j, "conversationID").get<std::string>();
    m.role = required(j, "role").get<std::string>();
    m.text = required(j, "text").get<std::string>();
    m.status = required(j, "status").get<std::string>();
    m.createdAt = required(j, "createdAt").get<double>();
    m.sources = requiredList<ChatSource>(j, "sources", sourceFrom);
    m.artifacts = requiredList<ChatArtifact>(j, "artifacts", artifactFrom);
    m.steps = required(j, "steps").get<std::vector<std::string>>();
    if (auto v = member(j, "automation")) m.automation = proposalFrom(*v);
    if (auto v = member(j, "approvedAutomationID")) m.approvedAutomationID = v->get<std::string>();
    return m;
}

ChatAutomation::ChatAutomation(const ChatAutomationProposal& proposal, const ChatConversation& conversation,
                               double now)
    : id(Crypto::uuidString()),
      title(proposal.title),
      prompt(proposal.prompt),
      scope(conversation.scope),
      intervalHours(proposal.intervalHours),
      nextRun(now + static_cast<double>(proposal.intervalHours) * 3600.0) {
    if (!conversation.skillIDs.empty()) skillID = Text::joined(conversation.skillIDs, ",");
    // The conversation's own project, not whatever its scope last carried.
    scope.projectID = conversation.projectID;
}

std::vector<std::string> ChatAutomation::skillIDs() const {
    std::vector<std::string> out;
    if (skillID == "general") return out;
    std::size_t start = 0;
    while (start <= skillID.size()) {
        const auto comma = skillID.find(',', start);
        const auto end = comma == std::string::npos ? skillID.size() : comma;
        if (end > start) out.push_back(skillID.substr(start, end - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return out;
}

std::string ChatAutomation::toJSON() const {
    ojson j;
    j["id"] = id;
    j["title"] = title;
    j["prompt"] = prompt;
    j["skillID"] = skillID;
    j["scope"] = scopeJSON(scope);
    j["intervalHours"] = intervalHours;
    j["nextRun"] = nextRun;
    j["enabled"] = enabled;
    j["lastStatus"] = lastStatus;
    if (lastConversationID) j["lastConversationID"] = *lastConversationID;
    return j.dump();
}

ChatAutomation ChatAutomation::fromJSON(std::string_view text) {
    const json j = parseObject(text);
    ChatAutomation a;
    a.id = required(j, "id").get<std::string>();
    a.title = required(j, "title").get<std::string>();
    a.prompt = required(j, "prompt").get<std::string>();
    a.skillID = required(j, "skillID").get<std::string>();
    a.scope = scopeFrom(required(j, "scope"));
    a.intervalHours = requiredInteger(j, "intervalHours");
    a.nextRun = required(j, "nextRun").get<double>();
    a.enabled = required(j, "enabled").get<bool>();
    a.lastStatus = required(j, "lastStatus").get<std::string>();
    if (auto v = member(j, "lastConversationID")) a.lastConversationID = v->get<std::string>();
    return a;
}

namespace ChatRecordsJSON {

std::string sources(const std::vector<ChatSource>& list) {
    ojson j = ojson::array();
    for (const auto& s : list) j.push_back(sourceJSON(s));
    return j.dump();
}

ChatAutomationProposal proposal(std::string_view text) { return proposalFrom(parseObject(text)); }

}  // namespace ChatRecordsJSON
}  // namespace tessaloom
