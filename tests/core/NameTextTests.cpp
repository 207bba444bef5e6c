#include "TessaloomCore/Support/NameText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <gtest/gtest.h>
#include <optional>

namespace tessaloom {
namespace {

// A name keeps every character that draws and gives up, as visible escapes,
// those that would break the line or turn it around; in a sentence, a name
// written right to left is also set apart so that it takes nothing beside it
// along, and led by a left-to-right mark so that a sentence beginning with it
// still reads left to right. On its own, it gets nothing but the escapes.
TEST(NameText, aNameStandsInASentenceAndOnItsOwnAsAName) {
    struct Case {
        const char* why;
        std::string name;
        std::string alone;
        std::optional<std::string> inSentence;  // when it is not `alone`
    };
    const std::string lead = "\u200E\u2068", pdi = "\u2069";
    const Case cases[] = {
        {"a plain name", "회의록 2026-03.md", "회의록 2026-03.md", {}},
        {"a backslash stays", "a\\nb.txt", "a\\nb.txt", {}},
        {"the line breaks", "a\nb\r\nc\td", "a\\nb\\r\\nc\\td", {}},
        {"other C0 controls and DEL", std::string("a\x1b[31m\x07\x7f", 8) + std::string(1, '\0') + "z",
         "a\\u001B[31m\\u0007\\u007F\\u0000z", {}},
        {"C1 controls, the next line among them", "a\u0085b\u009bc", "a\\u0085b\\u009Bc", {}},
        {"the line and paragraph separators", "a\u2028b\u2029c", "a\\u2028b\\u2029c", {}},
        {"the override that turns a name around", "report\u202Efdp.exe", "report\\u202Efdp.exe", {}},
        {"a task's title with an override and a line break", "계약서\u202EFDP.exe 검토\n2026-12-18 13:40",
         "계약서\\u202EFDP.exe 검토\\n2026-12-18 13:40", {}},
        {"every bidirectional control",
         "\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u200E\u200F\u061C",
         "\\u202A\\u202B\\u202C\\u202D\\u202E\\u2066\\u2067\\u2068\\u2069\\u200E\\u200F\\u061C", {}},
        {"a name in Hebrew is isolated in a sentence", "שלום.txt", "שלום.txt", lead + "שלום.txt" + pdi},
        {"a name in Arabic is isolated, its controls escaped", "تقرير\u202C\n.pdf", "تقرير\\u202C\\n.pdf",
         lead + "تقرير\\u202C\\n.pdf" + pdi},
        {"Arabic digits are isolated", "٢٠٢٦", "٢٠٢٦", lead + "٢٠٢٦" + pdi},
        {"ill-formed UTF-8", "a\xff\xc3(b", "a\uFFFD\uFFFD(b", {}},
        {"zero-width joiners and emoji draw", "👩\u200D💻 notes", "👩\u200D💻 notes", {}},
        {"nothing", "", "", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NameText::escaped(c.name), c.alone) << c.why;
        EXPECT_EQ(NameText::inSentence(c.name), c.inSentence.value_or(c.alone)) << c.why;
    }
}

// A sentence that goes on after a reason ends the reason once.
TEST(NameText, aReasonEndsInOneFullStop) {
    const std::pair<const char*, const char*> cases[] = {
        {"확인합니다.", "확인합니다."},
        {"찾을 수 없어요", "찾을 수 없어요."},
        {"지울까요?", "지울까요?"},
        {"기다리는 중…", "기다리는 중…"},
        {"No such file or directory", "No such file or directory."},
        {"끝났습니다. \n", "끝났습니다."},
    };
    for (const auto& [reason, sentence] : cases) EXPECT_EQ(Text::withFullStop(reason), sentence) << reason;
}

}  // namespace
}  // namespace tessaloom
