#include "TessaloomCore/Ontology/AssignmentPatch.hpp"

#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Models/JSONValueConversion.hpp"
#include "TessaloomCore/Ontology/AssignmentPatchJSON.hpp"
#include "TessaloomCore/Support/LenientJSON.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Support/Text.hpp"

namespace tessaloom {

using nlohmann::json;
using namespace LenientJSON;

namespace {
constexpr std::int64_t kMaxRangeSpan = 9999;
}  // namespace

namespace AssignmentPatchJSON {

AssignmentPatch::TaskDef task(const json& o) {
    AssignmentPatch::TaskDef t;
    t.ref = lenientString(o, "ref").value_or("");
    if (auto m = stringMember(o, "match"))
        t.match = *m;
    else
        t.match = stringMember(o, "id") ? "existing" : "new";
    t.id = stringMember(o, "id");
    t.title = stringMember(o, "title");
    t.goal = stringMember(o, "goal");
    t.taskType = stringMember(o, "task_type");
    return t;
}

AssignmentPatch::RowRef row(const json& o) {
    AssignmentPatch::RowRef r;
    r.rows = lenientString(o, "rows").value_or("");
    r.task = lenientString(o, "task");
    if (auto it = o.find("resource"); it != o.end() && it->is_boolean()) r.resource = it->get<bool>();
    r.reason = stringMember(o, "reason");
    return r;
}

AssignmentPatch::Work work(const json& o) {
    AssignmentPatch::Work w;
    w.task = lenientString(o, "task").value_or("");
    w.summary = stringMember(o, "summary").value_or("");
    if (auto topics = stringList(o, "topics")) w.topics = std::move(*topics);
    return w;
}

AssignmentPatch::ProblemRef problem(const json& o) {
    AssignmentPatch::ProblemRef p;
    p.row = lenientInt(o, "row").value_or(0);
    p.kind = stringMember(o, "kind").value_or("error");
    p.message = stringMember(o, "message").value_or("");
    p.resolvedByRow = lenientInt(o, "resolved_by_row");
    return p;
}

AssignmentPatch::LaterRef later(const json& o) {
    AssignmentPatch::LaterRef l;
    l.row = lenientInt(o, "row").value_or(0);
    l.text = stringMember(o, "text").value_or("");
    return l;
}

}  // namespace AssignmentPatchJSON

std::optional<std::pair<std::int64_t, std::int64_t>> AssignmentPatch::RowRef::bounds(std::string_view text) {
    text = trimSpacesAndTabs(text);
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size();) {
        std::size_t sepLen = 0;
        if (i < text.size()) {
            if (text[i] == '-' || text[i] == '~')
                sepLen = 1;
            else if (text.substr(i).starts_with("\u2013"))
                sepLen = 3;
        }
        if (i == text.size() || sepLen) {
            if (i > start) pieces.push_back(text.substr(start, i - start));
            if (i == text.size()) break;
            i += sepLen;
            start = i;
        } else {
            ++i;
        }
    }
    std::vector<std::int64_t> values;
    for (auto p : pieces) {
        auto n = decimalInteger(trimSpacesAndTabs(p), false);
        if (!n) return std::nullopt;
        values.push_back(*n);
    }
    if (values.size() == 1) return std::pair{values[0], values[0]};
    if (values.size() == 2) {
        const auto lo = values[0], hi = values[1];
        if (lo > hi || hi - lo > kMaxRangeSpan) return std::nullopt;
        return std::pair{lo, hi};
    }
    return std::nullopt;
}

std::vector<std::int64_t> AssignmentPatch::RowRef::numbers(std::string_view text) {
    const auto range = bounds(text);
    if (!range) return {};
    std::vector<std::int64_t> out;
    out.reserve(static_cast<std::size_t>(range->second - range->first + 1));
    // Counted, not compared with the last number, which may be the largest integer.
    for (std::int64_t i = 0; i <= range->second - range->first; ++i) out.push_back(range->first + i);
    return out;
}

