#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Export/CypherExporter.hpp"
#include "TessaloomCore/Export/GraphJSONExporter.hpp"
#include "TessaloomCore/Export/RDFExporter.hpp"
#include "TessaloomCore/Ontology/TBox.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "core/GraphTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <sys/wait.h>

using namespace tessaloom;
using tessaloom::testing::GraphBuilder;
using tessaloom::testing::TempDatabase;
using tessaloom::testing::TempDir;
using Object = JSONValue::Object;

namespace {

GraphNode node(std::int64_t id, std::string label, std::string key, std::string title = {}, Object props = {},
               std::optional<std::string> subtype = std::nullopt, double updatedAt = 0) {
    return GraphNode{id, std::move(label), std::move(key), std::move(subtype), std::move(title), std::move(props),
                     0, updatedAt};
}

GraphEdge edge(std::int64_t src, std::int64_t dst, std::string type, double weight = 0, Object props = {},
               double lastAt = 0, std::int64_t hits = 1) {
    return GraphEdge{0, src, dst, std::move(type), std::move(props), weight, hits, 0, lastAt};
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

bool hasLine(const std::string& text, const std::string& line) {
    const auto all = lines(text);
    return std::find(all.begin(), all.end(), line) != all.end();
}

// Counts the triples the Raptor Turtle parser reads from the file; fails the
// test when the parser is missing or reports an error.
long rapperTripleCount(const std::filesystem::path& file) {
    std::string rapper;
    if (const char* path = std::getenv("PATH")) {
        std::istringstream dirs(path);
        for (std::string dir; std::getline(dirs, dir, ':');)
            if (!dir.empty() && ::access((dir + "/rapper").c_str(), X_OK) == 0) {
                rapper = dir + "/rapper";
                break;
            }
    }
    if (rapper.empty()) {
        ADD_FAILURE() << "rapper (Debian package raptor2-utils) is not on PATH; run scripts/setup";
        return -1;
    }
    const std::string command = "'" + rapper + "' -i turtle -c '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "could not start " << rapper;
        return -1;
    }
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output.find("Error"), std::string::npos) << output;
    const auto at = output.find("returned ");
    if (at == std::string::npos || output.find(" triples", at) == std::string::npos) {
        ADD_FAILURE() << "no triple count in: " << output;
        return -1;
    }
    return std::stol(output.substr(at + 9));
}

// The statements the Raptor Turtle parser reads from the file, as N-Triples.
std::string rapperNTriples(const std::filesystem::path& file) {
    const std::string command = "rapper -q -i turtle -o ntriples '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    return output;
}

}  // namespace

// ---- graph JSON ----

TEST(GraphJSONExporter, documentShape) {
    EXPECT_EQ(GraphJSONExporter::exportGraph({}, 5), R"({"generatedAt":5,"links":[],"nodes":[]})");

    Subgraph g;
    g.nodes = {node(1, "Theme", "연구", "분야", {}, std::nullopt, 100),
               node(2, "Task", "a/b", "작업 \"1\"", {{"n", 3}, {"f", 2.5}, {"url", "https://x.org/p"}}, "", 150),
               node(3, "Task", "c", "", {}, std::nullopt, 300),
               node(4, "theme", "lower", "", {}, std::nullopt, 10),
               node(5, "Session", "s", "", {}, std::nullopt, 999)};
    g.edges = {edge(2, 1, "PART_OF", 0, {}, 7), edge(3, 1, "PART_OF"), edge(5, 2, "PART_OF"),
               edge(5, 9, "USED", 12.25, {{"k", JSONValue::Array{1, "x"}}}, 1.5, 4), edge(3, 4, "PART_OF"),
               edge(3, 3, "SWITCHED_TO")};
    EXPECT_EQ(GraphJSONExporter::exportGraph(g, 1700000000.5),
              R"({"generatedAt":1700000000.5,"links":[)"
              R"({"hits":1,"lastAt":7,"props":{},"source":2,"target":1,"type":"PART_OF","weight":0},)"
              R"({"hits":1,"lastAt":0,"props":{},"source":3,"target":1,"type":"PART_OF","weight":0},)"
              R"({"hits":1,"lastAt":0,"props":{},"source":5,"target":2,"type":"PART_OF","weight":0},)"
              R"({"hits":4,"lastAt":1.5,"props":{"k":[1,"x"]},"source":5,"target":9,"type":"USED","weight":12.25},)"
              R"({"hits":1,"lastAt":0,"props":{},"source":3,"target":4,"type":"PART_OF","weight":0},)"
              R"({"hits":1,"lastAt":0,"props":{},"source":3,"target":3,"type":"SWITCHED_TO","weight":0}],"nodes":[)"
              R"({"degree":2,"id":1,"key":"연구","label":"Theme","props":{},"title":"분야","updatedAt":300},)"
              R"({"degree":2,"id":2,"key":"a/b","label":"Task","props":{"f":2.5,"n":3,"url":"https://x.org/p"},"subtype":"","title":"작업 \"1\"","updatedAt":150},)"
              R"({"degree":4,"id":3,"key":"c","label":"Task","props":{},"title":"","updatedAt":300},)"
              R"({"degree":1,"id":4,"key":"lower","label":"theme","props":{},"title":"","updatedAt":10},)"
              R"({"degree":2,"id":5,"key":"s","label":"Session","props":{},"title":"","updatedAt":999}]})");
}

