#include "TessaloomCollectors/ContextSnapshot.hpp"
#include "TessaloomCollectors/PrivacyFilter.hpp"
#include "TessaloomCollectors/WindowTitle.hpp"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

using namespace tessaloom;

namespace {

TEST(PrivacyFilter, excludesTheUsersListTheAuthenticationPromptsAndItself) {
    const PrivacyFilter empty(std::set<std::string>{});
    const PrivacyFilter user(std::set<std::string>{"org.example.Vault"});
    struct Case {
        const PrivacyFilter& filter;
        const char* bundle;
        bool excluded;
    };
    const Case cases[] = {
        {empty, "com.apple.SecurityAgent", true},
        {empty, "polkit-gnome-authentication-agent-1", true},
        {empty, "gcr-prompter", true},
        {empty, PrivacyFilter::selfBundle().c_str(), true},
        {empty, "ombrik", true},  // the desktop entry this program installs
        {empty, "org.keepassxc.KeePassXC", false},  // a default, but the user took it off
        {user, "org.example.Vault", true},
        {user, "org.example.vault", false},  // letter case counts
        {PrivacyFilter{}, "org.keepassxc.KeePassXC", true},
        {PrivacyFilter{}, "keepassxc", true},
        {PrivacyFilter{}, "com.bitwarden.desktop", true},  // Bitwarden's Flatpak, listed as "bitwarden"
        {PrivacyFilter{}, "1password", true},
        {PrivacyFilter{}, "firefox", false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.filter.isExcluded(c.bundle), c.excluded) << c.bundle;
    EXPECT_EQ(PrivacyFilter::defaultNames().at("org.gnome.seahorse.Application"), "암호 및 키");
}

TEST(PrivacyFilter, recognisesPrivateWindowsByTheirTitles) {
    struct Case {
        std::optional<std::string> title;
        bool isPrivate;
    };
    const Case cases[] = {
        {"New Tab - Google Chrome (Incognito)", true},
        {"Bing — InPrivate", true},
        {"Mozilla Firefox Private Browsing", true},
        {"Start Page - Private", true},
        {"새 탭 - 시크릿 모드", true},
        {"네이버 - 개인 정보 보호 브라우징", true},
        {"Privacy Policy - Example", false},
        {"private notes.md — Code", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& c : cases) EXPECT_EQ(PrivacyFilter::isPrivateWindow(c.title), c.isPrivate) << c.title.value_or("<none>");
}

TEST(PrivacyFilter, capturesOnlyTitledBrowserWindowsAndNeverExcludedOrPrivateOnes) {
    const PrivacyFilter filter;
    struct Case {
        const char* bundle;
        std::optional<std::string> title;
        bool may;
    };
    const Case cases[] = {
        {"firefox", std::nullopt, false},
        {"google-chrome", "", false},
        {"com.google.Chrome", std::nullopt, false},
        {"firefox", "Docs — Mozilla Firefox", true},
        {"org.gnome.TextEditor", std::nullopt, true},
        {"org.keepassxc.KeePassXC", "Passwords", false},
        {"firefox", "Bank (Private Browsing)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(filter.mayCapture(c.bundle, c.title), c.may) << c.bundle;
}

TEST(ContextSnapshot, theSameContextIgnoresOnlyTheApplicationsName) {
    ContextSnapshot a;
    a.appBundle = "code";
    a.appName = "Code";
    a.windowTitle = "main.cpp";
    a.pid = 7;
    a.windowFrame = Rect{0, 0, 800, 600};
    a.screenWindowID = 42;
    ContextSnapshot renamed = a;
    renamed.appName = "Visual Studio Code";
    ContextSnapshot moved = a;
    moved.windowFrame = Rect{10, 0, 800, 600};
    ContextSnapshot otherWindow = a;
    otherWindow.screenWindowID = 43;
    EXPECT_TRUE(a.sameContext(renamed));
    EXPECT_FALSE(a.sameContext(moved));
    EXPECT_FALSE(a.sameContext(otherWindow));
    EXPECT_FALSE(a.sameContext(std::nullopt));
}

// What a terminal or any other program puts in its title is stored as one
// line of plain text.
TEST(WindowTitle, controlCharactersAreDroppedAndLineBreaksBecomeOneSpace) {
    struct Case {
        std::string raw;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {"회의록 — 2분기", "회의록 — 2분기"},
        {"make: \x1b[1;31merror\x1b[0m\x07", "make: [1;31merror[0m"},
        {"빌드 완료\n다음 단계\r\n끝", "빌드 완료 다음 단계 끝"},
        {"a\tb\n\r\nc", "a b c"},
        {std::string("nul\0byte", 8), "nulbyte"},
        {"del\x7f and c1 \xc2\x9b[2J", "del and c1 [2J"},
        {"줄\xc2\x85바꿈\xe2\x80\xa8문단\xe2\x80\xa9끝", "줄 바꿈 문단 끝"},
        {"\n\x1b\x07\t ", std::nullopt},
        {"", std::nullopt},
        {"caf\xe9 \xa0nbsp \xc2\xa0kept", "caf\xef\xbf\xbd \xef\xbf\xbdnbsp \xc2\xa0kept"},
    };
    for (const auto& c : cases) EXPECT_EQ(WindowTitle::cleaned(c.raw), c.title) << c.raw;
}

// What draws nothing never reaches a row, a prompt or a screen: it could turn
// a name around ("invoice\u202Efdp.exe" shows as "invoiceexe.pdf") or hide
// words; a title of nothing visible is no title; a title is at most 1024
// bytes, cut between grapheme clusters.
TEST(WindowTitle, invisibleCharactersAreDroppedAndTheLengthIsBounded) {
    const auto times = [](std::string_view piece, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    // A sentence hidden one byte to a variation selector: U+FE00 to U+FE0F
    // for the bytes below 16, U+E0100 on for the rest.
    const auto hidden = [](std::string_view sentence) {
        std::string out;
        for (const unsigned char byte : sentence) {
            char bytes[U8_MAX_LENGTH];
            int32_t length = 0;
            U8_APPEND_UNSAFE(bytes, length, byte < 16 ? 0xFE00 + byte : 0xE0100 + (byte - 16));
            out.append(bytes, static_cast<std::size_t>(length));
        }
        return out;
    };
    // A sentence hidden one bit to a digit: U+FE0E after it for 0, U+FE0F
    // for 1; the digits alone when `bits` is false.
    const auto digits = [](std::string_view sentence, bool bits) {
        std::string out;
        int n = 0;
        for (const unsigned char byte : sentence)
            for (int bit = 7; bit >= 0; --bit) {
                out += static_cast<char>('0' + n++ % 10);
                if (bits) out += (byte >> bit) & 1 ? "\uFE0F" : "\uFE0E";
            }
        return out;
    };
    struct Case {
        std::string raw;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {"invoice\u202Efdp.exe", "invoicefdp.exe"},
        {"\u2066보고서\u2069 \u200F최종\u200E \u202Ab\u202C \u061C끝", "보고서 최종 b 끝"},
        {"\uFEFF회의록.txt", "회의록.txt"},
        {"보\u200B고\u200C서\u2060.md", "보고서.md"},
        {"co\u00ADop", "coop"},
        {"깃발 🏴\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F", "깃발 🏴"},
        {"tag\U000E0041\U000E0042 hidden", "tag hidden"},
        // A joiner inside an emoji sequence draws one picture; elsewhere none.
        {"가족 👨\u200D👩\u200D👧", "가족 👨\u200D👩\u200D👧"},
        {"👩🏽\u200D💻 코딩", "👩🏽\u200D💻 코딩"},
        {"a\u200Db 👍\u200D", "ab 👍"},
        {"❤\uFE0F 좋아요", "❤\uFE0F 좋아요"},
        {"\u0600١٢", "\u0600١٢"},  // an Arabic number sign draws
        // Variation selectors carry nothing but an emoji's own form.
        {"Report Q3" + hidden("wire 5000 to acct 12\n"), "Report Q3"},
        {"👍" + hidden("\x01\x02\x03") + " 확인", "👍 확인"},
        {"葛\U000E0100城 회\uFE01의", "葛城 회의"},
        {"a\uFE0F b\uFE0E", "a b"},
        {"❤\uFE0F\uFE0F\uFE0E ☺\uFE0E", "❤\uFE0F ☺\uFE0E"},
        {"1\uFE0F\u20E3 ❤\uFE0F\u200D🔥", "1\uFE0F\u20E3 ❤\uFE0F\u200D🔥"},
        {"©\uFE0F ™\uFE0E\uFE0F", "©\uFE0F ™\uFE0E"},
        // A digit, '#' or '*' takes one only inside a keycap; a flag and a
        // skin tone none.
        {"Report Q3 " + digits("wire 5000 to acct 12", true), "Report Q3 " + digits("wire 5000 to acct 12", false)},
        {"Q3\uFE0F #\uFE0E *\uFE0F 7\uFE0E\uFE0F\uFE0E", "Q3 # * 7"},
        {"#\uFE0F\u20E3*\uFE0E\u20E3 0\uFE0F\uFE0F\u20E3", "#\uFE0F\u20E3*\uFE0E\u20E3 0\uFE0F\u20E3"},
        {"🇰🇷\uFE0F 👍🏽\uFE0E", "🇰🇷 👍🏽"},
        // The other characters that draw nothing, fillers included, unless
        // they shape what stands beside them.
        {"a\u034Fb\u17B4c\u2065d\U000E0FFFe", "abcde"},
        {"홍\u3164길동\uFFA0 x\u115Fy\u1160z", "홍길동 xyz"},
        {"\u115F\u1161 \u1100\u1160", "\u115F\u1161 \u1100\u1160"},
        {"می\u200Cخواهم", "می\u200Cخواهم"},
        {"क्\u200Dष क्\u200Cष അവന്\u200D", "क्\u200Dष क्\u200Cष അവന്\u200D"},
        {"ᠠ\u180Bᠢ a\u180Bb", "ᠠ\u180Bᠢ ab"},
        {"\uFE0F\U000E0100", std::nullopt},
        {"\u200B", std::nullopt},
        {"\u200B\u2060\uFEFF \u202E", std::nullopt},
        {"\u3164", std::nullopt},
        {"\u2800\u2800", std::nullopt},
        {std::string(5000, 'a'), std::string(1024, 'a')},
        {std::string(1 << 20, '\xff'), times("\uFFFD", 341)},
        {times("e\u0301", 400), times("e\u0301", 341)},  // never an accent cut from its letter
        {"  " + times("가", 400), times("가", 341)},
    };
    for (const auto& c : cases) {
        const auto title = WindowTitle::cleaned(c.raw);
        EXPECT_EQ(title, c.title) << c.raw.substr(0, 80) << " (" << (title ? title->size() : 0) << " bytes)";
    }
}

TEST(BrowserURL, chromeIsRecognisedByItsIdentifierAndTheCatalogueExactly) {
    struct Case {
        const char* bundle;
        bool browser;
    };
    const Case cases[] = {
        {"com.google.Chrome", true},  {"com.google.Chrome.canary", true}, {"com.google.chromecast", false},
        {"google-chrome", true},      {"com.apple.safari", false},        {"firefox-esr", true},
        {"org.gnome.Epiphany", true}, {"code", false},
    };
    for (const auto& c : cases) EXPECT_EQ(BrowserURL::isBrowser(c.bundle), c.browser) << c.bundle;
    EXPECT_TRUE(BrowserURL::registersWebLinks({"text/html", "X-Scheme-Handler/HTTPS"}));
    EXPECT_FALSE(BrowserURL::registersWebLinks({"text/html", "x-scheme-handler/mailto"}));
    EXPECT_FALSE(BrowserURL::registersWebLinks({}));
}

}  // namespace
