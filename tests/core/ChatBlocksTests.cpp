#include "TessaloomCore/Chat/ChatArtifactHTML.hpp"
#include "TessaloomCore/Chat/ChatBlocks.hpp"
#include "TessaloomCore/Chat/ChatMarkdownTable.hpp"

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
    EXPECT_EQ(body, "<body><p>본문</p></body></html>");

    const auto md = ChatArtifactHTML::render(ChatArtifact(
        "t", "markdown", "# 제목\n- **굵게** `a **b** c`\n|x|y|\n|---|---|\n문단 [링크](https://a.b/?q=1&r=2)\n1. 번호\n```\ncode <x>"));
    EXPECT_NE(md.find("<h1>제목</h1><ul><li><strong>굵게</strong> <code>a <strong>b</strong> c</code></li></ul>"
                      "<table><tr><td>x</td><td>y</td></tr></table><p>문단 <a href=\"https://a.b/?q=1&amp;r=2\">링크</a></p>"
                      "<p>1. 번호</p><pre><code>code &lt;x&gt;\n</code></pre></body>"),
              std::string::npos)
        << md;
    EXPECT_NE(ChatArtifactHTML::render(ChatArtifact("t", "Markdown", "# x")).find("<pre># x</pre>"), std::string::npos);
}

}  // namespace
}  // namespace tessaloom