TEST(GraphJSONExporter, aNumberThatIsNotFiniteFailsTheExport) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Subgraph weight{{node(1, "Task", "a")}, {edge(1, 1, "X", nan)}};
    Subgraph lastAt{{node(1, "Task", "a")}, {edge(1, 1, "X", 0, {}, inf)}};
    Subgraph prop{{node(1, "Task", "a", "", {{"x", JSONValue::Array{-inf}}})}, {}};
    Subgraph updated{{node(1, "Task", "a", "", {}, std::nullopt, nan)}, {}};
    for (const auto* g : {&weight, &lastAt, &prop, &updated})
        EXPECT_THROW(GraphJSONExporter::exportGraph(*g, 1), JSONError);
    EXPECT_THROW(GraphJSONExporter::exportGraph({}, nan), JSONError);
}

TEST(GraphJSONExporter, wholeGraphFromTheDatabaseParsesBackForThePage) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        GraphBuilder g{GraphTx(c)};
        TBox::seed(g.tx, 10);
        const auto theme = g.node("Theme", "연구", "연구", {}, 20);
        const auto task = g.node("Task", "t", "줄\n바꿈 \\ \"따옴표\" </script>", {{"last_active", 500}}, 400);
        const auto session = g.node("Session", "s", "", {{"start", 1.25}}, 300);
        g.edge(task, theme, "PART_OF", 0, 30);
        g.edge(session, task, "PART_OF", 0, 300);
        g.edge(task, g.tx.node("TaskType", "코드작성")->id, "INSTANCE_OF", 0, 300);
    });
    const Subgraph whole = db.get().read([](Connection& c) { return GraphTx(c).subgraph(std::nullopt, true); });
    const auto doc = nlohmann::json::parse(GraphJSONExporter::exportGraph(whole, 1000));

    EXPECT_EQ(doc["generatedAt"], 1000);
    ASSERT_EQ(doc["nodes"].size(), 38u);
    ASSERT_EQ(doc["links"].size(), 27u);
    std::map<std::int64_t, nlohmann::json> byId;
    std::int64_t degrees = 0;
    for (const auto& n : doc["nodes"]) {
        byId[n["id"].get<std::int64_t>()] = n;
        degrees += n["degree"].get<std::int64_t>();
        for (const char* key : {"degree", "id", "key", "label", "props", "title", "updatedAt"})
            EXPECT_TRUE(n.contains(key)) << key;
        EXPECT_FALSE(n.contains("subtype"));
        EXPECT_FALSE(n.contains("createdAt"));
    }
    EXPECT_EQ(degrees, 2 * 27);
    for (const auto& l : doc["links"]) {
        EXPECT_TRUE(byId.contains(l["source"].get<std::int64_t>()));
        EXPECT_TRUE(byId.contains(l["target"].get<std::int64_t>()));
        EXPECT_FALSE(l.contains("id"));
        EXPECT_FALSE(l.contains("firstAt"));
    }
    const auto themeNode = std::find_if(doc["nodes"].begin(), doc["nodes"].end(),
                                        [](const auto& n) { return n["label"] == "Theme"; });
    EXPECT_EQ((*themeNode)["updatedAt"], 400);
    const auto taskNode = std::find_if(doc["nodes"].begin(), doc["nodes"].end(),
                                       [](const auto& n) { return n["label"] == "Task"; });
    EXPECT_EQ((*taskNode)["title"], "줄\n바꿈 \\ \"따옴표\" </script>");
    EXPECT_EQ((*taskNode)["degree"], 3);
    EXPECT_EQ((*taskNode)["props"]["last_active"], 500);
}

// ---- Turtle ----

