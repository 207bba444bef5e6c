#include "TessaloomCore/Ontology/Staged/StageSchemas.hpp"
#include "TessaloomCore/Ontology/TBox.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;

namespace {
constexpr int kLastRow = 10;
}  // namespace

TEST(StageDecode, rowNumberGrammar) {
    struct Case { const char* json; std::vector<std::int64_t> numbers; };
    const Case cases[] = {
        {R"("7")", {7}},
        {R"("5-7")", {5, 6, 7}},
        {R"("5~7")", {5, 6, 7}},
        {R"("5 - 7")", {5, 6, 7}},
        {R"("1,3,5-7")", {1, 3, 5, 6, 7}},
        {R"("5, 7-8")", {5, 7, 8}},
        {R"("5 6 7")", {5, 6, 7}},
        {R"("행 9")", {9}},
        {R"([4, "6-7", [3]])", {4, 6, 7, 3}},
        {R"(6)", {6}},
        {R"(6.0)", {6}},
        {R"(6.5)", {}},
        {R"("12-5")", {}},
        {R"("1-20000")", {}},
        {R"({"rows": 1})", {}},
        {R"(null)", {}},
    };
    for (const auto& c : cases) {
        const JSONValue v = JSONValue::parse(c.json);
        EXPECT_EQ(StageDecode::numbers(&v), c.numbers) << c.json;
    }
    EXPECT_TRUE(StageDecode::numbers(nullptr).empty());
}

TEST(StageDecode, classifyReadsWhatItCanAndLaterItemsWin) {
    const char* items =
        R"([{"rows": "1-3", "kind": "Work", "reason": "  보고서  "},
            {"rows": "4", "kind": "rest", "reason": "x"},
            {"rows": "4", "kind": "off"},
            {"rows": 4, "kind": "none", "reason": "내용 없음"},
            {"rows": "5"}])";
    const std::map<int, RowVerdict> expected{{1, {RowKind::work, "보고서"}},
                                             {2, {RowKind::work, "보고서"}},
                                             {3, {RowKind::work, "보고서"}},
                                             {4, {RowKind::none, "내용 없음"}}};
    const std::string asObject = std::string(R"({"rows": )") + items + "}";
    EXPECT_EQ(StageDecode::classify(asObject, kLastRow), expected);
    // The list sent as text, and the whole answer sent as text, read the same.
    const std::string listAsText = R"({"rows": )" + JSONValue(std::string(items)).dump() + "}";
    EXPECT_EQ(StageDecode::classify(listAsText, kLastRow), expected);
    EXPECT_EQ(StageDecode::classify(JSONValue(asObject).dump(), kLastRow), expected);

    for (const char* unreadable : {"", "not json", "42", "[1]", R"({"rows": [{"rows": "1", "kind": "work"}, 3]})"})
        EXPECT_TRUE(StageDecode::classify(unreadable, kLastRow).empty()) << unreadable;
}

TEST(StageDecode, assignTasksAllOrNothingAndOffSpellings) {
    const auto r = StageDecode::assign(R"({
        "tasks": [{"ref": "A", "match": "new", "title": "새 일"}, "plain text"],
        "rows": [{"rows": "1", "task": "Off"}, {"rows": "2", "task": "NONE"}, {"rows": "3", "task": "null"},
                 {"rows": "4", "task": ""}, {"rows": "5"}, {"rows": "6", "task": " A ", "reason": "초안"},
                 {"rows": "7", "task": 12}]})", kLastRow);
    EXPECT_TRUE(r.tasks.empty());  // one element that is no object empties the list
    for (int n : {1, 2, 3, 4, 5}) EXPECT_EQ(r.rows.at(n).task, "off") << n;
    EXPECT_EQ(r.rows.at(6), (TaskChoice{"A", "초안"}));
    EXPECT_EQ(r.rows.at(7).task, "12");

    const auto withTasks = StageDecode::assign(R"({"tasks": [{"ref": "A", "id": "t1"}], "rows": []})", kLastRow);
    ASSERT_EQ(withTasks.tasks.size(), 1u);
    EXPECT_EQ(withTasks.tasks[0].match, "existing");
}

