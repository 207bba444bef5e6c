#include "TessaloomCore/Ontology/Staged/StageSchemas.hpp"

#include "TessaloomCore/Models/JSONValueConversion.hpp"
#include "TessaloomCore/Ontology/AssignmentPatchJSON.hpp"
#include "TessaloomCore/Support/LenientJSON.hpp"
#include "TessaloomCore/Ontology/TBox.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tessaloom {

using nlohmann::json;
using Obj = JSONValue::Object;
using Arr = JSONValue::Array;

namespace StageTool {

namespace {
JSONValue str(std::string_view description) { return Obj{{"type", "string"}, {"description", description}}; }
JSONValue plainStr() { return Obj{{"type", "string"}}; }
JSONValue array(JSONValue items, std::optional<std::string_view> description = std::nullopt) {
    Obj o{{"type", "array"}, {"items", std::move(items)}};
    if (description) o["description"] = *description;
    return o;
}
JSONValue object(Obj properties, Arr required) {
    return Obj{{"type", "object"}, {"properties", std::move(properties)}, {"required", std::move(required)}};
}
}  // namespace

const JSONValue& rowRange() {
    static const JSONValue value = str("행 번호 \"7\" 또는 범위 \"5-12\"");
    return value;
}

const JSONValue& rowNumber() {
    static const JSONValue value = Obj{{"type", "integer"}, {"description", "행 번호"}};
    return value;
}

ToolSpec classify() {
    const JSONValue item = object(
        {{"rows", rowRange()},
         {"kind", Obj{{"type", "string"}, {"enum", Arr{"work", "off", "none"}}}},
         {"reason", str("한국어 몇 단어: 업무면 무엇에 쓰였는지, 업무 외면 왜 어떤 목표에도 안 쓰이는지, 없음이면 '내용 없음'")}},
        {"rows", "kind", "reason"});
    return ToolSpec{"classify_rows", "For every activity row: work toward a goal, off-task, or no content.",
                    object({{"rows", array(item, "모든 행을 빠짐없이. 연속 행이 같은 판정·같은 이유면 \"5-12\" 처럼 범위로")}},
                           {"rows"})};
}

ToolSpec assign() {
    const JSONValue task = object(
        {{"ref", str("이 답 안에서만 쓰는 짧은 이름 (A, B, …). \"off\" 는 쓰지 않는다")},
         {"match", Obj{{"type", "string"}, {"enum", Arr{"existing", "new"}}}},
         {"id", str("match=existing 일 때 OPEN_TASKS 의 id")},
         {"title", str("match=new 일 때: 과목·프로젝트와 목표를 담은 짧은 한국어 제목")},
         {"goal", str("match=new 일 때 필수: 무엇을 위한 업무인지 한국어 한 문장 (회사·과목·프로젝트, 행사·마감 등 맥락 포함)")}},
        {"ref", "match"});
    const JSONValue row = object({{"rows", rowRange()},
                                  {"task", str("tasks 의 ref, 또는 어느 목표에도 안 맞으면 \"off\"")},
                                  {"reason", str("이 행이 그 목표에 무엇으로 기여하는지 한국어 몇 단어")}},
                                 {"rows", "task", "reason"});
    return ToolSpec{"assign_tasks", "Assign every work row to the goal (task) it serves.",
                    object({{"tasks", array(task, "이번 답에서 쓰는 업무들. rows 는 ref 로 가리킨다")},
                            {"rows", array(row, "받은 행을 빠짐없이")}},
                           {"tasks", "rows"})};
}

ToolSpec describe() {
    Arr leafTypes;
    for (const auto& t : TBox::leafTaskTypes()) leafTypes.emplace_back(t);
    const JSONValue resource =
        object({{"rows", rowRange()}, {"resource", Obj{{"type", "boolean"}}}}, {"rows", "resource"});
    const JSONValue work = object(
        {{"task", str("TASKS 의 ref")},
         {"summary", str("이 행들에서 사용자가 한 일. 구체적인 대상(파일·문서 부분·페이지)과 행이 보여 주는 동사(작성·수정·제출은 근거가 보일 때만)로 쓴 한국어 한 문장, 100자 이내")},
         {"topics", Obj{{"type", "array"},
                        {"items", plainStr()},
                        {"description", "무엇에 관한 일인지 1~4개 (개념·기술·과목·문제 영역). 앱·사이트·플랫폼·프로젝트 이름과 채움말은 아님"}}},
         {"task_type", Obj{{"type", "string"}, {"description", "NEW 업무일 때 필수"}, {"enum", leafTypes}}}},
        {"task", "summary", "topics"});
    const JSONValue problem = object({{"row", rowNumber()},
                                      {"kind", str("build, runtime, network, config 등")},
                                      {"message", plainStr()},
                                      {"resolved_by_row", rowNumber()}},
                                     {"row", "kind", "message"});
    const JSONValue later = object({{"row", rowNumber()}, {"text", plainStr()}}, {"row", "text"});
    return ToolSpec{"describe_work", "Mark resources and describe the work done per task.",
                    object({{"resources", array(resource, "모든 행을 빠짐없이")},
                            {"work", array(work, "업무마다 하나")},
                            {"problems", array(problem)},
                            {"later_items", array(later)}},
                           {"resources", "work"})};
}

}  // namespace StageTool