TEST(RDFExporter, hostileTitlesParseWithARealTurtleParser) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        GraphBuilder g{GraphTx(c)};
        const auto tt1 = g.node("TaskType", "신청·지원", "신청·지원");
        const auto tt2 = g.node("TaskType", "µ단위 작업", "µ단위 \"작업\"");
        const auto rt = g.node("ResourceType", "Web Page/2", "Web Page/2");
        g.edge(tt2, tt1, "SUBCLASS_OF");
        const auto task = g.node("Task", "task:1", "He said \"hi\" \\ back\\slash\n둘째 줄 https://example.com/a?b=c",
                                 {{"status", "active"}, {"active_seconds", 12.9}});
        const auto s = g.node("Session", "session:1", "창\r\n제목\t탭",
                              {{"start", 0}, {"end", 60}, {"summary", "요약 \"인용\" \\n"}});
        const auto s2 = g.node("Session", "session:2", "다음");
        const auto r = g.node("Resource", "https://example.com/a?b=c&d=\"e\"", "C:\\path\\file.txt", {}, 100, "WebPage");
        const auto p = g.node("Problem", "problem:1", "빌드 실패 '", {{"kind", "build"}}, 100, "crash");
        const auto app = g.node("App", "org.mozilla.firefox", "Firefox");
        const auto project = g.node("Project", "/home/u/프로젝트 \"x\"", "프로젝트");
        const auto theme = g.node("Theme", "연구", "연구 > 분야");
        g.edge(task, tt1, "INSTANCE_OF");
        g.edge(r, rt, "INSTANCE_OF");
        g.edge(s, task, "PART_OF");
        g.edge(task, theme, "PART_OF");
        g.edge(s, r, "TOUCHED", 42.7, 120);
        g.edge(s, app, "USED", 30);
        g.edge(s, p, "HIT");
        g.edge(p, r, "RESOLVED_BY");
        g.edge(r, project, "BELONGS_TO");
        g.edge(task, project, "ON");
        g.edge(s, s2, "SWITCHED_TO", 0, 100, {{"kind", "drift"}});
    });
    const Subgraph whole = db.get().read([](Connection& c) { return GraphTx(c).subgraph(std::nullopt, true); });
    const std::string ttl = RDFExporter::exportGraph(whole);

    TempDir dir;
    const auto write = [&](const char* name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    };
    // Vocabulary 82, taxonomy 3×3, instances 41, relations 19.
    EXPECT_EQ(rapperTripleCount(write("graph.ttl", ttl)), 151);
    EXPECT_EQ(rapperTripleCount(write("empty.ttl", RDFExporter::exportGraph({}))), 82);

    EXPECT_TRUE(hasLine(ttl, "tl:TaskType_%C2%B5단위%20작업 a rdfs:Class ;")) << ttl;
    EXPECT_TRUE(hasLine(ttl, "    rdfs:subClassOf tl:TaskType_신청%C2%B7지원 ."));
    EXPECT_TRUE(hasLine(ttl, "    rdfs:label \"He said \\\"hi\\\" \\\\ back\\\\slash\\n둘째 줄 https://example.com/a?b=c\" ;"));
    EXPECT_TRUE(hasLine(ttl, "    rdfs:label \"창\\r\\n제목\\t탭\" ;"));
}

