// Themes in a real migrated database, and the theme step against a scripted
// assign_themes model.
#include "UpkeepTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCore/Ontology/TBox.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Upkeep/ThemeGraph.hpp"
#include "TessaloomCore/Upkeep/ThemeStep.hpp"

#include <gtest/gtest.h>

namespace tessaloom {
namespace {

using testing::UpkeepModel;
using testing::TempDatabase;

TEST(ThemeCatalog, namesAreWrittenAndComparedLoosely) {
    struct Case {
        const char* in;
        const char* canonical;
    };
    for (const Case& c : std::vector<Case>{{"직장업무", "직장 업무"},
                                           {"  자기 계발 ", "자기계발"},
                                           {"Open  Source\n기여", "Open Source 기여"},
                                           {"\t ", ""}})
        EXPECT_EQ(ThemeCatalog::canonical(c.in), c.canonical) << c.in;
    EXPECT_EQ(ThemeCatalog::matchKey(" Open Source "), ThemeCatalog::matchKey("opensource"));
}

struct ThemeWorld {
    TempDatabase db;
    std::int64_t task(const std::string& key, JSONValue::Object props = {}) {
        return db.get().write(
            [&](Connection& c) { return GraphTx(c).upsertNode("Task", key, std::nullopt, key, props, 100); });
    }
    template <class F>
    auto tx(F&& f) {
        return db.get().write([&](Connection& c) {
            GraphTx g(c);
            return f(g);
        });
    }
};

TEST(ThemeGraph, attachRespectsTheLimitsAndNeverMovesATask) {
    ThemeWorld w;
    const auto t = w.task("t");
    EXPECT_FALSE(w.tx([&](GraphTx& g) { return ThemeGraph::attach(t, std::string(21, 'x'), g, 5); }));
    EXPECT_FALSE(w.tx([&](GraphTx& g) { return ThemeGraph::attach(t, "  ", g, 5); }));
    auto first = w.tx([&](GraphTx& g) { return ThemeGraph::attach(t, std::string(20, 'x'), g, 5, 3.0); });
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->created);
    EXPECT_FALSE(w.tx([&](GraphTx& g) { return ThemeGraph::attach(t, std::string(20, 'x'), g, 6); }));

    for (int i = 1; i < ThemeCatalog::limit; ++i) {
        const auto other = w.task("o" + std::to_string(i));
        ASSERT_TRUE(w.tx([&](GraphTx& g) { return ThemeGraph::attach(other, "분야" + std::to_string(i), g, 5); }));
    }
    const auto late = w.task("late");
    EXPECT_FALSE(w.tx([&](GraphTx& g) { return ThemeGraph::attach(late, "새 분야", g, 5); }));
    auto joined = w.tx([&](GraphTx& g) { return ThemeGraph::attach(late, " 분야 1 ", g, 5); });
    ASSERT_TRUE(joined);
    EXPECT_FALSE(joined->created);
    EXPECT_EQ(joined->node.title, "분야1");