TEST(StageDecode, describeSkipsUnreadableItems) {
    const auto d = StageDecode::describe(R"({
        "resources": [{"rows": "1-2", "resource": true}, {"rows": "3", "resource": "yes"}, {"rows": "2", "resource": false}],
        "work": [{"summary": "no task"}, {"task": "A", "summary": " 읽었다 ", "topics": "single", "task_type": "   "},
                 {"task": "B", "topics": ["x", " y "], "task_type": "개발"}],
        "problems": [{"row": "4", "message": "빌드 실패"}],
        "later_items": "[{\"row\": 2, \"text\": \"답장\"}]"})", kLastRow);
    EXPECT_EQ(d.resources, (std::map<int, bool>{{1, true}, {2, false}}));
    ASSERT_EQ(d.work.size(), 2u);
    EXPECT_EQ(d.work[0], (AssignmentPatch::Work{"A", "읽었다", {}}));
    EXPECT_EQ(d.work[1].topics, (std::vector<std::string>{"x", " y "}));
    EXPECT_EQ(d.taskTypes, (std::map<std::string, std::string>{{"B", "개발"}}));
    ASSERT_EQ(d.problems.size(), 1u);
    EXPECT_EQ(d.problems[0].kind, "error");
    ASSERT_EQ(d.laterItems.size(), 1u);
    EXPECT_EQ(d.laterItems[0].text, "답장");
    EXPECT_EQ(StageDecode::describe("[]", kLastRow), DescribeResult{});
}

TEST(StageTool, toolsOfferTheirSchemas) {
    EXPECT_EQ(StageTool::classify().name, "classify_rows");
    EXPECT_EQ(StageTool::assign().name, "assign_tasks");
    const ToolSpec describe = StageTool::describe();
    EXPECT_EQ(describe.name, "describe_work");
    EXPECT_EQ(describe.parameters, StageTool::describe().parameters);
    const JSONValue* taskType =
        describe.parameters.find("properties")->find("work")->find("items")->find("properties")->find("task_type");
    ASSERT_TRUE(taskType);
    JSONValue::Array expected;
    for (const auto& t : TBox::leafTaskTypes()) expected.emplace_back(t);
    EXPECT_EQ(*taskType->find("enum"), JSONValue(expected));
    EXPECT_EQ(*StageTool::classify().parameters.find("properties")->find("rows")->find("items")->find("properties")->find("rows"),
              StageTool::rowRange());
    EXPECT_EQ(StageTool::rowRange().dump(), R"({"description":"행 번호 \"7\" 또는 범위 \"5-12\"","type":"string"})");
}

TEST(StageDecode, rowsBeyondTheBatchAreDroppedBeforeTheyAreListed) {
    // Four megabytes of "1-10000" pieces name only the batch's five rows.
    std::string pieces;
    while (pieces.size() < (4u << 20)) pieces += "1-10000,";
    const std::string flood = R"({"rows": [{"rows": ")" + pieces + R"(", "kind": "work"}, {"rows": "0-2, 4-10003", "kind": "none"}]})";
    const auto verdicts = StageDecode::classify(flood, 5);
    const std::map<int, RowVerdict> expected{{1, {RowKind::none, ""}},
                                             {2, {RowKind::none, ""}},
                                             {3, {RowKind::work, ""}},
                                             {4, {RowKind::none, ""}},
                                             {5, {RowKind::none, ""}}};
    EXPECT_EQ(verdicts, expected);

    const auto assigned = StageDecode::assign(
        R"({"rows": [{"rows": "2-9", "task": "A"}, {"rows": [3, "행 4", 12], "task": "B"}]})", 4);
    std::map<int, std::string> tasks;
    for (const auto& [row, choice] : assigned.rows) tasks[row] = choice.task;
    EXPECT_EQ(tasks, (std::map<int, std::string>{{2, "A"}, {3, "B"}, {4, "B"}}));
    EXPECT_TRUE(StageDecode::describe(R"({"resources": [{"rows": "1-3", "resource": true}]})", 0).resources.empty());
}