TEST(RDFExporter, documentText) {
    const std::string emptyTail =
        "\n# ── 종류 (TaskType / ResourceType 노드) ──\n\n# ── 인스턴스 ──\n\n# ── 관계 ──\n";
    EXPECT_EQ(RDFExporter::exportGraph({}), RDFExporter::vocabulary() + emptyTail);
    const std::string vocabulary = RDFExporter::vocabulary();
    EXPECT_TRUE(vocabulary.starts_with("@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"));
    EXPECT_NE(vocabulary.find("@prefix tli: <urn:tessaloom:node:> .\n\n# ── 클래스 (ClassSchema) ──\n"
                              "tl:Task a rdfs:Class ;\n    rdfs:subClassOf prov:Activity ;\n"
                              "    rdfs:label \"업무\" ;\n    rdfs:comment \"하나의 목표를 가진 일. 여러 세션으로 이루어진다\" .\n"),
              std::string::npos);
    EXPECT_EQ(vocabulary.find("tl:TaskType a"), std::string::npos);
    EXPECT_NE(vocabulary.find("tl:resolvedBy a rdf:Property ;\n    rdfs:domain tl:Problem ;\n    rdfs:range tl:Resource ;\n"
                              "    rdfs:subPropertyOf prov:wasInfluencedBy ;\n    rdfs:label \"문제를 해결한 자료\" .\n"),
              std::string::npos);
    EXPECT_TRUE(vocabulary.ends_with("tl:kind a rdf:Property ;\n    rdfs:range xsd:string ;\n    rdfs:label \"문제의 종류\" .\n"));

    EXPECT_EQ(RDFExporter::literal("a\"b\\c\td\r\ne\x01"), "\"a\\\"b\\\\c\\td\\r\\ne\\u0001\"");
    EXPECT_EQ(RDFExporter::dateTime(1714555800.9), "\"2024-05-01T09:30:00Z\"^^xsd:dateTime");
    EXPECT_EQ(RDFExporter::dateTime(-0.5), "\"1969-12-31T23:59:59Z\"^^xsd:dateTime");
    EXPECT_EQ(RDFExporter::classIRI("TaskType", "신청·지원"), "tl:TaskType_신청%C2%B7지원");

    Subgraph g;
    g.nodes = {node(1, "TaskType", "코드작성", "코드작성"), node(2, "ResourceType", "Paper", "Paper"),
               node(3, "TaskType", "고아", "고아"),
               node(42, "Task", "t", "업무", {{"active_seconds", 12.9}, {"summary", ""}, {"status", ""}}),
               node(43, "Session", "s", "", {{"start", 0}, {"end", 60}, {"active_seconds", -0.5}, {"summary", 3}}),
               node(44, "Session", "s2", ""), node(3 + 100, "Resource", "r", "", {}, "WebPage"),
               node(8, "Project", "p", ""), node(9, "Problem", "pr", "", {}, "crash"), node(10, "Mystery", "m", "")};
    g.edges = {edge(42, 1, "INSTANCE_OF"), edge(42, 77, "INSTANCE_OF"), edge(3, 99, "SUBCLASS_OF"),
               edge(103, 8, "BELONGS_TO"), edge(43, 44, "SWITCHED_TO", 0, {{"kind", "drift"}}),
               edge(44, 43, "SWITCHED_TO", 0, {{"kind", "unknown"}}), edge(43, 44, "LATER", 0, {{"kind", 3}}),
               edge(10, 42, "LINKS"), edge(42, 555, "ABOUT"), edge(43, 103, "TOUCHED", 42.9, {}, 60)};
    const std::string ttl = RDFExporter::exportGraph(g);
    const char* expected[] = {
        "tl:TaskType_코드작성 a rdfs:Class ;", "    rdfs:subClassOf tl:Task .",
        "tl:ResourceType_Paper a rdfs:Class ;", "    rdfs:subClassOf tl:Resource .",
        "tli:n42 a tl:Task, prov:Activity, tl:TaskType_코드작성 ;", "    tl:activeSeconds 12 ;",
        "    tl:status \"\" .", "    prov:startedAtTime \"1970-01-01T00:00:00Z\"^^xsd:dateTime ;",
        "    prov:endedAtTime \"1970-01-01T00:01:00Z\"^^xsd:dateTime ;", "    tl:activeSeconds 0 .",
        "    dcterms:type \"crash\" .", "tli:n8 prov:hadMember tli:n103 .", "tli:n43 tl:switchedTo tli:n44 .",
        "tli:n44 tl:arrivedBy \"drift\" .", "tli:n44 tl:switchedTo tli:n43 .", "tli:n43 tl:LATER tli:n44 .",
        "tli:n10 tl:LINKS tli:n42 .", "tli:n43 prov:used tli:n103 .",
        "tli:n43 prov:qualifiedUsage [ a prov:Usage ; prov:entity tli:n103 ; prov:atTime "
        "\"1970-01-01T00:01:00Z\"^^xsd:dateTime ; tl:dwellSeconds 42 ] ."};
    for (const char* line : expected) EXPECT_TRUE(hasLine(ttl, line)) << line << "\n" << ttl;
    const char* absent[] = {"tli:n43 tl:arrivedBy \"unknown\" .", "tli:n10 a", "    rdfs:comment \"\" ;",
                            "    rdfs:comment 3 ;", "    dcterms:type \"WebPage\" ;", "tli:n555"};
    for (const char* line : absent) EXPECT_EQ(ttl.find(line), std::string::npos) << line;
    // The orphan type's parent is outside the subgraph: it falls back to tl:Task.
    EXPECT_NE(ttl.find("tl:TaskType_고아 a rdfs:Class ;\n    rdfs:label \"고아\" ;\n    rdfs:subClassOf tl:Task .\n"),
              std::string::npos);
}

// ---- Cypher ----

