#include "TessaloomCore/Ontology/TBox.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using tessaloom::testing::TempDatabase;

TEST(TBox, seedIsIdempotentApartFromTimes) {
    TempDatabase db;
    const auto check = [&](double updated, double last) {
        db.get().read([&](Connection& c) {
            EXPECT_EQ(c.scalarInt("SELECT COUNT(*) FROM nodes WHERE label = 'TaskType'"), 20);
            EXPECT_EQ(c.scalarInt("SELECT COUNT(*) FROM nodes WHERE label = 'ResourceType'"), 15);
            EXPECT_EQ(c.scalarInt("SELECT COUNT(*) FROM nodes WHERE created_at = 100 AND updated_at = ? AND "
                                  "key = title AND subtype IS NULL AND props = '{}'", updated),
                      35);
            EXPECT_EQ(c.scalarInt("SELECT COUNT(*) FROM edges WHERE type = 'SUBCLASS_OF' AND weight = 0 AND hits = 1 "
                                  "AND first_at = 100 AND last_at = ?", last),
                      24);
            EXPECT_EQ(c.scalarInt("SELECT COUNT(*) FROM edges"), 24);
        });
    };
    db.get().write([](Connection& c) {
        GraphTx tx(c);
        TBox::seed(tx, 100);
    });
    check(100, 100);
    db.get().write([](Connection& c) {
        GraphTx tx(c);
        TBox::seed(tx, 200);
    });
    check(200, 200);
    db.get().read([](Connection& c) {
        GraphTx tx(c);
        const auto code = tx.node("TaskType", "코드작성");
        const auto up = tx.edgesFrom(code->id, "SUBCLASS_OF");
        ASSERT_EQ(up.size(), 1u);
        EXPECT_EQ(tx.node(up[0].dst)->key, "산출물작성");
        EXPECT_TRUE(tx.edgesFrom(tx.node("TaskType", "기타")->id).empty());
    });
}

TEST(TBox, leafTypes) {
    EXPECT_EQ(TBox::leafTaskTypes(),
              (std::vector<std::string>{"문헌조사", "시장조사", "문서작성", "발표자료", "코드작성", "회의", "메신저대응",
                                        "강의수강", "복습", "면접·시험준비", "데이터정리", "신청·지원",
                                        "일정·공지확인", "기타"}));
    struct Case { const char* text; std::optional<std::string> leaf; };
    const Case cases[] = {
        {"면접 시험준비", "면접·시험준비"}, {"면접시험준비", "면접·시험준비"}, {"  면접·시험준비 ", "면접·시험준비"},
        {"문헌 조사", "문헌조사"},        {"기타", "기타"},                 {"학습", std::nullopt},
        {"", std::nullopt},              {"codewriting", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TBox::leafType(c.text), c.leaf) << c.text;
}
