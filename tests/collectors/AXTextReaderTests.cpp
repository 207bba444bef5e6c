#include "TessaloomCollectors/AX/AXTextReader.hpp"

#include <atspi/atspi-constants.h>
#include <gtest/gtest.h>

#include <thread>

using namespace tessaloom;

namespace {

// An accessibility tree held in memory: the reader's rules without an
// application behind them.
struct FakeNode : AXNode {
    std::optional<int> roleValue;
    std::optional<std::string> textValue, nameValue, descriptionValue, docURL;
    std::vector<AXNodePtr> kids;
    bool fails = false;
    bool singleLine = false;
    int delayMs = 0;

    std::optional<int> role() override {
        if (delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        if (fails) return std::nullopt;
        return roleValue.value_or(ATSPI_ROLE_INVALID);
    }
    std::optional<std::string> text(std::size_t) override { return textValue; }
    std::optional<std::string> name() override { return nameValue; }
    std::optional<std::string> description() override { return descriptionValue; }
    std::optional<std::vector<AXNodePtr>> children() override {
        if (fails) return std::nullopt;
        return kids;
    }
    std::optional<std::string> documentAttribute(std::string_view key) override {
        return key == "DocURL" ? docURL : std::nullopt;
    }
    bool hasState(int state) override { return state == ATSPI_STATE_SINGLE_LINE && singleLine; }
};

std::shared_ptr<FakeNode> node(int role, std::optional<std::string> text = std::nullopt,
                               std::optional<std::string> name = std::nullopt) {
    auto n = std::make_shared<FakeNode>();
    n->roleValue = role;
    n->textValue = std::move(text);
    n->nameValue = std::move(name);
    return n;
}

std::shared_ptr<FakeNode> group(std::vector<AXNodePtr> kids, int role = ATSPI_ROLE_PANEL) {
    auto n = node(role);
    n->kids = std::move(kids);
    return n;
}

std::string read(const std::shared_ptr<FakeNode>& window, AXTextReader reader = {}) { return reader.read(*window).text; }

TEST(AXTextReader, choosesEachElementsTextByItsRole) {
    auto described = node(ATSPI_ROLE_PUSH_BUTTON);
    described->descriptionValue = "닫기 버튼";
    auto failing = node(ATSPI_ROLE_LABEL, "never");
    failing->fails = true;
    failing->kids = {node(ATSPI_ROLE_LABEL, "under a failed element")};
    auto roleless = std::make_shared<FakeNode>();
    roleless->kids = {node(ATSPI_ROLE_LABEL, "below a roleless element")};
    const auto window = group({
        node(ATSPI_ROLE_LABEL, "  첫 줄  "),
        node(ATSPI_ROLE_PUSH_BUTTON, std::nullopt, "저장"),
        described,
        node(ATSPI_ROLE_ENTRY, "", "title of an empty field"),
        node(ATSPI_ROLE_ENTRY, std::nullopt, "field title"),
        node(ATSPI_ROLE_LABEL, "x"),
        node(ATSPI_ROLE_LABEL, "ok"),
        node(ATSPI_ROLE_PANEL, "a panel's own text"),
        group({node(ATSPI_ROLE_LABEL, "in the toolbar")}, ATSPI_ROLE_TOOL_BAR),
        group({node(ATSPI_ROLE_LABEL, "in the menu bar")}, ATSPI_ROLE_MENU_BAR),
        node(ATSPI_ROLE_PASSWORD_TEXT, "hunter2"),
        // Nothing under a password field is read either: toolkits hang the
        // secret on a child label or text element.
        group({node(ATSPI_ROLE_LABEL, "correct horse"), node(ATSPI_ROLE_TEXT, "battery staple")},
              ATSPI_ROLE_PASSWORD_TEXT),
        failing,
        roleless,
    }, ATSPI_ROLE_FRAME);
    EXPECT_EQ(read(window), "첫 줄\n저장\n닫기 버튼\nfield title\nok\nbelow a roleless element");
}

TEST(AXTextReader, keepsEachTextOnceWhereItFirstAppears) {
    std::vector<AXNodePtr> kids;
    for (int i = 0; i < 20; ++i) kids.push_back(node(ATSPI_ROLE_LABEL, "반복"));
    kids.push_back(node(ATSPI_ROLE_LABEL, "마지막"));
    kids.insert(kids.begin(), node(ATSPI_ROLE_LABEL, "처음"));
    EXPECT_EQ(read(group(kids)), "처음\n반복\n마지막");
}

TEST(AXTextReader, stopsAtItsBoundsAndSaysSo) {
    std::vector<AXNodePtr> many;
    for (int i = 0; i < 3000; ++i) many.push_back(node(ATSPI_ROLE_LABEL, "n" + std::to_string(i)));
    const auto big = group(many);
    const auto result = AXTextReader{}.read(*big);
    EXPECT_TRUE(result.truncated);
    EXPECT_TRUE(result.text.ends_with("\nn2498"));  // the window and 2499 labels

    std::vector<AXNodePtr> longTexts;
    for (int i = 0; i < 30; ++i) longTexts.push_back(node(ATSPI_ROLE_PARAGRAPH, std::to_string(i) + std::string(999, 'a')));
    const auto chars = AXTextReader{}.read(*group(longTexts));
    EXPECT_TRUE(chars.truncated);
    EXPECT_EQ(chars.text.size(), 20000u);

    auto slow = group({});
    for (int i = 0; i < 20; ++i) {
        auto n = node(ATSPI_ROLE_LABEL, "slow " + std::to_string(i));
        n->delayMs = 30;
        slow->kids.push_back(n);
    }
    const auto timed = AXTextReader{}.read(*slow);
    EXPECT_TRUE(timed.truncated);
    EXPECT_EQ(timed.text.find("slow 19"), std::string::npos);

    EXPECT_FALSE(AXTextReader{}.read(*group({node(ATSPI_ROLE_LABEL, "short")})).truncated);
}

TEST(AXTextReader, depthCountsAgainFromWebContent) {
    // A chain of panels with a label at the bottom.
    auto chain = [](int levels, std::shared_ptr<FakeNode> bottom, int webAreaAt) {
        std::shared_ptr<FakeNode> current = bottom;
        for (int level = levels - 1; level >= 0; --level)
            current = group({current}, level == webAreaAt ? ATSPI_ROLE_DOCUMENT_WEB : ATSPI_ROLE_PANEL);
        return current;
    };
    // Without web content nothing below level 35 is read...
    EXPECT_EQ(read(chain(35, node(ATSPI_ROLE_LABEL, "level 35"), -1)), "level 35");
    EXPECT_EQ(read(chain(36, node(ATSPI_ROLE_LABEL, "level 36"), -1)), "");
    // ...with web content at level 10, down to level 46.
    EXPECT_EQ(read(chain(46, node(ATSPI_ROLE_LABEL, "level 46"), 10)), "level 46");
    EXPECT_EQ(read(chain(47, node(ATSPI_ROLE_LABEL, "level 47"), 10)), "");
}

TEST(BrowserURL, findsTheAddressInTheDocumentTheWebContentOrTheAddressBar) {
    auto web = node(ATSPI_ROLE_DOCUMENT_WEB);
    web->docURL = "https://example.org/Article";
    EXPECT_EQ(BrowserURL::find(*group({group({web})}, ATSPI_ROLE_FRAME)), "https://example.org/Article");

    auto own = group({}, ATSPI_ROLE_FRAME);
    own->docURL = "HTTPS://EXAMPLE.ORG/";
    EXPECT_EQ(BrowserURL::find(*own), "HTTPS://EXAMPLE.ORG/");

    struct Case {
        std::string bar;
        std::optional<std::string> url;
    };
    const Case cases[] = {
        {"example.org/docs", "https://example.org/docs"},
        {"\thttp://example.org/x ", "http://example.org/x"},
        {"how to cook rice", std::nullopt},
        {"localhost", std::nullopt},
        {"example.", std::nullopt},
        {std::string(1996, 'a') + ".com", std::nullopt},
        {std::string(1995, 'a') + ".com", "https://" + std::string(1995, 'a') + ".com"},
    };
    for (const auto& c : cases) {
        auto bar = node(ATSPI_ROLE_TEXT, c.bar);
        bar->singleLine = true;
        EXPECT_EQ(BrowserURL::find(*group({group({bar}, ATSPI_ROLE_TOOL_BAR)}, ATSPI_ROLE_FRAME)), c.url) << c.bar.size();
    }
    // A multi-line text view is no address bar.
    EXPECT_FALSE(BrowserURL::find(*group({node(ATSPI_ROLE_TEXT, "example.org")}, ATSPI_ROLE_FRAME)));
}

TEST(BrowserURL, theWebContentSearchIsBounded) {
    auto deep = node(ATSPI_ROLE_DOCUMENT_WEB);
    deep->docURL = "https://deep.example/";
    std::shared_ptr<FakeNode> current = deep;
    for (int i = 0; i < 13; ++i) current = group({current});
    int visits = 0;
    EXPECT_FALSE(BrowserURL::webAreaURL(*current, 0, visits));  // 13 levels below
    visits = 0;
    EXPECT_EQ(BrowserURL::webAreaURL(*current->kids[0], 0, visits), "https://deep.example/");
}

TEST(AXDocument, readsTheWindowsOrItsDocumentElementsAddress) {
    auto doc = node(ATSPI_ROLE_DOCUMENT_TEXT);
    doc->docURL = "file:///home/u/My%20Notes.txt";
    EXPECT_EQ(axDocument(*group({group({doc})}, ATSPI_ROLE_FRAME)), "file:///home/u/My%20Notes.txt");
    EXPECT_FALSE(axDocument(*group({node(ATSPI_ROLE_LABEL, "no document")}, ATSPI_ROLE_FRAME)));
}

}  // namespace