TEST(CypherExporter, statements) {
    EXPECT_EQ(CypherExporter::exportGraph({}), "// Ombrik export — Neo4j Browser 에 붙여 넣어 실행\n");
    Subgraph g;
    g.nodes = {node(1, "Resource", "a'b", "x"),
               node(2, "Resource", "r", "줄\n바꿈\r", {{"b", 1}, {"a", nullptr}, {"c", JSONValue::Array{1, "z", nullptr,
                                                                                              JSONValue::Array{}}},
                                                   {"o", Object{{"y", 1}, {"x", "/p"}}}, {"t", true}},
                    "WebPage"),
               node(3, "La`bel", "k", "", {}, "")};
    g.edges = {edge(1, 2, "TOUCHED", 3.0, {{"kind", "x"}}, 0, 2), edge(2, 3, "ty`pe", 2.5), edge(1, 99, "USED")};
    EXPECT_EQ(CypherExporter::exportGraph(g),
              "// Ombrik export — Neo4j Browser 에 붙여 넣어 실행\n"
              "MERGE (n:`Resource` {key: 'a\\'b'}) SET n.title = 'x';\n"
              "MERGE (n:`Resource` {key: 'r'}) SET n.title = '줄\\n바꿈\\r', n:`WebPage`, n.`b` = 1, "
              "n.`c` = [1, 'z'], n.`o` = '{\"x\":\"/p\",\"y\":1}', n.`t` = true;\n"
              "MERGE (n:`La``bel` {key: 'k'}) SET n.title = '';\n"
              "MATCH (a:`Resource` {key: 'a\\'b'}), (b:`Resource` {key: 'r'}) MERGE (a)-[r:`TOUCHED`]->(b) "
              "SET r.weight = 3, r.hits = 2, r.`kind` = 'x';\n"
              "MATCH (a:`Resource` {key: 'r'}), (b:`La``bel` {key: 'k'}) MERGE (a)-[r:`ty``pe`]->(b) "
              "SET r.weight = 2.5, r.hits = 1;\n");
    struct Case { double value; const char* text; };
    const Case numbers[] = {{3.0, "3"}, {-12.0, "-12"}, {2.5, "2.5"}, {1e15, "1e+15"}, {999999999999999.0, "999999999999999"},
                            {-1234567890123456.0, "-1.234567890123456e+15"}, {1000000000000000.5, "1.0000000000000005e+15"},
                            {1e20, "1e+20"}, {0.0001, "0.0001"}};
    for (const auto& c : numbers) EXPECT_EQ(CypherExporter::number(c.value), c.text);
    EXPECT_EQ(CypherExporter::literal(JSONValue(JSONValue::Array{nullptr, Object{}})), "[]");
    EXPECT_EQ(CypherExporter::literal(JSONValue()), std::nullopt);
}

TEST(CypherExporter, hostileTitlesReadBackExactlyOnOneLine) {
    // Reads a Cypher string literal back the way the database would.
    const auto unquote = [](std::string_view s, std::size_t& i) {
        EXPECT_EQ(s[i], '\'');
        std::string out;
        for (++i; i < s.size() && s[i] != '\''; ++i) {
            if (s[i] != '\\') {
                out += s[i];
                continue;
            }
            const char e = s[++i];
            switch (e) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'u': out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 4)), nullptr, 16)), i += 4; break;
                default: out += e;
            }
        }
        ++i;
        return out;
    };
    const std::string titles[] = {"it's", "\\'; MATCH (n) DETACH DELETE n; //", "a\\\\'b", "줄\n바꿈 \\n",
                                  "끝이 역슬래시\\", "'", "\r\n", std::string("before\0after", 12), "\x01\x1f\x7f\t\b\f"};
    Subgraph g;
    for (std::size_t i = 0; i < std::size(titles); ++i)
        g.nodes.push_back(node(static_cast<std::int64_t>(i + 1), "Task", titles[i], titles[i]));
    const auto script = lines(CypherExporter::exportGraph(g));
    ASSERT_EQ(script.size(), std::size(titles) + 1);
    for (std::size_t i = 0; i < std::size(titles); ++i) {
        const std::string& line = script[i + 1];
        std::size_t at = line.find("{key: ") + 6;
        EXPECT_EQ(unquote(line, at), titles[i]);
        EXPECT_EQ(line.compare(at, 17, "}) SET n.title = "), 0) << line;
        at = line.find("n.title = ") + 10;
        EXPECT_EQ(unquote(line, at), titles[i]);
        EXPECT_EQ(line.substr(at), ";");
    }
}

