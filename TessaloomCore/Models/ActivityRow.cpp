#include "TessaloomCore/Models/ActivityRow.hpp"

#include "TessaloomCore/Models/JSONValue.hpp"

#include <climits>
#include <cmath>

namespace tessaloom {
namespace {

const JSONValue& required(const JSONValue::Object& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end()) throw JSONError(std::string("missing key ") + key);
    return it->second;
}

double number(const JSONValue::Object& o, const char* key) {
    auto d = required(o, key).doubleValue();
    if (!d) throw JSONError(std::string("not a number: ") + key);
    return *d;
}

int integer(const JSONValue::Object& o, const char* key) {
    const double d = number(o, key);
    if (d != std::trunc(d) || d < INT_MIN || d > INT_MAX) throw JSONError(std::string("not an integer: ") + key);
    return static_cast<int>(d);
}

std::string text(const JSONValue::Object& o, const char* key) {
    auto s = required(o, key).stringValue();
    if (!s) throw JSONError(std::string("not a text: ") + key);
    return *s;
}

std::optional<std::string> optionalText(const JSONValue::Object& o, const char* key) {
    auto it = o.find(key);
    if (it == o.end() || it->second.isNull()) return std::nullopt;
    auto s = it->second.stringValue();
    if (!s) throw JSONError(std::string("not a text: ") + key);
    return s;
}

std::vector<std::int64_t> ids(const JSONValue::Object& o, const char* key) {
    const auto* a = required(o, key).arrayValue();
    if (!a) throw JSONError(std::string("not a list: ") + key);
    std::vector<std::int64_t> out;
    for (const auto& e : *a) {
        auto d = e.doubleValue();
        // Ids are whole numbers within 2^53, the range a JSON number holds exactly.
        if (!d || *d != std::trunc(*d) || std::fabs(*d) > 9007199254740992.0)
            throw JSONError(std::string("not an id in ") + key);
        out.push_back(static_cast<std::int64_t>(*d));
    }
    return out;
}

JSONValue idList(const std::vector<std::int64_t>& v) {
    JSONValue::Array a;
    a.reserve(v.size());
    for (auto id : v) a.emplace_back(static_cast<double>(id));
    return JSONValue(std::move(a));
}

}  // namespace

JSONValue ActivityRow::toJSON() const {
    JSONValue::Object o{
        {"row", row},
        {"start", start},
        {"end", end},
        {"dwell", dwell},
        {"app", app},
        {"appBundle", appBundle},
        {"observationIds", idList(observationIds)},
        {"isChat", isChat},
        {"chatMessageIds", idList(chatMessageIds)},
        {"recordingIds", idList(recordingIds)},
    };
    auto put = [&](const char* key, const std::optional<std::string>& v) {
        if (v) o.emplace(key, *v);
    };
    put("title", title);
    put("uri", uri);
    put("type", type);
    put("projectKey", projectKey);
    put("projectTitle", projectTitle);
    put("snippet", snippet);
    return JSONValue(std::move(o));
}

ActivityRow ActivityRow::fromJSON(const JSONValue& value) {
    const auto* o = value.objectValue();
    if (!o) throw JSONError("an activity row must be an object");
    ActivityRow r;
    r.row = integer(*o, "row");
    r.start = number(*o, "start");
    r.end = number(*o, "end");
    r.dwell = integer(*o, "dwell");
    r.app = text(*o, "app");
    r.appBundle = text(*o, "appBundle");
    r.title = optionalText(*o, "title");
    r.uri = optionalText(*o, "uri");
    r.type = optionalText(*o, "type");
    r.projectKey = optionalText(*o, "projectKey");
    r.projectTitle = optionalText(*o, "projectTitle");
    r.snippet = optionalText(*o, "snippet");
    r.observationIds = ids(*o, "observationIds");
    auto chat = required(*o, "isChat").boolValue();
    if (!chat) throw JSONError("not a boolean: isChat");
    r.isChat = *chat;
    r.chatMessageIds = ids(*o, "chatMessageIds");
    r.recordingIds = ids(*o, "recordingIds");
    return r;
}

}  // namespace tessaloom
