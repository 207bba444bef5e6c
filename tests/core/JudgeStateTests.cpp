#include "JudgeTestSupport.hpp"

#include "TessaloomCore/Ontology/Staged/JudgeState.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

TEST(PipelineError, descriptions) {
    std::vector<int> twelve;
    for (int i = 1; i <= 12; ++i) twelve.push_back(i * 10);
    EXPECT_EQ(PipelineError::incomplete("① 업무 여부", twelve, {}).description(),
              "① 업무 여부 단계가 행 12개를 판정하지 못함 (10, 20, 30, 40, 50, 60, 70, 80, 90, 100)");
    EXPECT_EQ(PipelineError::incomplete("판단 모델", {}, {}).description(), "판단 모델 단계가 행 0개를 판정하지 못함 ()");

    const auto fromLLM = PipelineError::stageFailed(
        "② 업무 대입", std::make_exception_ptr(LLMError::http(500, "boom")), {StageCall{"assign", {}, {}, {}, {}, {}, 0, 0}});
    EXPECT_EQ(fromLLM.description(), "② 업무 대입 단계 호출 실패: HTTP 500: boom");
    EXPECT_EQ(fromLLM.calls().size(), 1u);
    EXPECT_EQ(PipelineError::stageFailed("③ 클래스 부여", std::make_exception_ptr(std::runtime_error("disk")), {})
                  .description(),
              "③ 클래스 부여 단계 호출 실패: disk");

    EXPECT_EQ(PipelineError::lostState().description(), "단계 사이에서 상태를 잃음");
    EXPECT_TRUE(PipelineError::lostState().calls().empty());
}

TEST(JudgeState, viewsFollowVerdictsAndChoicesInInputOrder) {
    JudgeState s(JudgeInput{{makeRow(1), makeRow(2), makeRow(3), makeRow(4), makeRow(5)}, {}, {}, 0, "UTC", nullptr});
    EXPECT_EQ(s.unclassified().size(), 5u);
    EXPECT_TRUE(s.workRows().empty() && s.unassigned().empty() && s.assignedRows().empty());

    s.verdicts = {{1, {RowKind::off, ""}}, {2, {RowKind::none, ""}}, {3, {RowKind::work, ""}},
                  {4, {RowKind::work, ""}}, {5, {RowKind::work, ""}}};
    s.assignment.rows = {{4, {"off", "아님"}}, {5, {"A", ""}}};
    const auto numbers = [](const std::vector<ActivityRow>& rows) {
        std::vector<int> out;
        for (const auto& r : rows) out.push_back(r.row);
        return out;
    };
    EXPECT_TRUE(s.unclassified().empty());
    EXPECT_EQ(numbers(s.workRows()), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(numbers(s.unassigned()), (std::vector<int>{3}));
    EXPECT_EQ(numbers(s.assignedRows()), (std::vector<int>{5}));
}
