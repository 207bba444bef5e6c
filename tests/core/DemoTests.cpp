#include "TessaloomCore/Demo/DemoLLM.hpp"
#include "TessaloomCore/Demo/DemoScenarios.hpp"
#include "TessaloomCore/Memory/EventCompressor.hpp"
#include "TessaloomCore/Ontology/OntologyPrompt.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tessaloom;
using namespace tessaloom::testing;
using json = nlohmann::json;

namespace {

json answer(const std::string& prompt) {
    const LLMResult r = DemoLLM().callFunction("ignored", prompt, ToolSpec{"anything", "", JSONValue::Object{}});
    EXPECT_EQ(r.model, "demo-llm (규칙 기반 가짜)");
    EXPECT_EQ(r.raw, r.arguments);
    return json::parse(r.arguments);
}

std::string row(int n, const std::string& app, const std::string& title, const std::string& uri = "") {
    return std::to_string(n) + " | 10:00 | 60s | " + app + " | WebPage | " + title + " | " + uri + "\n";
}

}  // namespace

TEST(DemoLLM, aTerminalRowWithTheDevServerIsFrontendWithABuildProblem) {
    const json a = answer("ROWS (row | time | dwell | app | type | title | uri)\n" + row(4, "Terminal", "dashboard — npm run dev"));
    EXPECT_EQ(a["tasks"], json::parse(R"([{"ref":"T1","match":"new","title":"대시보드 카드 UI 구현","task_type":"코드작성"}])"));
    EXPECT_EQ(a["rows"], json::parse(R"([{"rows":"4","task":"T1","resource":true}])"));
    EXPECT_EQ(a["problems"], json::parse(R"([{"row":4,"kind":"build","message":"React key prop warning"}])"));
    EXPECT_FALSE(a.contains("later_items"));
}

TEST(DemoLLM, rowsWithoutKeywordsJoinTheRunBeforeThem) {
    const json a = answer("ROWS\n" + row(1, "Evince", "week3_linear_algebra.pdf") + row(2, "Obsidian", "3주차 노트") +
                          row(3, "Chrome", "Colab", "https://colab.research.google.com/x") + row(4, "Chrome", "Untitled"));
    EXPECT_EQ(a["rows"], json::parse(R"([{"rows":"1-4","task":"T1","resource":true}])"));
    EXPECT_EQ(a["work"][0]["topics"], json::parse(R"(["선형대수","고유값 분해"])"));
}

TEST(DemoLLM, rulesOpenTasksAndProblems) {
    const std::string prompt =
        "OPEN_TASKS:\n- id=task-9 | 대시보드 카드 UI 구현 | goal\n- id=task-3 | 다른 일\n"
        "ROWS\n" +
        row(1, "Chrome", "Understanding unique keys - Stack Overflow", "https://stackoverflow.com/q/1") +
        row(2, "Chrome", "고유값 분해가 안 되는 경우 - Claude", "https://claude.ai/chat/1") +
        row(3, "Chrome", "week3_practice.ipynb - Colab", "https://colab.research.google.com/x") +
        "    text: LinAlgError: Last 2 dimensions of the array must be square\n" +
        row(5, "YouTube", "출근길 플레이리스트 TaskCard", "https://youtube.com/w") +
        row(6, "Slack", "디자인팀 - Slack") + "    text: 간격 16px로 맞춰 주세요\n";
    const json a = answer(prompt);
    EXPECT_EQ(a["tasks"][0], json::parse(R"({"ref":"T1","match":"existing","id":"task-9"})"));
    EXPECT_EQ(a["tasks"][1]["title"], "AI기초수학 3주차 복습");
    EXPECT_EQ(a["tasks"][2]["title"], "유튜브 시청") << "the first rule wins over a later one";
    EXPECT_EQ(a["rows"].size(), 4u);
    EXPECT_EQ(a["rows"][1], json::parse(R"({"rows":"2-3","task":"T2","resource":true})"));
    EXPECT_EQ(a["rows"][3], json::parse(R"({"rows":"6","task":"T1","resource":true})"));
    EXPECT_EQ(a["problems"][0], json::parse(R"({"row":3,"kind":"runtime","message":"LinAlgError: Last 2 dimensions of the array must be square"})"))
        << "the chat row came before the error, so nothing resolved it";
    EXPECT_EQ(a["later_items"], json::parse(R"([{"row":6,"text":"카드 간격 16px로 조정"}])"));
    EXPECT_FALSE(a.contains("problems") && a["problems"].size() > 1);

    const json withBuild = answer(prompt + row(7, "Terminal", "npm run dev"));
    EXPECT_EQ(withBuild["problems"][1], json::parse(R"({"row":7,"kind":"build","message":"React key prop warning","resolved_by_row":1})"))
        << "a Stack Overflow row anywhere resolves the build problem";

    EXPECT_EQ(answer(""), json::parse(R"({"tasks":[],"rows":[],"work":[]})"));
}