TEST(RDFExporter, controlBytesAndBrokenTextSurviveAndDifferentKeysStayApart) {
    Subgraph g;
    const std::pair<const char*, const char*> keys[] = {
        {"코딩 작업", "코딩-작업"}, {"report.v2", "report/v2"}, {"a_b", "a b"}, {"a%20b", "a b!"}};
    std::int64_t id = 1;
    for (const auto& [a, b] : keys) {
        EXPECT_NE(RDFExporter::classIRI("TaskType", a), RDFExporter::classIRI("TaskType", b)) << a << " / " << b;
        g.nodes.push_back(node(id++, "TaskType", a, a));
        g.nodes.push_back(node(id++, "TaskType", b, b));
    }
    g.nodes.push_back(node(100, "Task", "t", "before\x01" "after\x7f"));
    g.nodes.push_back(node(101, "Task", "u", "깨진 \xff\xfe 제목"));

    TempDir dir;
    const auto file = dir / "graph.ttl";
    std::ofstream(file, std::ios::binary) << RDFExporter::exportGraph(g);
    const std::string triples = rapperNTriples(file);
    EXPECT_NE(triples.find("\"before\\u0001after\\u007F\""), std::string::npos) << triples;
    EXPECT_NE(triples.find("\\uAE68\\uC9C4 \\uFFFD\\uFFFD \\uC81C\\uBAA9"), std::string::npos) << triples;
    // Raptor itself stops at an escaped NUL; the document carries all of it.
    EXPECT_EQ(RDFExporter::literal(std::string("a\0b", 3)), "\"a\\u0000b\"");
    // Every TaskType key is a class of its own.
    std::set<std::string> classes;
    for (const auto& line : lines(triples))
        if (line.find("<http://www.w3.org/2000/01/rdf-schema#Class>") != std::string::npos &&
            line.find("urn:tessaloom:ontology:TaskType_") != std::string::npos)
            classes.insert(line.substr(0, line.find('>')));
    EXPECT_EQ(classes.size(), 2 * std::size(keys)) << triples;
}

TEST(GraphJSONExporter, brokenTextIsRepairedWithoutLosingTheRest) {
    Subgraph g{{node(1, "Task", "k\xff", "제목 \xc3", {{"bad", "x\xfey"}, {"good", "그대로"}, {"n\xff", 2}})}, {}};
    const auto parsed = nlohmann::json::parse(GraphJSONExporter::exportGraph(g, 1));
    const auto& n = parsed["nodes"][0];
    EXPECT_EQ(n["title"], "제목 \uFFFD");
    EXPECT_EQ(n["key"], "k\uFFFD");
    EXPECT_EQ(n["props"]["good"], "그대로");
    EXPECT_EQ(n["props"]["bad"], "x\uFFFDy");
    EXPECT_EQ(n["props"]["n\uFFFD"], 2);

    // Stored properties read back the same way: one broken value costs nothing else.
    const auto back = JSONValue::decodeObject(std::string("{\"bad\":\"x\xfey\",\"good\":1}"));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.at("bad"), JSONValue("x\uFFFDy"));
}

