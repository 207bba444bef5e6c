// The text rules of answers: formula segments and lines, citation tokens and
// inline marks, from the written examples they must honour.
#include "TessaloomApp/Views/Chat/AnswerMarkdown.hpp"
#include "TessaloomApp/Views/Chat/Citations.hpp"
#include "TessaloomApp/Views/Chat/MathText.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using ChatMath::Segment;

namespace {

QString q(const char* s) { return QString::fromUtf8(s); }

std::string describe(const std::vector<Segment>& segments) {
    std::string out;
    for (const auto& s : segments) {
        out += s.kind == Segment::Kind::text ? "T(" : s.kind == Segment::Kind::inlineFormula ? "I(" : "B(";
        out += s.value.toStdString() + ")";
    }
    return out;
}

}  // namespace

TEST(ChatMathSegments, grammarCases) {
    struct Case { const char* text; const char* segments; };
    const Case cases[] = {
        {"It costs $5 and $10", "T(It costs $5 and $10)"},
        {"$x$", "I(x)"},
        {"$x$5", "T($x$5)"},
        {"$ x$", "T($ x$)"},
        {"\\$x$", "T(\\$x$)"},
        {"$$ x^2 $$", "B(x^2)"},
        {"$$  $$", "T($$  $$)"},
        {"$$x", "T($$x)"},
        {"\\(a\\)", "I(a)"},
        {"\\[a\\]", "B(a)"},
        {"cost `$5 and $6` here", "T(cost `$5 and $6` here)"},
        {"``a $x$", "T(``a )I(x)"},
        {"a $b$ c $$d$$ e", "T(a )I(b)T( c )B(d)T( e)"},
        {"$a $b$", "I(a $b)"},
        {"$x$½", "T($x$½)"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(describe(ChatMath::segments(q(c.text))), c.segments) << c.text;
}

TEST(ChatMathSegments, floodsOfOpenersStayText) {
    // Openers without closers by the hundred thousand: each is text, and the
    // scan stays linear (a quadratic one takes minutes here).
    for (const char* unit : {"\\[", "$$", "\\(", "$a ", "`", "\\\\"}) {
        QString text;
        for (int i = 0; i < 100000; ++i) text += QString::fromLatin1(unit);
        const auto segments = ChatMath::segments(text);
        ASSERT_EQ(segments.size(), 1u) << unit;
        EXPECT_EQ(segments.front().value, text) << unit;
    }
}

TEST(ChatMathLines, blockFormulasStandAloneAndBlankRunsDrop) {
    const auto lines = ChatMath::lines(ChatMath::segments(q("a\n$$x$$\nb")));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].run, std::vector<Segment>{Segment::text(q("a"))});
    EXPECT_EQ(lines[1].kind, ChatMath::Line::Kind::block);
    EXPECT_EQ(lines[1].formula, q("x"));
    EXPECT_EQ(lines[2].run, std::vector<Segment>{Segment::text(q("b"))});

    const auto two = ChatMath::lines(ChatMath::segments(q("$$x$$\n \n$$y$$")));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].formula, q("x"));
    EXPECT_EQ(two[1].formula, q("y"));

    // Line breaks inside a run stay; only its outer ones go.
    const auto inner = ChatMath::lines(ChatMath::segments(q("\nx\ny $z$\n")));
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_EQ(inner[0].run.front().value, q("x\ny "));
}

