#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Ontology/AssignmentPatch.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;

TEST(AssignmentPatch, rowReferenceTexts) {
    struct Case { const char* text; std::vector<std::int64_t> numbers; };
    const Case cases[] = {
        {"7", {7}},
        {" 5-8\t", {5, 6, 7, 8}},
        {"5~6", {5, 6}},
        {"5\u20136", {5, 6}},
        {"5 - 6", {5, 6}},
        {"+3", {3}},
        {"5\u20146", {}},        // an em dash is no separator
        {"12-5", {}},
        {"1-10001", {}},
        {"1-10000", {}},          // span 9999 is the most
        {"1,3,5-7", {}},
        {"1-2-3", {}},
        {"a", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        auto n = AssignmentPatch::RowRef::numbers(c.text);
        if (std::string_view(c.text) == "1-10000") {
            EXPECT_EQ(n.size(), 10000u);
            continue;
        }
        EXPECT_EQ(n, c.numbers) << c.text;
    }
}

TEST(AssignmentPatch, decodesLenientlyFieldByField) {
    const auto p = AssignmentPatch::decodeLenient(R"({
        "tasks": [{"ref": 7, "id": "t1"}, {"ref": "B", "id": 12, "title": "새 일"}],
        "rows": [{"rows": 3, "task": 7, "resource": "true"}, {"rows": "4-5", "task": null, "reason": "내용 없음"}],
        "work": [{"task": "B", "summary": "요약", "topics": ["a", 1]}],
        "problems": [{"row": "  12 ", "resolved_by_row": 4.9}, {"row": "12a", "kind": "build"}],
        "later_items": [{"text": "나중에"}],
        "unknown": 1})");
    ASSERT_TRUE(p);
    ASSERT_EQ(p->tasks.size(), 2u);
    EXPECT_EQ(p->tasks[0], (AssignmentPatch::TaskDef{"7", "existing", "t1", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(p->tasks[1].match, "new");  // a number as id counts as absent
    EXPECT_FALSE(p->tasks[1].id);
    EXPECT_EQ(p->rows[0], (AssignmentPatch::RowRef{"3", "7", std::nullopt, std::nullopt}));
    EXPECT_EQ(p->rows[1].task, std::nullopt);
    EXPECT_TRUE(p->work[0].topics.empty());  // one non-string topic empties the list
    ASSERT_TRUE(p->problems);
    EXPECT_EQ((*p->problems)[0], (AssignmentPatch::ProblemRef{12, "error", "", 4}));
    EXPECT_EQ((*p->problems)[1].row, 0);
    ASSERT_TRUE(p->laterItems);
    EXPECT_EQ((*p->laterItems)[0], (AssignmentPatch::LaterRef{0, "나중에"}));
}

TEST(AssignmentPatch, unwrapsAnswersSentAsText) {
    const auto whole = AssignmentPatch::decodeLenient(
        R"("{\"rows\": \"[{\\\"rows\\\": \\\"1\\\", \\\"task\\\": \\\"off\\\"}]\"}")");
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->rows.size(), 1u);
    EXPECT_EQ(whole->rows[0].task, "off");
    EXPECT_FALSE(whole->problems);  // missing lists stay absent

    EXPECT_FALSE(AssignmentPatch::decodeLenient("[1,2]"));
    EXPECT_FALSE(AssignmentPatch::decodeLenient("not json"));
    EXPECT_FALSE(AssignmentPatch::decodeLenient("42"));
    const auto badList = AssignmentPatch::decodeLenient(R"({"rows": [{"rows": "1"}, "x"], "problems": [1]})");
    ASSERT_TRUE(badList);
    EXPECT_TRUE(badList->rows.empty());
    EXPECT_FALSE(badList->problems);

    const JSONValue unwrapped = AssignmentPatch::unwrapStrings(JSONValue::parse(R"({"a": " [1, \"{}\"] ", "b": "{bad"})"));
    EXPECT_EQ(unwrapped, JSONValue::parse(R"({"a": [1, {}], "b": "{bad"})"));
}

TEST(AssignmentPatch, byRowNormalisesDecisionsAndLaterReferencesWin) {
    AssignmentPatch p;
    p.rows = {{"1-3", " A\t", true, "  쓰임 "}, {"2", "NULL", false, " "}, {"3", "Off", std::nullopt, std::nullopt},
              {"x", "A", true, std::nullopt}};
    const auto m = p.byRow();
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m.at(1), (AssignmentPatch::RowDecision{"A", true, "쓰임"}));
    EXPECT_EQ(m.at(2), (AssignmentPatch::RowDecision{std::nullopt, false, std::nullopt}));
    EXPECT_EQ(m.at(3).task, "off");
}

TEST(AssignmentPatch, prettyJSONLeavesAbsentFieldsOutAndReadsBack) {
    AssignmentPatch p;
    p.tasks = {{"A", "new", std::nullopt, "http://x/y", std::nullopt, "개발"}};
    p.rows = {{"1", "A", std::nullopt, std::nullopt}};
    p.problems = std::vector<AssignmentPatch::ProblemRef>{};
    const std::string text = p.prettyJSON();
    EXPECT_NE(text.find("\"http://x/y\""), std::string::npos);  // slashes unescaped
    EXPECT_EQ(text.find("\"id\""), std::string::npos);
    EXPECT_EQ(text.find("later_items"), std::string::npos);
    EXPECT_NE(text.find("\"problems\" : []"), std::string::npos);
    EXPECT_EQ(AssignmentPatch::decodeLenient(text), p);
}

TEST(StableHash, firstEightHexDigitsOfTheDigest) {
    EXPECT_EQ(StableHash::shortHex(""), "e3b0c442");
    EXPECT_EQ(StableHash::shortHex("abc"), "ba7816bf");
}