namespace tessaloom {
namespace {

// The stored graph's document written row by row, and the one the same
// graph read whole gives from memory.
std::pair<std::string, std::string> storedAndWhole(TLDatabase& db, double now) {
    return db.read([&](Connection& c) {
        GraphTx tx(c);
        auto stored = GraphJSONExporter::exportStored(tx, now);
        return std::pair(std::move(stored), GraphJSONExporter::exportGraph(tx.subgraph(std::nullopt, true), now));
    });
}

// Written row by row from the database, the document is the one the whole
// graph in memory gives: same links and nodes in the same order, same
// degrees, themes as new as their newest task.
TEST(GraphJSONExporter, theStoredGraphStreamsToTheSameDocument) {
    testing::TempDatabase db;
    db.get().write([&](Connection& c) {
        GraphTx tx(c);
        const auto theme = tx.upsertNode("Theme", "연구", std::nullopt, "연구", {}, 100);
        const auto a = tx.upsertNode("Task", "a", std::nullopt, "작업 \"a\"", {{"n", 3}, {"url", "https://x.org/p"}}, 150);
        const auto b = tx.upsertNode("Task", "b", "코딩", "b", {}, 400);
        const auto s = tx.upsertNode("Session", "s", std::nullopt, "세션", {}, 90);
        const auto app = tx.upsertNode("App", "org.editor", std::nullopt, "편집기", {}, 80);
        const auto type = tx.upsertNode("TaskType", "doc", std::nullopt, "문서", {}, 1);
        tx.upsertEdge(a, theme, "PART_OF", {}, 0, 7, false);
        tx.upsertEdge(b, theme, "PART_OF", {}, 0, 8, false);
        tx.upsertEdge(s, a, "PART_OF", {}, 0, 9, false);
        tx.upsertEdge(s, app, "USED", {{"k", JSONValue::Array{1, "x"}}}, 12.25, 10, true);
        tx.upsertEdge(a, type, "INSTANCE_OF", {}, 0, 11, false);
        tx.upsertNode("Topic", "lonely", std::nullopt, "", {}, 5);
        // Props written by hand, not in the canonical form, and a title
        // with characters that must be escaped.
        c.exec(R"(UPDATE nodes SET props = '{ "b" : [1, 2.50], "a":"x\/y" }' WHERE key = 'lonely')");
        c.exec("UPDATE nodes SET title = 'line\nbreak' || char(1) || 'end' WHERE key = 'doc'");
    });
    const auto [stored, whole] = storedAndWhole(db.get(), 1700000000.5);
    EXPECT_EQ(stored, whole);
    EXPECT_NE(stored.find(R"("label":"Theme","props":{},"title":"연구","updatedAt":400})"), std::string::npos);
    EXPECT_NE(stored.find(R"("props":{"a":"x/y","b":[1,2.5]})"), std::string::npos);
    EXPECT_NE(stored.find(R"("title":"line\nbreak\u0001end")"), std::string::npos);

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(db.get().read([&](Connection& c) {
        GraphTx tx(c);
        return GraphJSONExporter::exportStored(tx, 1, stop.get_token());
    }),
                 CancellationError);
}

// Stored props are copied into the document when they are already in the
// written form and read and written back otherwise: either way the text is
// the one the graph in memory gives.
TEST(GraphJSONExporter, storedPropsInAnyFormWriteTheSameAsTheGraphInMemory) {
    testing::TempDatabase db;
    db.get().write([&](Connection& c) {
        GraphTx tx(c);
        const auto a = tx.upsertNode("Task", "a", std::nullopt, "", {}, 1);
        const auto b = tx.upsertNode("Topic", "b", std::nullopt, "", {}, 1);
        tx.upsertEdge(a, b, "ABOUT", {}, 0, 1, false);
    });
    const std::string cases[] = {
        R"({})", R"({"a":1,"b":[true,false,null],"c":{"d":"e"}})", R"({"":0,"a":-12,"b":"x/y é 한"})",
        R"({"s":"q\"b\\n\nr\rt\tb\bf\fz\u0001\u001f"})", R"({"n":123456789012345})",
        // Not in the written form: each is read and written back.
        R"({"b":1,"a":2})", R"({ "a": 1 })", R"({"a":1,"a":2})", R"({"a":-0})", R"({"a":1.50})", R"({"a":1e3})",
        R"({"a":1.5})", R"({"a":1234567890123456})", R"({"a":"\u0041"})", R"({"a":"\/"})", R"({"a":"\u0008"})",
        R"({"a":"\u001F"})", R"({"\n":1})", R"({"a":{"c":1,"b":2}})", R"({"a":[1, 2]})", R"({"a":01})",
        R"([1])", R"("text")", R"({"a":})", R"({"a":1} )", R"({"a":1}x)", R"({"a":1 /* note */})", "{\"a\":\"\xff\"}",
        "{\"a\":\"\x01\"}", std::string(300, '[') + std::string(300, ']'),
        "{\"a\":" + std::string(100, '[') + std::string(100, ']') + "}",
    };
    for (const auto& props : cases) {
        SCOPED_TRACE(props);
        db.get().write([&](Connection& c) {
            for (const char* sql : {"UPDATE nodes SET props = ? WHERE key = 'a'", "UPDATE edges SET props = ?"}) {
                auto q = c.prepare(sql);
                q.bind(1, props);
                q.run();
            }
        });
        const auto [stored, whole] = storedAndWhole(db.get(), 1);
        EXPECT_EQ(stored, whole);
    }
}