TEST(Citations, stepCases) {
    const std::vector<ChatSource> sources = {
        {"node:1", "첫 기록", "", ""},
        {"https://example.com/a", "웹 문서", "", ""},
        {"node:2", "둘째", "", ""},
        {"node:2", "둘째의 복제", "", ""},
    };
    struct Case {
        const char* text;
        const char* stripped;
        std::vector<std::string> cited;
        bool unverified;
    };
    const Case cases[] = {
        {"[node:1] and again [node:1].", "and again .", {"첫 기록"}, false},
        {"[node:1, node:2]", "", {}, true},
        {"[other:1] [node:] [ node:1] stay", "[other:1] [node:] [ node:1] stay", {}, false},
        {"see [https://example.com/a]", "see", {"웹 문서"}, false},
        {"[https://example.com/a](https://example.com/a)", "(https://example.com/a)", {"웹 문서"}, false},
        {"[node:2][node:1][node:9]", "", {"둘째", "첫 기록"}, true},
        {"[node:1\n]", "[node:1\n]", {}, false},
        {"[node:[x]", "", {}, true},
    };
    for (const auto& c : cases) {
        const auto r = Citations::resolve(q(c.text), sources);
        EXPECT_EQ(r.text, q(c.stripped)) << c.text;
        std::vector<std::string> titles;
        for (const auto& s : r.cited) titles.push_back(s.title);
        EXPECT_EQ(titles, c.cited) << c.text;
        EXPECT_EQ(r.unverified, c.unverified) << c.text;
    }
    EXPECT_TRUE(Citations::resolve(q("[node:1]"), {}).unverified);
}

TEST(Citations, unclosedBracketFloodIsLinear) {
    QString text;
    for (int i = 0; i < 200000; ++i) text += QStringLiteral("[node:");
    const auto r = Citations::resolve(text, {});
    EXPECT_EQ(r.text, text.trimmed());
    EXPECT_FALSE(r.unverified);
}

TEST(AnswerMarkdown, inlineMarksOnly) {
    using AnswerMarkdown::Run;
    auto plainText = [](const std::vector<Run>& runs) {
        QString out;
        for (const auto& r : runs) out += r.text;
        return out;
    };
    // A lone tilde is a tilde; two make strikethrough; code keeps its own.
    EXPECT_EQ(plainText(AnswerMarkdown::runs(q("10~20"))), q("10~20"));
    const auto struck = AnswerMarkdown::runs(q("~~gone~~"));
    ASSERT_EQ(struck.size(), 1u);
    EXPECT_TRUE(struck[0].strike);
    const auto code = AnswerMarkdown::runs(q("`a~b`"));
    ASSERT_EQ(code.size(), 1u);
    EXPECT_TRUE(code[0].code);
    EXPECT_EQ(code[0].text, q("a~b"));

    // Block syntax stays text, line breaks stay where they were.
    EXPECT_EQ(plainText(AnswerMarkdown::runs(q("# not a heading\n1. not a list\n> no quote\n- no item"))),
              q("# not a heading\n1. not a list\n> no quote\n- no item"));
    EXPECT_EQ(plainText(AnswerMarkdown::runs(q("a | b\n--- | ---"))), q("a | b\n--- | ---"));

    const auto strong = AnswerMarkdown::runs(q("**굵게** 보통"));
    ASSERT_EQ(strong.size(), 2u);
    EXPECT_TRUE(strong[0].strong);
    EXPECT_EQ(strong[1].text, q(" 보통"));

    // No markup reaches the widget as markup.
    EXPECT_EQ(plainText(AnswerMarkdown::runs(q("<b>x</b> <img src=x>"))), q("<b>x</b> <img src=x>"));
}

TEST(AnswerMarkdown, onlyWebAndMailLinksAreLive) {
    struct Case { const char* text; const char* link; };
    const Case cases[] = {
        {"[a](https://example.com)", "https://example.com"},
        {"[a](http://example.com/x)", "http://example.com/x"},
        {"[a](mailto:me@example.com)", "mailto:me@example.com"},
        {"[a](file:///etc/passwd)", ""},
        {"[a](javascript:alert(1))", ""},
        {"[a](ombrik://open)", ""},
    };
    for (const auto& c : cases) {
        const auto runs = AnswerMarkdown::runs(q(c.text));
        ASSERT_FALSE(runs.empty()) << c.text;
        EXPECT_EQ(runs.front().text, q("a")) << c.text;
        EXPECT_EQ(runs.front().link, q(c.link)) << c.text;
    }
}
