#include "TessaloomCore/Models/GraphRecords.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Models/OntologyError.hpp"
#include "TessaloomCore/Models/RelationSchema.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;

TEST(GraphRecords, storedPropsThatAreNoObjectReadAsEmpty) {
    auto db = TLDatabase::inMemory();
    const char* texts[] = {"[1,2]", "null", "", "not json", "{}", "\"x\""};
    db->read([&](Connection& c) {
        for (const char* t : texts) {
            auto q = c.prepare(
                "SELECT 7 AS id, 'Task' AS label, 'k' AS key, NULL AS subtype, '' AS title, ? AS props, "
                "1.0 AS created_at, 2.0 AS updated_at");
            q.bind(1, t);
            ASSERT_TRUE(q.step());
            EXPECT_TRUE(GraphTx::node(q).props.empty()) << t;
        }
        auto q = c.prepare("SELECT 1 AS id, 2 AS src, 3 AS dst, 'ON' AS type, NULL AS props, 0.5 AS weight, "
                           "4 AS hits, 1.0 AS first_at, 2.0 AS last_at");
        ASSERT_TRUE(q.step());
        const GraphEdge e = GraphTx::edge(q);
        EXPECT_TRUE(e.props.empty());
        EXPECT_EQ(e, (GraphEdge{1, 2, 3, "ON", {}, 0.5, 4, 1.0, 2.0}));
    });
}

TEST(GraphRecords, jsonFormLeavesAbsentOptionalsOutAndRequiresTheRest) {
    const GraphNode node{5, "Resource", "https://a.org/x", std::nullopt, "제목", {{"n", 2}}, 10, 20};
    const JSONValue json = node.toJSON();
    EXPECT_EQ(json.dump(),
              R"({"createdAt":10,"id":5,"key":"https://a.org/x","label":"Resource","props":{"n":2},"title":"제목","updatedAt":20})");
    EXPECT_EQ(GraphNode::fromJSON(json), node);

    GraphNode typed = node;
    typed.subtype = "WebPage";
    EXPECT_EQ(GraphNode::fromJSON(typed.toJSON()), typed);
    EXPECT_THROW(GraphNode::fromJSON(JSONValue::parse(
                     R"({"createdAt":10,"id":5,"key":"k","label":"Task","props":{},"updatedAt":20})")),
                 JSONError);

    const GraphEdge edge{1, 2, 3, "TOUCHED", {{"kind", "x"}}, 12.5, 3, 100, 200};
    EXPECT_EQ(GraphEdge::fromJSON(edge.toJSON()), edge);

    const TaskDigest digest{"task:ab12", "논문 읽기", std::nullopt, {"RAG"}, {"Paper"}, 300, {"arxiv:1"}, {"firefox"},
                            {"읽음"}, "정리", {"alpha"}};
    const JSONValue d = digest.toJSON();
    EXPECT_EQ(d.find("taskType"), nullptr);
    EXPECT_EQ(*d.find("goal"), JSONValue("정리"));
    EXPECT_EQ(TaskDigest::fromJSON(d), digest);
    EXPECT_THROW(TaskDigest::fromJSON(JSONValue::parse(R"({"id":"t","title":"x"})")), JSONError);
}

TEST(GraphRecords, vocabularyStrings) {
    EXPECT_EQ(NodeLabel::tbox(), (std::set<std::string, std::less<>>{"TaskType", "ResourceType"}));
    EXPECT_FALSE(NodeLabel::isTBox("Theme"));
    EXPECT_EQ(EdgeType::forTask, "FOR");
    const auto task = [](std::int64_t id, std::string key) {
        GraphNode n;
        n.id = id;
        n.label = "Task";
        n.key = std::move(key);
        return n;
    };
    Subgraph a{{task(1, "a"), task(2, "b")}, {}};
    Subgraph b{{task(2, "b"), task(1, "a")}, {}};
    EXPECT_NE(a, b);
}

TEST(RelationSchema, allowsOnlyTheListedPairsInTheirDirection) {
    struct Case { const char* type; const char* from; const char* to; bool allowed; };
    const Case cases[] = {
        {"PART_OF", "Session", "Task", true},
        {"PART_OF", "Task", "Theme", true},
        {"PART_OF", "Task", "Session", false},
        {"PART_OF", "Session", "Theme", false},
        {"part_of", "Session", "Task", false},
        {"SWITCHED_TO", "Session", "Session", true},
        {"SUBCLASS_OF", "TaskType", "TaskType", true},
        {"SUBCLASS_OF", "TaskType", "ResourceType", false},
        {"INSTANCE_OF", "Resource", "TaskType", false},
        {"BELONGS_TO", "Resource", "Folder", false},
        {"BELONGS_TO", "File", "Folder", true},
        {"ABOUT", "Resource", "Topic", true},
        {"FOR", "LaterItem", "Task", true},
        {"LINKS", "Task", "Task", false},
        {"", "Task", "Task", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RelationSchema::allows(c.type, c.from, c.to), c.allowed) << c.type << " " << c.from << "→" << c.to;

    ASSERT_EQ(RelationSchema::rules().size(), 14u);
    EXPECT_EQ(RelationSchema::rule("PART_OF")->from(), (std::set<std::string>{"Session", "Task"}));
    EXPECT_EQ(RelationSchema::rule("PART_OF")->to(), (std::set<std::string>{"Task", "Theme"}));
    EXPECT_EQ(RelationSchema::rule("ABOUT")->from(), (std::set<std::string>{"Task", "Resource"}));
    EXPECT_EQ(RelationSchema::rule("ABOUT")->to(), (std::set<std::string>{"Topic"}));
    EXPECT_EQ(RelationSchema::rule("part_of"), nullptr);

    ASSERT_EQ(ClassSchema::classes().size(), 13u);
    EXPECT_EQ(ClassSchema::definition("task"), nullptr);
    EXPECT_EQ(ClassSchema::definition("LaterItem")->name, "나중에 할 일");
}

TEST(OntologyError, koreanDescriptions) {
    const std::string allTypes =
        "PART_OF, INSTANCE_OF, SUBCLASS_OF, USED, TOUCHED, ABOUT, BELONGS_TO, ON, HIT, RESOLVED_BY, SWITCHED_TO, FOR, "
        "CREATED_DURING, DERIVED_FROM";
    struct Case { OntologyError error; std::string text; };
    const Case cases[] = {
        {OntologyError::unknownRelation("LINKS"), "정의되지 않은 관계 LINKS. 허용: " + allTypes},
        {OntologyError::unknownRelation(""), "정의되지 않은 관계 . 허용: " + allTypes},
        {OntologyError::invalidRelation("PART_OF", "Session", "Theme"),
         "관계 PART_OF 은 Session → Theme 사이에 성립할 수 없음. 허용: Session → Task, Task → Theme"},
        {OntologyError::invalidRelation("INSTANCE_OF", "Task", "Topic"),
         "관계 INSTANCE_OF 은 Task → Topic 사이에 성립할 수 없음. 허용: Resource → ResourceType, Task → TaskType"},
        {OntologyError::invalidRelation("LINKS", "A", "B"), "관계 LINKS 은 A → B 사이에 성립할 수 없음. 허용: -"},
        {OntologyError::missingNode(42), "노드 42 가 없음"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.description(), c.text);
    EXPECT_EQ(OntologyError::missingNode(1), OntologyError::missingNode(1));
    EXPECT_FALSE(OntologyError::missingNode(1) == OntologyError::missingNode(2));
}