// The page's first document holds the tasks, projects and themes and only
// the links among them, with each node's degree over all its links and the
// size of the whole graph; a node's neighbourhood is its most visited links.
TEST(GraphJSONExporter, thePageGetsTheCoreFirstAndANeighbourhoodOnDemand) {
    testing::TempDatabase db;
    std::int64_t theme = 0, task = 0, hub = 0;
    std::vector<std::int64_t> sessions;
    db.get().write([&](Connection& c) {
        GraphTx tx(c);
        theme = tx.upsertNode("Theme", "연구", std::nullopt, "연구", {}, 100);
        task = tx.upsertNode("Task", "a", std::nullopt, "작업", {{"goal", "초안"}}, 150);
        const auto project = tx.upsertNode("Project", "/p", std::nullopt, "p", {}, 10);
        const auto type = tx.upsertNode("TaskType", "doc", std::nullopt, "문서", {}, 1);
        hub = tx.upsertNode("Resource", "https://hub", "WebPage", "허브", {}, 1);
        tx.upsertEdge(task, theme, "PART_OF", {}, 0, 7, false);
        tx.upsertEdge(task, project, "ON", {}, 60, 7, false);
        tx.upsertEdge(task, type, "INSTANCE_OF", {}, 0, 7, false);
        for (int i = 0; i < 5; ++i) {
            const auto s = tx.upsertNode("Session", "s" + std::to_string(i), std::nullopt, "세션", {}, 200 + i);
            sessions.push_back(s);
            tx.upsertEdge(s, task, "PART_OF", {}, 0, 8, false);
            // Hits 1, 2, 3, 2, 1: the two with 2 tie and keep their order.
            for (int h = 0; h < 3 - std::abs(i - 2); ++h) tx.upsertEdge(s, hub, "TOUCHED", {}, 5, 9, true);
        }
    });
    const auto read = [&](auto write) { return nlohmann::json::parse(db.get().read([&](Connection& c) {
        GraphTx tx(c);
        return write(tx);
    })); };

    const auto core = read([](GraphTx& tx) { return GraphJSONExporter::exportCore(tx, 5); });
    std::set<std::string> labels;
    for (const auto& n : core["nodes"]) labels.insert(n["label"].get<std::string>());
    EXPECT_EQ(labels, (std::set<std::string>{"Task", "Project", "Theme"}));
    ASSERT_EQ(core["links"].size(), 2u) << core.dump();
    EXPECT_EQ(core["links"][0]["type"], "PART_OF");
    EXPECT_EQ(core["links"][1]["type"], "ON");
    EXPECT_EQ(core["totalNodes"], 10);
    EXPECT_EQ(core["totalLinks"], 13);

    // A project of the user's own, holding the task, is drawn with them.
    ProjectStore projects(db.get());
    const ChatProject mine("분기 보고", "실적 정리");
    projects.save(mine);
    projects.move("task:" + std::to_string(task), mine.id);
    const auto withMine = read([](GraphTx& tx) { return GraphJSONExporter::exportCore(tx, 5); });
    ASSERT_EQ(withMine["nodes"].size(), core["nodes"].size() + 1);
    const auto& drawn = withMine["nodes"].back();
    EXPECT_EQ(drawn["label"], "Project");
    EXPECT_EQ(drawn["title"], "분기 보고");
    EXPECT_EQ(drawn["key"], mine.id);
    EXPECT_LT(drawn["id"].get<std::int64_t>(), 0);
    EXPECT_EQ(drawn["degree"], 1);
    ASSERT_EQ(withMine["links"].size(), 3u);
    EXPECT_EQ(withMine["links"][2]["source"], task);
    EXPECT_EQ(withMine["links"][2]["target"], drawn["id"]);
    EXPECT_EQ(withMine["links"][2]["type"], "ON");
    for (const auto& n : core["nodes"]) {
        if (n["label"] == "Task") {
            EXPECT_EQ(n["degree"], 8);
            EXPECT_EQ(n["props"]["goal"], "초안");
        }
        if (n["label"] == "Theme") {
            EXPECT_EQ(n["updatedAt"], 150) << "as new as its newest task";
        }
    }

    const auto around = read([&](GraphTx& tx) { return GraphJSONExporter::exportNeighbourhood(tx, hub, 3, 5); });
    EXPECT_EQ(around["id"], hub);
    EXPECT_EQ(around["total"], 5);
    ASSERT_EQ(around["links"].size(), 3u);
    const std::vector<std::int64_t> firstSources{around["links"][0]["source"], around["links"][1]["source"],
                                                 around["links"][2]["source"]};
    EXPECT_EQ(firstSources, (std::vector<std::int64_t>{sessions[2], sessions[1], sessions[3]}));
    EXPECT_EQ(around["links"][0]["hits"], 3);
    std::vector<std::int64_t> ids;
    for (const auto& n : around["nodes"]) ids.push_back(n["id"]);
    EXPECT_EQ(ids, (std::vector<std::int64_t>{hub, sessions[2], sessions[1], sessions[3]}));
    EXPECT_EQ(around["nodes"][0]["degree"], 5);
    EXPECT_EQ(around["nodes"][1]["degree"], 2);

    const auto ofTheme = read([&](GraphTx& tx) { return GraphJSONExporter::exportNeighbourhood(tx, theme, 150, 5); });
    EXPECT_EQ(ofTheme["nodes"][0]["updatedAt"], 150);
    EXPECT_EQ(ofTheme["links"].size(), 1u);

    const auto gone = read([](GraphTx& tx) { return GraphJSONExporter::exportNeighbourhood(tx, 999, 150, 5); });
    EXPECT_TRUE(gone["links"].empty());
    EXPECT_TRUE(gone["nodes"].empty());
    EXPECT_EQ(gone["total"], 0);
}

}  // namespace
}  // namespace tessaloom