namespace StageDecode {

namespace {

// The object of the arguments after unwrapping, or none.
std::optional<json> argumentsObject(std::string_view arguments) {
    auto parsed = LenientJSON::parse(arguments);
    if (!parsed) return std::nullopt;
    json value = LenientJSON::unwrapStrings(*parsed);
    if (!value.is_object()) return std::nullopt;
    return value;
}

// The items under a key: only when the value is an array of objects.
std::vector<json> items(const json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return {};
    for (const auto& e : *it)
        if (!e.is_object()) return {};
    return std::vector<json>(it->begin(), it->end());
}

std::optional<std::int64_t> wholeNumber(const json& v) {
    if (v.is_number_integer()) return LenientJSON::truncatedInt(v);
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
        return LenientJSON::truncatedInt(v);
    }
    return std::nullopt;
}

// A string trimmed, or a whole number in decimal; nothing else has a text.
std::optional<std::string> textOf(const json& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    if (it->is_string()) return Text::trimmed(it->get_ref<const std::string&>());
    if (auto n = wholeNumber(*it)) return std::to_string(*n);
    return std::nullopt;
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

using RowRange = std::pair<std::int64_t, std::int64_t>;

// Calls `range(lo, hi)` for every number or range the value writes, in order.
template <class F>
void forEachRange(const json& v, F&& range) {
    if (v.is_number()) {
        if (auto n = wholeNumber(v)) range(*n, *n);
        return;
    }
    if (v.is_array()) {
        for (const auto& e : v) forEachRange(e, range);
        return;
    }
    if (!v.is_string()) return;
    const std::string_view text = v.get_ref<const std::string&>();
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto comma = text.find(',', start);
        const auto piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        if (!piece.empty()) {
            if (auto whole = AssignmentPatch::RowRef::bounds(piece)) {
                range(whole->first, whole->second);
            } else {
                // Prose such as "행 5" or "5 6 7": read word by word.
                std::size_t i = 0;
                while (i < piece.size()) {
                    while (i < piece.size() && isWhiteSpace(piece[i])) ++i;
                    std::size_t j = i;
                    while (j < piece.size() && !isWhiteSpace(piece[j])) ++j;
                    if (j > i)
                        if (auto word = AssignmentPatch::RowRef::bounds(piece.substr(i, j - i)))
                            range(word->first, word->second);
                    i = j;
                }
            }
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
}

// The ranges an item names under `key`, cut to the batch's rows 1…lastRow.
std::vector<RowRange> rowRanges(const json& object, std::string_view key, int lastRow) {
    std::vector<RowRange> out;
    if (auto it = object.find(key); it != object.end())
        forEachRange(*it, [&](std::int64_t lo, std::int64_t hi) {
            lo = std::max<std::int64_t>(lo, 1);
            hi = std::min<std::int64_t>(hi, lastRow);
            if (lo <= hi) out.emplace_back(lo, hi);
        });
    return out;
}

// Gives every row of the batch the value of the last item that names it.
// The items are walked from the last, each row is taken once, and a skip
// list jumps over rows already taken: however often an answer repeats
// "1-10000", the work stays within its length plus the batch's rows.
template <class V, class Out>
void assignRows(const std::vector<std::pair<std::vector<RowRange>, V>>& items, int lastRow, Out& out) {
    if (lastRow <= 0) return;
    std::vector<int> next(static_cast<std::size_t>(lastRow) + 2);
    for (std::size_t i = 0; i < next.size(); ++i) next[i] = static_cast<int>(i);
    const auto firstFree = [&](int row) {
        int root = row;
        while (next[root] != root) root = next[root];
        while (next[row] != root) row = std::exchange(next[row], root);
        return root;
    };
    for (auto item = items.rbegin(); item != items.rend(); ++item)
        for (const auto& [lo, hi] : item->first)
            for (int row = firstFree(static_cast<int>(lo)); row <= hi; row = firstFree(row)) {
                out[row] = item->second;
                next[row] = row + 1;
            }
}

}  // namespace

std::vector<std::int64_t> numbers(const JSONValue* value) {
    std::vector<std::int64_t> out;
    if (value)
        forEachRange(toNlohmann(*value), [&](std::int64_t lo, std::int64_t hi) {
            for (std::int64_t i = 0; i <= hi - lo; ++i) out.push_back(lo + i);
        });
    return out;
}

std::map<int, RowVerdict> classify(std::string_view arguments, int lastRow) {
    std::map<int, RowVerdict> out;
    auto object = argumentsObject(arguments);
    if (!object) return out;
    std::vector<std::pair<std::vector<RowRange>, RowVerdict>> named;
    for (const auto& item : items(*object, "rows")) {
        auto kindText = textOf(item, "kind");
        if (!kindText) continue;
        auto kind = rowKind(Text::lowercased(*kindText));
        if (!kind) continue;
        const std::string reason = textOf(item, "reason").value_or("");
        named.emplace_back(rowRanges(item, "rows", lastRow), RowVerdict{*kind, reason});
    }
    assignRows(named, lastRow, out);
    return out;
}

AssignResult assign(std::string_view arguments, int lastRow) {
    AssignResult out;
    auto object = argumentsObject(arguments);
    if (!object) return out;
    out.tasks = AssignmentPatchJSON::list(*object, "tasks", AssignmentPatchJSON::task)
                    .value_or(std::vector<AssignmentPatch::TaskDef>{});
    std::vector<std::pair<std::vector<RowRange>, TaskChoice>> named;
    for (const auto& item : items(*object, "rows")) {
        std::string task = textOf(item, "task").value_or("");
        const std::string lower = Text::lowercased(task);
        if (task.empty() || lower == "null" || lower == "none" || lower == "off") task = AssignmentPatch::offTask;
        const std::string reason = textOf(item, "reason").value_or("");
        named.emplace_back(rowRanges(item, "rows", lastRow), TaskChoice{task, reason});
    }
    assignRows(named, lastRow, out.rows);
    return out;
}

DescribeResult describe(std::string_view arguments, int lastRow) {
    DescribeResult out;
    auto object = argumentsObject(arguments);
    if (!object) return out;
    std::vector<std::pair<std::vector<RowRange>, bool>> flagged;
    for (const auto& item : items(*object, "resources")) {
        auto it = item.find("resource");
        if (it == item.end() || !it->is_boolean()) continue;
        flagged.emplace_back(rowRanges(item, "rows", lastRow), it->get<bool>());
    }
    assignRows(flagged, lastRow, out.resources);
    for (const auto& item : items(*object, "work")) {
        auto task = textOf(item, "task");
        if (!task || task->empty()) continue;
        AssignmentPatch::Work w{*task, textOf(item, "summary").value_or(""), {}};
        if (auto topics = LenientJSON::stringList(item, "topics")) w.topics = std::move(*topics);
        if (auto type = textOf(item, "task_type"); type && !type->empty()) out.taskTypes[*task] = *type;
        out.work.push_back(std::move(w));
    }
    out.problems = AssignmentPatchJSON::list(*object, "problems", AssignmentPatchJSON::problem)
                       .value_or(std::vector<AssignmentPatch::ProblemRef>{});
    out.laterItems = AssignmentPatchJSON::list(*object, "later_items", AssignmentPatchJSON::later)
                         .value_or(std::vector<AssignmentPatch::LaterRef>{});
    return out;
}

}  // namespace StageDecode

}  // namespace tessaloom
