#include "TessaloomCore/Storage/ScreenText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;

TEST(ScreenText, cutsOnlyAnEditorsTextToItsLimitInCharacters) {
    std::string syllables;
    for (int i = 0; i < 3001; ++i) syllables += "한";
    // A family emoji with a skin tone: several code points, one character.
    std::string emoji;
    for (int i = 0; i < 3001; ++i) emoji += "\U0001F469\U0001F3FD\u200D\U0001F4BB";
    struct Case {
        std::string text;
        const char* bundle;
        const char* name;
        std::size_t characters;
    };
    const Case cases[] = {
        {std::string(3000, 'a'), "code", "Code", 3000},
        {std::string(3001, 'a'), "code", "Code", 3000},
        {syllables, "com.jetbrains.pycharm", "PyCharm", 3000},
        {emoji, "org.example.Thing", "Zed", 3000},
        {std::string(10000, 'a'), "firefox", "Firefox", 10000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Text::graphemeCount(ScreenText::trimmed(c.text, c.bundle, c.name)), c.characters) << c.bundle;
    EXPECT_EQ(ScreenText::trimmed(syllables, "code", "Code"), syllables.substr(0, 9000));
}