std::vector<std::int64_t> AssignmentPatch::RowRef::numbers() const { return numbers(rows); }

std::optional<AssignmentPatch> AssignmentPatch::decodeLenient(std::string_view data) {
    auto parsed = LenientJSON::parse(data);
    if (!parsed) return std::nullopt;
    const json value = LenientJSON::unwrapStrings(*parsed);
    if (!value.is_object()) return std::nullopt;  // an array reads as no patch
    AssignmentPatch p;
    namespace R = AssignmentPatchJSON;
    p.tasks = R::list(value, "tasks", R::task).value_or(std::vector<TaskDef>{});
    p.rows = R::list(value, "rows", R::row).value_or(std::vector<RowRef>{});
    p.work = R::list(value, "work", R::work).value_or(std::vector<Work>{});
    p.problems = R::list(value, "problems", R::problem);
    p.laterItems = R::list(value, "later_items", R::later);
    return p;
}

JSONValue AssignmentPatch::unwrapStrings(const JSONValue& value) {
    return fromNlohmann(LenientJSON::unwrapStrings(toNlohmann(value)));
}

JSONValue AssignmentPatch::toJSON() const {
    JSONValue::Array taskList;
    for (const auto& t : tasks) {
        JSONValue::Object o{{"ref", t.ref}, {"match", t.match}};
        if (t.id) o["id"] = *t.id;
        if (t.title) o["title"] = *t.title;
        if (t.goal) o["goal"] = *t.goal;
        if (t.taskType) o["task_type"] = *t.taskType;
        taskList.emplace_back(std::move(o));
    }
    JSONValue::Array rowList;
    for (const auto& r : rows) {
        JSONValue::Object o{{"rows", r.rows}};
        if (r.task) o["task"] = *r.task;
        if (r.resource) o["resource"] = *r.resource;
        if (r.reason) o["reason"] = *r.reason;
        rowList.emplace_back(std::move(o));
    }
    JSONValue::Array workList;
    for (const auto& w : work) {
        JSONValue::Array topics(w.topics.begin(), w.topics.end());
        workList.emplace_back(JSONValue::Object{{"task", w.task}, {"summary", w.summary}, {"topics", topics}});
    }
    JSONValue::Object out{{"tasks", taskList}, {"rows", rowList}, {"work", workList}};
    if (problems) {
        JSONValue::Array list;
        for (const auto& p : *problems) {
            JSONValue::Object o{{"row", static_cast<double>(p.row)}, {"kind", p.kind}, {"message", p.message}};
            if (p.resolvedByRow) o["resolved_by_row"] = static_cast<double>(*p.resolvedByRow);
            list.emplace_back(std::move(o));
        }
        out["problems"] = list;
    }
    if (laterItems) {
        JSONValue::Array list;
        for (const auto& l : *laterItems)
            list.emplace_back(JSONValue::Object{{"row", static_cast<double>(l.row)}, {"text", l.text}});
        out["later_items"] = list;
    }
    return JSONValue(std::move(out));
}

std::string AssignmentPatch::prettyJSON() const {
    try {
        return toJSON().prettyDump();
    } catch (const JSONError&) {
        return "{}";
    }
}

std::map<std::int64_t, AssignmentPatch::RowDecision> AssignmentPatch::byRow() const {
    std::map<std::int64_t, RowDecision> out;
    for (const auto& r : rows) {
        RowDecision d;
        if (r.task) {
            std::string t(trimSpacesAndTabs(*r.task));
            const std::string lower = Text::lowercased(t);
            if (!t.empty() && lower != "null") d.task = lower == offTask ? std::string(offTask) : t;
        }
        if (r.reason) {
            std::string reason = Text::trimmed(*r.reason);
            if (!reason.empty()) d.reason = std::move(reason);
        }
        d.resource = r.resource;
        for (auto n : r.numbers()) out[n] = d;
    }
    return out;
}

namespace StableHash {
std::string shortHex(std::string_view text) { return Crypto::sha256Hex(text).substr(0, 8); }
}  // namespace StableHash

}  // namespace tessaloom
