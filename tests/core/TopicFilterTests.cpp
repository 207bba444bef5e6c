#include "TessaloomCore/Ontology/TopicFilter.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;

TEST(TopicFilter, normalizedAndLooseForms) {
    EXPECT_EQ(TopicFilter::normalize("  ( Graph   Theory ) "), " graph theory ");
    EXPECT_EQ(TopicFilter::normalize("#Swift!"), "swift");
    EXPECT_EQ(TopicFilter::loose("Visual-Studio-Code"), "visualstudiocode");
    EXPECT_EQ(TopicFilter::loose("Visual Studio Code.app"), "visualstudiocode");
}

TEST(TopicFilter, rejectionReasons) {
    const TopicFilter::NameSet apps{"Keynote", "Google Chrome"};
    const TopicFilter::NameSet projects{"Capstone Design"};
    struct Case { const char* topic; std::optional<std::string> reason; };
    const Case cases[] = {
        {"...", "빈 값"},
        {"   ", "빈 값"},
        {"-_-", "빈 값"},
        {"-", "채움말"},
        {"ETC.", "채움말"},
        {"미분류", "채움말"},
        {"report.pdf", "파일 이름"},
        {"과제.hwp", "파일 이름"},
        {"final report.pdf", std::nullopt},
        {"main.js", std::nullopt},
        {"GitHub", "플랫폼·서비스"},
        {"vs code", "플랫폼·서비스"},
        {"Visual-Studio-Code", "플랫폼·서비스"},
        {"keynote", "앱"},
        {"Google Chrome", "플랫폼·서비스"},
        {"capstone-design", "프로젝트 이름"},
        {"Go", std::nullopt},
        {"선형대수", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TopicFilter::rejection(c.topic, apps, projects), c.reason) << c.topic;
}

TEST(TopicFilter, cleanKeepsOrderAndDropsRepeats) {
    EXPECT_EQ(TopicFilter::clean({"Calculus", "  calculus ", "GitHub", "Layout"}, {}, {}),
              (std::vector<std::string>{"Calculus", "Layout"}));
    EXPECT_TRUE(TopicFilter::clean({}, {}, {}).empty());
}
