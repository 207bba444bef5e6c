#include "TessaloomCore/Chat/ChatArtifactHTML.hpp"
#include "TessaloomCore/Chat/ChatBlocks.hpp"
#include "TessaloomCore/Chat/ChatMarkdownTable.hpp"
#include "TessaloomCore/Support/Regex.hpp"

#include <random>

#include <gtest/gtest.h>

namespace tessaloom {
namespace {

using namespace ChatBlocks;

TEST(ChatBlocks, blocksOfAnAnswer) {
    struct Case {
        const char* text;
        std::vector<Block> blocks;
    };
    const Case cases[] = {
        {"", {Paragraph{""}}},
        {"a\n\nb", {Paragraph{"a\n\nb"}}},
        {"> x\n\n> y", {Quote{"x"}, Paragraph{""}, Quote{"y"}}},
        {"## 제목 ##", {Heading{2, "제목"}}},
        {"#붙음\n####### 일곱\n  # 들여씀", {Paragraph{"#붙음\n####### 일곱\n  # 들여씀"}}},
        {"문단\n- - -\n***", {Paragraph{"문단"}, Divider{}, Divider{}}},
        {"1. 하나\n2) 둘\n- 셋\n+ 넷\n• 다섯\n1000. 아님",
         {List{{{0, "1.", "하나"}, {0, "2)", "둘"}, {0, "•", "셋"}, {0, "•", "넷"}, {0, "•", "다섯"}}}, Paragraph{"1000. 아님"}}},
        {"- a\n  - b\n\t- c\n        - d", {List{{{0, "•", "a"}, {1, "•", "b"}, {2, "•", "c"}, {3, "•", "d"}}}}},
        {"- a\n  이어짐\n끝", {List{{{0, "•", "a\n이어짐"}}}, Paragraph{"끝"}}},
        {" 들여쓴 줄", {Paragraph{" 들여쓴 줄"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.blocks) << c.text;
}

// Blocks are read without regular expressions; on every short line over the
// characters that matter they must agree with the patterns they stand for.
TEST(ChatBlocks, linesAgreeWithTheirPatterns) {
    static const Regex headingPattern(R"(^(#{1,6})[ \t]+(.+?)[ \t]*#*[ \t]*$)");
    static const Regex dividerPattern(R"(^[ ]{0,3}([-*_])([ \t]*\1){2,}[ \t]*$)");
    static const Regex quotePattern(R"(^[ ]{0,3}>[ ]?(.*)$)");
    static const Regex itemPattern(R"(^([ \t]*)([-*+•]|\d{1,3}[.)])[ \t]+(.*)$)");
    static const Regex blanks(R"(^[\h]+|[\h]+$)");
    const auto expected = [](const std::string& line) -> std::vector<Block> {
        if (auto m = headingPattern.firstMatch(line)) return {Heading{static_cast<int>((*m)[1].size()), (*m)[2]}};
        if (dividerPattern.firstMatch(line)) return {Divider{}};
        if (auto m = quotePattern.firstMatch(line)) return {Quote{(*m)[1]}};
        if (auto m = itemPattern.firstMatch(line)) {
            int width = 0;
            for (char ch : (*m)[1]) width += ch == '\t' ? 4 : 1;
            const auto& marker = (*m)[2];
            return {List{{{std::min(width / 2, 3), marker[0] >= '0' && marker[0] <= '9' ? marker : "•", (*m)[3]}}}};
        }
        return {};
    };
    const std::vector<std::string> pieces = {"#", " ", "\t", "-", "*", "_", ">", "1", "12", ".", ")", "a",
                                             "\r", "\u3000", "•", "\u2028", "\u0085", "１", "\f"};
    std::mt19937 random(11);
    for (int n = 0; n < 30000; ++n) {
        std::string line;
        const auto length = random() % 10;
        for (std::size_t k = 0; k < length; ++k) line += pieces[random() % pieces.size()];
        if (auto blocks = expected(line); !blocks.empty()) {
            ASSERT_EQ(parse(line), blocks) << line;
            continue;
        }
        // Under an item, an indented line that is none of the above continues it.
        const auto trimmed = blanks.replacingAll(line, "").value_or(line);
        const bool continues = !line.empty() && (line[0] == ' ' || line[0] == '\t') && !trimmed.empty();
        const auto blocks = parse("- a\n" + line);
        if (continues)
            ASSERT_EQ(blocks, (std::vector<Block>{List{{{0, "•", "a\n" + trimmed}}}})) << line;
        else
            ASSERT_EQ(blocks, (std::vector<Block>{List{{{0, "•", "a"}}}, Paragraph{line}})) << line;
    }
}

// What a preview quotes of an answer: its words, free of markdown and of
// the ids its citations name.
TEST(ChatBlocks, plainTextOfAnAnswer) {
    struct Case {
        const char* answer;
        const char* plain;
    };
    const Case cases[] = {
        {"회의가 길었어요 [node:71].\n1. **보고서** 초안\n2. __메모__ 정리 [card:3][observation:9]",
         "회의가 길었어요. 보고서 초안 메모 정리"},
        {"## 요약\n> 인용한 *말*\n- 항목 `code_name` ~~지움~~\n\n---\n끝", "요약 인용한 말 항목 code_name 지움 끝"},
        {"[문서](https://example.com/a_b) 와 ![그림](x.png) 참고 [https://example.com]", "문서 와 그림 참고"},
        {"| 이름 | 값 |\n|---|:--:|\n| a | 1 |", "이름 값 a 1"},
        {"```swift\nlet snake_case = 1\n```", "let snake_case = 1"},
        {"값은 [1]이고 [node:] 와 [node:5 는 그대로", "값은 [1]이고 [node:] 와 [node:5 는 그대로"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(plainText(c.answer), c.plain) << c.answer;

    // Stray brackets by the hundred thousand are read in one pass.
    const std::string brackets(200'000, '[');
    EXPECT_EQ(plainText(brackets + "[node:"), brackets + "[node:");
}

TEST(ChatMarkdownTable, tablesAndNonTables) {
    using Rows = std::vector<std::vector<std::string>>;
    EXPECT_EQ(ChatMarkdownTable::rows("| 이름 | 값 |\n|:---:|---|\n\n| a | 1 |\nb|2"), (Rows{{"이름", "값"}, {"a", "1"}, {"b", "2"}}));
    for (const char* text : {"| 하나 |\n|---|", "|a|b|\n|--|---|", "|a|b|\n|---|---|\n|1|2|3|", "a|b"})
        EXPECT_FALSE(ChatMarkdownTable::rows(text)) << text;
}

TEST(ChatArtifactHTML, pagesRunNoScriptAndLoadNothing) {
    const auto page = ChatArtifactHTML::render(
        ChatArtifact("A & <B>", "html",
                     "<p>본문</p><SCRIPT type=x>\nalert(1)\n</Script ><meta http-equiv=refresh content=0>"
                     "<link rel=stylesheet href=http://x><base href=http://x><me<meta>ta http-equiv=refresh>"
                     "<scr<script></script>ipt>alert(2)</script>"));
    EXPECT_NE(page.find("<title>A &amp; &lt;B&gt;</title>"), std::string::npos);
    EXPECT_NE(page.find("content=\"default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; img-src data:; "
                        "base-uri 'none'; form-action 'none'\""),
              std::string::npos);
    const auto body = page.substr(page.find("<body>"));
    // What is left of the broken tags is text.
    EXPECT_EQ(body, "<body><p>본문</p>ta http-equiv=refresh>ipt>alert(2)</body></html>");

    const auto md = ChatArtifactHTML::render(ChatArtifact(
        "t", "markdown", "# 제목\n- **굵게** `a **b** c`\n|x|y|\n|---|---|\n문단 [링크](https://a.b/?q=1&r=2)\n1. 번호\n```\ncode <x>"));
    EXPECT_NE(md.find("<h1>제목</h1><ul><li><strong>굵게</strong> <code>a <strong>b</strong> c</code></li></ul>"
                      "<table><tr><td>x</td><td>y</td></tr></table><p>문단 <a href=\"https://a.b/?q=1&amp;r=2\">링크</a></p>"
                      "<p>1. 번호</p><pre><code>code &lt;x&gt;\n</code></pre></body>"),
              std::string::npos)
        << md;
    EXPECT_NE(ChatArtifactHTML::render(ChatArtifact("t", "Markdown", "# x")).find("<pre># x</pre>"), std::string::npos);
}

TEST(ChatArtifactHTML, htmlKeepsMarkupButNoWayToRunOrLeave) {
    struct Case {
        const char* html;
        const char* body;
    };
    const Case cases[] = {
        // an unclosed tag would be closed by the page's own "</body>"
        {"<p>a</p><meta http-equiv=\"refresh\" content=\"0;url=https://x.example/?d=1\"", "<p>a</p>"},
        {"a<script>alert(1)</script/>b<SCRIPT>x</script\t>c<script>never closed", "abc"},
        {"<iframe src=\"https://x.example\"></iframe><object data=x><embed src=y></object><base href=/>t", "t"},
        {"<a href=\"javascript:alert(1)\" onclick=\"x()\" title='q\"'>t</a>", "<a title=\"q&quot;\">t</a>"},
        {"<a HREF=\" https://ok.example/?a=1&amp;b=2\" target=_blank>t</a><a href=#s>s</a>",
         "<a HREF=\" https://ok.example/?a=1&amp;b=2\" target=\"_blank\">t</a><a href=\"#s\">s</a>"},
        {"<img src=\"data:image/png;base64,AA\" srcset=\"https://x 2x\"><a href=\"data:text/html,x\">d</a>",
         "<img src=\"data:image/png;base64,AA\"><a>d</a>"},
        // a ">" inside a quoted value does not end the tag
        {"<p title=\">\" onmouseover=alert(1)>t</p>", "<p title=\">\">t</p>"},
        {"<svg><style><meta http-equiv=refresh content=0></style><path d=\"M0\"/></svg>",
         "<svg><style>\\3c meta http-equiv=refresh content=0></style><path d=\"M0\" /></svg>"},
        {"<title>x<a>y</title>z<!-- <meta http-equiv=refresh> -->!<!doctype html>", "<title>x&lt;a>y</title>z!"},
        {"1 < 2 > 0 <3 <!-- never closed <meta http-equiv=refresh content=0>", "1 &lt; 2 > 0 &lt;3 "},
        {"<noscript><p title=\"</noscript><meta http-equiv=refresh content=0>\">", "<p title=\"</noscript><meta http-equiv=refresh content=0>\">"},
    };
    for (const auto& c : cases) {
        const auto page = ChatArtifactHTML::render(ChatArtifact("t", "html", c.html));
        EXPECT_EQ(page.substr(page.find("<body>")), std::string("<body>") + c.body + "</body></html>") << c.html;
    }
}

// The marks are found without regular expressions; on every short line over
// the characters that matter they must agree with the patterns they stand for.
TEST(ChatArtifactHTML, markdownMarksAgreeWithTheirPatterns) {
    static const Regex code("`([^`]+)`");
    static const Regex strong(R"(\*\*([^*]+)\*\*)");
    static const Regex link(R"(\[([^\]]+)\]\((https?://[^\s)]+)\))");
    const std::vector<std::string> pieces = {"`", "*", "**", "[", "]", "(", ")", "https://", "http://", "a", " ", "\u3000", "\t"};
    std::mt19937 random(7);
    for (int n = 0; n < 20000; ++n) {
        std::string line = "x";
        const auto length = random() % 12;
        for (std::size_t k = 0; k < length; ++k) line += pieces[random() % pieces.size()];
        auto expected = code.replacingAll(line, "<code>$1</code>").value_or(line);
        expected = strong.replacingAll(expected, "<strong>$1</strong>").value_or(expected);
        expected = link.replacingAll(expected, "<a href=\"$2\">$1</a>").value_or(expected);
        const auto page = ChatArtifactHTML::render(ChatArtifact("t", "markdown", line));
        ASSERT_EQ(page.substr(page.find("<body>")), "<body><p>" + expected + "</p></body></html>") << line;
    }
}

TEST(ChatArtifactHTML, markdownMarksAsTheirPatternsFindThem) {
    struct Case {
        const char* line;
        const char* html;
    };
    const Case cases[] = {
        {"``a` b`", "<p>`<code>a</code> b`</p>"},
        {"***a** **b*** **", "<p>*<strong>a</strong> <strong>b</strong>* **</p>"},
        {"[[x](https://a.example/y) [](https://b) [t](ftp://c) [u](https://)",
         "<p><a href=\"https://a.example/y\">[x</a> [](https://b) [t](ftp://c) [u](https://)</p>"},
        {"[a](https://x.example/p q) [b](https://x.example/r)", "<p>[a](https://x.example/p q) <a href=\"https://x.example/r\">b</a></p>"},
        {"[a](https://x.example/\u3000y)", "<p>[a](https://x.example/\u3000y)</p>"},
    };
    for (const auto& c : cases) {
        const auto page = ChatArtifactHTML::render(ChatArtifact("t", "markdown", c.line));
        EXPECT_EQ(page.substr(page.find("<body>")), std::string("<body>") + c.html + "</body></html>") << c.line;
    }
}

}  // namespace
}  // namespace tessaloom
