#include "TessaloomCore/Models/GraphRecords.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Models/NodeKindNames.hpp"

#include <cmath>

namespace tessaloom {

const std::set<std::string, std::less<>>& NodeLabel::tbox() {
    static const std::set<std::string, std::less<>> labels{std::string(taskType), std::string(resourceType)};
    return labels;
}

bool NodeLabel::isTBox(std::string_view label) { return label == taskType || label == resourceType; }

const std::map<std::string, std::string, std::less<>>& NodeLabel::kindNames() {
    static const std::map<std::string, std::string, std::less<>> names{
        {"Theme", "분야"},         {"Task", "업무"},         {"Session", "세션"},        {"Resource", "자료"},
        {"App", "앱"},             {"Topic", "주제"},        {"Problem", "문제"},        {"LaterItem", "나중에 할 일"},
        {"Project", "프로젝트"},   {"TaskType", "업무 종류"}, {"ResourceType", "자료 종류"}, {"File", "파일"},
        {"Folder", "폴더"},
    };
    return names;
}

std::string NodeLabel::kindName(std::string_view label) {
    const auto& names = kindNames();
    const auto it = names.find(label);
    return it == names.end() ? std::string(label) : it->second;
}

namespace {

using Object = JSONValue::Object;

const JSONValue& required(const JSONValue& json, std::string_view key) {
    const JSONValue* v = json.find(key);
    if (!v) throw JSONError("missing key \"" + std::string(key) + "\"");
    return *v;
}

std::string text(const JSONValue& json, std::string_view key) {
    auto s = required(json, key).stringValue();
    if (!s) throw JSONError("\"" + std::string(key) + "\" is not a string");
    return *s;
}

std::optional<std::string> optText(const JSONValue& json, std::string_view key) {
    const JSONValue* v = json.find(key);
    if (!v || v->isNull()) return std::nullopt;
    auto s = v->stringValue();
    if (!s) throw JSONError("\"" + std::string(key) + "\" is not a string");
    return s;
}

double number(const JSONValue& json, std::string_view key) {
    auto d = required(json, key).doubleValue();
    if (!d) throw JSONError("\"" + std::string(key) + "\" is not a number");
    return *d;
}

std::int64_t integer(const JSONValue& json, std::string_view key) {
    const double d = number(json, key);
    if (d != std::trunc(d) || std::fabs(d) > 9.2e18) throw JSONError("\"" + std::string(key) + "\" is not an integer");
    return static_cast<std::int64_t>(d);
}

Object object(const JSONValue& json, std::string_view key) {
    const Object* o = required(json, key).objectValue();
    if (!o) throw JSONError("\"" + std::string(key) + "\" is not an object");
    return *o;
}

std::vector<std::string> texts(const JSONValue& json, std::string_view key) {
    const JSONValue::Array* a = required(json, key).arrayValue();
    if (!a) throw JSONError("\"" + std::string(key) + "\" is not an array");
    std::vector<std::string> out;
    out.reserve(a->size());
    for (const auto& e : *a) {
        auto s = e.stringValue();
        if (!s) throw JSONError("\"" + std::string(key) + "\" holds a value that is not a string");
        out.push_back(std::move(*s));
    }
    return out;
}

JSONValue array(const std::vector<std::string>& items) {
    JSONValue::Array a(items.begin(), items.end());
    return JSONValue(std::move(a));
}

void requireObject(const JSONValue& json) {
    if (!json.objectValue()) throw JSONError("a graph record must be a JSON object");
}

}  // namespace

JSONValue GraphNode::toJSON() const {
    Object o{{"id", static_cast<double>(id)}, {"label", label},         {"key", key},
             {"title", title},                {"props", JSONValue(props)}, {"createdAt", createdAt},
             {"updatedAt", updatedAt}};
    if (subtype) o.emplace("subtype", *subtype);
    return JSONValue(std::move(o));
}

GraphNode GraphNode::fromJSON(const JSONValue& json) {
    requireObject(json);
    return GraphNode{integer(json, "id"),     text(json, "label"),       text(json, "key"),
                     optText(json, "subtype"), text(json, "title"),      object(json, "props"),
                     number(json, "createdAt"), number(json, "updatedAt")};
}

JSONValue GraphEdge::toJSON() const {
    return JSONValue(Object{{"id", static_cast<double>(id)},
                            {"src", static_cast<double>(src)},
                            {"dst", static_cast<double>(dst)},
                            {"type", type},
                            {"props", JSONValue(props)},
                            {"weight", weight},
                            {"hits", static_cast<double>(hits)},
                            {"firstAt", firstAt},
                            {"lastAt", lastAt}});
}

GraphEdge GraphEdge::fromJSON(const JSONValue& json) {
    requireObject(json);
    return GraphEdge{integer(json, "id"),     integer(json, "src"),  integer(json, "dst"),
                     text(json, "type"),      object(json, "props"), number(json, "weight"),
                     integer(json, "hits"),   number(json, "firstAt"), number(json, "lastAt")};
}

JSONValue TaskDigest::toJSON() const {
    Object o{{"id", id},
             {"title", title},
             {"topics", array(topics)},
             {"recentResources", array(recentResources)},
             {"lastActive", lastActive},
             {"resourceKeys", array(resourceKeys)},
             {"apps", array(apps)},
             {"recentSummaries", array(recentSummaries)},
             {"folders", array(folders)}};
    if (taskType) o.emplace("taskType", *taskType);
    if (goal) o.emplace("goal", *goal);
    return JSONValue(std::move(o));
}

TaskDigest TaskDigest::fromJSON(const JSONValue& json) {
    requireObject(json);
    return TaskDigest{text(json, "id"),
                      text(json, "title"),
                      optText(json, "taskType"),
                      texts(json, "topics"),
                      texts(json, "recentResources"),
                      number(json, "lastActive"),
                      texts(json, "resourceKeys"),
                      texts(json, "apps"),
                      texts(json, "recentSummaries"),
                      optText(json, "goal"),
                      texts(json, "folders")};
}

}  // namespace tessaloom
