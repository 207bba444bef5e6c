#include "TessaloomCore/Storage/BigramTokenizer.hpp"
#include "TessaloomCore/Storage/Connection.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace tessaloom;

namespace {

std::set<std::int64_t> ids(Connection& c, const std::string& sql, const std::string& argument) {
    auto q = c.prepare(sql);
    q.bind(1, argument);
    std::set<std::int64_t> out;
    while (q.step()) out.insert(q.int64(0));
    return out;
}

// What the query of a needle names is every text the search's caseless
// substring test finds, and for a needle of one or two characters without a
// blank exactly those. A blank in the needle stands for a blank or a control
// character of the text.
TEST(BigramTokenizer, pairsNameEveryTextTheSubstringTestFinds) {
    Connection c("", Connection::Mode::memory);
    c.exec("CREATE TABLE texts(id INTEGER PRIMARY KEY, text TEXT);"
           "CREATE VIRTUAL TABLE pairs USING fts5(text, content='', tokenize='bigram', detail='none', columnsize=0);");
    const std::vector<std::string> texts = {
        "Please EDIT the draft", "다음 주 휴가 신청서 제출", "끝에 오는 글자 가", "Ärger im Büro", "say \"hi\" there",
        "탭\t구분", "가나다라마바사", "ab ab", "x", "",
        std::string("broken \xEA\xB0 byte \x80 then 가"),  // a cut character and a stray continuation byte
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        c.run("INSERT INTO texts(id, text) VALUES (?, ?)", static_cast<std::int64_t>(i + 1), texts[i]);
        c.run("INSERT INTO pairs(rowid, text) VALUES (?, ?)", static_cast<std::int64_t>(i + 1), texts[i]);
    }
    const struct {
        const char* needle;
        bool exact;  // one or two characters: the index names exactly what the test finds
    } cases[] = {
        {"ed", true},     {"Är", true},         {"är", true},         {"휴가", true},   {" 가", false},
        {"zz", true},     {"EDIT", false},      {"휴가 신", false},   {"a b", false},   {"b a", false},
        {"y \"h", false}, {"\"hi\"", false},   {"탭\t", false},      {"ab ab", false}, {"가나다라마", false},
        {"다라마바사", false}, {"n 가", false}, {"e 가", false}, {"가", true},          {"x", true},
        {"E", true},          {"Ä", true},     {"\"", true},   {"탭 구", false}, {"t\x7f", false},
    };
    for (const auto& [needle, exact] : cases) {
        const auto query = BigramTokenizer::coveringQuery(needle);
        ASSERT_TRUE(query) << needle;
        const auto found = ids(c, "SELECT id FROM texts WHERE instr(search_fold(text), search_fold(?)) > 0", needle);
        const auto named = ids(c, "SELECT rowid FROM pairs WHERE pairs MATCH ?", *query);
        for (auto id : found) EXPECT_TRUE(named.contains(id)) << needle << " misses " << texts[id - 1];
        if (exact) {
            EXPECT_EQ(named, found) << needle;
        }
    }
    // The tab of "탭\t구분" is the blank of the needle.
    EXPECT_EQ(ids(c, "SELECT id FROM texts WHERE instr(search_fold(text), search_fold(?)) > 0", "탭 구"),
              std::set<std::int64_t>{6});
}

// A needle the index cannot vouch for is left to a scan.
TEST(BigramTokenizer, noQueryForNeedlesTheIndexCannotCover) {
    const struct {
        std::string needle;
        bool covered;
    } cases[] = {
        {"", false}, {"\xEA\xB0", false}, {"a\x80", false}, {"가", true}, {"a", true}, {"가나", true}, {"  ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(BigramTokenizer::coveringQuery(c.needle).has_value(), c.covered) << c.needle;
    EXPECT_EQ(BigramTokenizer::coveringQuery("가나다라마"), "\"가나\" AND \"다라\" AND \"라마\"");
    EXPECT_EQ(BigramTokenizer::coveringQuery("a\"b"), "\"a\"\"\" AND \"\"\"b\"");
    // Runs between blanks, never a pair with a blank: the text may hold a tab there.
    EXPECT_EQ(BigramTokenizer::coveringQuery("가나다 라 마바"), "\"가나\" AND \"나다\" AND \"라\" AND \"마바\"");
}

}  // namespace