TEST(DemoScenarios, theDayHasItsSamplesAndSeedsTheStore) {
    const auto all = DemoScenarios::observations(1'700'000'000, "/home/u");
    const auto first = DemoScenarios::scenarios("/home/u").at(0);
    double minutes = 0;
    for (const auto& s : first.steps) minutes += s.minutes;
    EXPECT_EQ(minutes, 70);
    int studyDemo = 0, studySamples = 0;
    for (const auto& [o, text] : all) {
        if (o.ts >= 1'700'000'000 + 13 * 3600) break;
        ++studySamples;
        if (o.trigger == "demo") {
            ++studyDemo;
        } else {
            EXPECT_FALSE(text);
        }
    }
    EXPECT_EQ(studySamples, 70);
    EXPECT_EQ(studyDemo, 7);
    EXPECT_EQ(all.at(0).first.docPath, "/home/u/Documents/AI기초수학/week3_linear_algebra.pdf");

    TempDatabase db;
    EventStore store(db.get());
    EXPECT_EQ(DemoScenarios::seed(store, 1'700'000'000, "/home/u"), static_cast<int>(all.size()));
    const auto stored = store.unprocessed(10'000);
    ASSERT_EQ(stored.size(), all.size());
    std::vector<std::int64_t> textIds;
    for (const auto& o : stored)
        if (o.textId) textIds.push_back(*o.textId);
    const auto texts = store.texts(textIds);
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const auto& t) { return t.second.find("LinAlgError") != std::string::npos; }));
}

TEST(DemoScenarios, theDemoModelJudgesTheSeededDay) {
    TempDatabase db;
    EventStore store(db.get());
    const double day = 1'700'000'000;
    DemoScenarios::seed(store, day, "/home/u");
    const auto observations = store.unprocessed(10'000);
    std::vector<std::int64_t> ids;
    for (const auto& o : observations)
        if (o.textId) ids.push_back(*o.textId);
    auto rows = EventCompressor::compress(observations, {}, store.texts(ids), day + 86'400, "/home/u",
                                          [](const std::string&) { return false; }, 400, 600, 400, 50);
    rows = EventCompressor::merge(rows, {}, {}, "/home/u", [](const std::string&) { return false; }, 400);
    std::string prompt = "OPEN_TASKS:\n(none)\nROWS (row | time | dwell | app | type | title | uri)\n";
    for (const auto& line : OntologyPrompt::rowLines(rows, {}, "UTC", false)) prompt += line + "\n";

    const json a = answer(prompt);
    std::set<std::string> titles;
    for (const auto& t : a["tasks"]) titles.insert(t["title"]);
    EXPECT_EQ(titles, (std::set<std::string>{"AI기초수학 3주차 복습", "프로젝트 중간보고서 작성", "대시보드 카드 UI 구현",
                                             "대시보드 필터 UI 구현", "유튜브 시청"}))
        << prompt;
    EXPECT_EQ(a["problems"].size(), 2u) << prompt;
    EXPECT_EQ(a["later_items"].size(), 2u) << prompt;
}