    EXPECT_TRUE(w.tx([&](GraphTx& g) { return ThemeGraph::detach(t, g); }));
    EXPECT_FALSE(w.tx([&](GraphTx& g) { return ThemeGraph::find(std::string(20, 'x'), g); }));
    EXPECT_FALSE(w.tx([&](GraphTx& g) { return ThemeGraph::detach(t, g); }));
    EXPECT_EQ(w.tx([&](GraphTx& g) { return ThemeGraph::pruneEmpty(g); }), 0);
}

TEST(ThemeStep, messageShowsThemesDefaultsSlotsAndCutTexts) {
    std::vector<ThemeStep::Target> targets{
        {"k1", std::string(91, 'a') + "|", std::nullopt, std::nullopt, {}, true, false}};
    std::vector<ThemeStep::ThemeLine> none;
    auto message = ThemeStep::user(targets, none);
    EXPECT_NE(message.find("THEMES:\n(none)\n"), std::string::npos);
    EXPECT_NE(message.find("DEFAULT_THEMES (not used yet): 학업, 취업 준비, 프로젝트, 직장 업무, 생활 행정, 자기계발\n"
                           "SLOTS: 20\nTASKS:\n- id=k1 | NEEDS_THEME | " +
                           std::string(90, 'a') + "…"),
              std::string::npos);
    EXPECT_EQ(message.find("TASK_TYPES"), std::string::npos);

    std::vector<ThemeStep::ThemeLine> many{{"취업준비", {"a|b"}}};
    for (int i = 0; i < 21; ++i) many.push_back({"x" + std::to_string(i), {}});
    targets[0].needsType = true;
    message = ThemeStep::user(targets, many);
    EXPECT_NE(message.find("- 취업준비 | tasks: a/b\n"), std::string::npos);
    EXPECT_NE(message.find("DEFAULT_THEMES (not used yet): 학업, 프로젝트,"), std::string::npos);
    EXPECT_NE(message.find("SLOTS: 0\nTASK_TYPES: "), std::string::npos);
}

TEST(ThemeStep, decodeIsLenientAboutFormButStrictAboutTypes) {
    const auto leaf = TBox::leafTaskTypes().front();
    std::string spaced;
    for (char ch : leaf) {
        spaced += ch;
        if (ch == ' ') spaced += ' ';
    }
    auto answers = ThemeStep::decode(R"({"tasks":"[{\"id\":\" a \",\"theme\":\" 학  업 \",\"task_type\":\")" + spaced +
                                     R"(\"},{\"id\":\"b\",\"theme\":\"x\"},{\"id\":\"b\",\"task_type\":\"없는 유형\"}]"})");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers["a"], (ThemeStep::Answer{"학 업", leaf}));
    EXPECT_EQ(answers["b"], (ThemeStep::Answer{std::nullopt, std::nullopt}));
    EXPECT_TRUE(ThemeStep::decode(R"({"tasks":[{"id":"a"}, 3]})").empty());
    EXPECT_TRUE(ThemeStep::decode("not json").empty());
}

TEST(ThemeStep, runAsksInChunksAndLaterChunksReuseNewThemes) {
    ThemeWorld w;
    w.tx([](GraphTx& g) {
        TBox::seed(g, 1);
        return 0;
    });
    const auto leaf = TBox::leafTaskTypes().front();
    const std::size_t n = ThemeStep::chunkSize + 10;
    for (std::size_t i = 0; i < n; ++i) w.task("t" + std::to_string(1000 + i), {{"last_active", 1000.0 + i}});
    w.task("typed", {{"type_version", 2}, {"last_active", 1.0}});
    w.tx([&](GraphTx& g) { return ThemeGraph::attach(g.node("Task", "typed")->id, "학업", g, 1); });

    auto answerFor = [&](std::size_t from, std::size_t to) {
        std::string tasks;
        for (std::size_t i = from; i < to; ++i) {
            const std::string key = "t" + std::to_string(1000 + n - 1 - i);  // newest first
            if (!tasks.empty()) tasks += ',';
            tasks += R"({"id":")" + key + R"(","theme":"오픈소스","task_type":")" + leaf + "\"}";
        }
        return R"({"tasks":[)" + tasks + "]}";
    };
    UpkeepModel llm({answerFor(0, ThemeStep::chunkSize), answerFor(ThemeStep::chunkSize, n - 1)});
    auto outcome = ThemeStep::run(w.db.get(), llm, 5000, false);

    ASSERT_TRUE(outcome);
    ASSERT_EQ(llm.calls.size(), 2u);
    EXPECT_EQ(outcome->themed, static_cast<std::int64_t>(n - 1));
    EXPECT_EQ(outcome->retyped, static_cast<std::int64_t>(n - 1));
    EXPECT_EQ(outcome->created, std::vector<std::string>{"오픈소스"});
    EXPECT_EQ(outcome->skipped, 2);  // the oldest task got no answer for either need
    EXPECT_NE(llm.calls[1].user.find("- 오픈소스 | tasks: "), std::string::npos);
    EXPECT_EQ(llm.calls[0].user.find("id=typed"), std::string::npos);

    UpkeepModel again({R"({"tasks":[]})"});
    auto second = ThemeStep::run(w.db.get(), again, 6000, false);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->skipped, 2);
    w.db.get().read([&](Connection& c) {
        GraphTx g(c);
        auto typed = g.node("Task", "t1159");
        ASSERT_TRUE(typed);
        EXPECT_EQ(typed->props.at("type_version"), JSONValue(2));
        EXPECT_EQ(g.edgesFrom(typed->id, "INSTANCE_OF").size(), 1u);
    });
}

}  // namespace
}  // namespace tessaloom
