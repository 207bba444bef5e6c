#include "TessaloomApp/Views/Chat/ChatInput.hpp"
#include "app/WidgetTestSupport.hpp"

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessaloom;

namespace {

using Kind = ChatShortcut::Kind;

// An input on screen at a fixed width, recording what it reports.
struct InputHarness {
    QWidget window;
    ChatInput* input;
    int sent = 0;
    std::vector<std::uint16_t> offered;
    bool consume = false;
    std::optional<ChatShortcut> token;
    int tokenCalls = 0;

    InputHarness() : input(new ChatInput(38, &window)) {
        input->setGeometry(0, 0, 300, 38);
        input->onSend = [this] { ++sent; };
        input->shortcutKey = [this](std::uint16_t code) {
            offered.push_back(code);
            return consume;
        };
        input->onShortcut = [this](std::optional<ChatShortcut> t) {
            token = t;
            ++tokenCalls;
        };
        window.resize(300, 200);
        window.show();
        QApplication::processEvents();
    }
    ChatTextView* view() const { return input->textView(); }
    void key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(view(), Qt::Key(key), mods); }
    void compose(const QString& preedit) {
        QInputMethodEvent e(preedit, {});
        QApplication::sendEvent(view(), &e);
    }
    void commit(const QString& text) {
        QInputMethodEvent e;
        e.setCommitString(text);
        QApplication::sendEvent(view(), &e);
    }
};

}  // namespace

TEST(ChatShortcut, findsTheTokenEndingAtTheCaret) {
    struct Case {
        const char* text;
        TextRange selection;
        std::optional<ChatShortcut> expected;
    };
    const Case cases[] = {
        {"@", {1, 0}, ChatShortcut{Kind::connector, "", {0, 1}}},
        {"hello /sum", {10, 0}, ChatShortcut{Kind::skill, "sum", {6, 4}}},
        {"@abc", {3, 0}, ChatShortcut{Kind::connector, "ab", {0, 3}}},
        {"메일 보기\n@지메", {9, 0}, ChatShortcut{Kind::connector, "지메", {6, 3}}},
        {"글\u3000/요약", {5, 0}, ChatShortcut{Kind::skill, "요약", {2, 3}}},
        {"x@y", {3, 0}, std::nullopt},
        {"a/b", {3, 0}, std::nullopt},
        {"@a@b", {4, 0}, std::nullopt},
        {"@gm ", {4, 0}, std::nullopt},
        {"@gmail", {0, 3}, std::nullopt},
        {"@gm", {7, 0}, std::nullopt},
        {"", {0, 0}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatShortcut::at(c.selection, QString::fromUtf8(c.text)), c.expected) << c.text;
}

TEST(ChatInput, returnSendsShiftReturnBreaksAndKeysAreOfferedFirst) {
    InputHarness h;
    h.view()->setFocus();
    QTest::keyClicks(h.view(), "hi");
    h.offered.clear();

    h.key(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(h.input->text(), "hi\n");
    EXPECT_TRUE(h.offered.empty()) << "Shift+Return is never offered to the menu";
    EXPECT_EQ(h.sent, 0);

    h.key(Qt::Key_Return);
    h.key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(h.sent, 2);
    EXPECT_EQ(h.offered, (std::vector<std::uint16_t>{ChatKeyCode::returnKey, ChatKeyCode::keypadEnter}));
    EXPECT_EQ(h.input->text(), "hi\n") << "sending leaves clearing the draft to the controller";

    h.consume = true;
    h.key(Qt::Key_Return);
    h.key(Qt::Key_Down);
    EXPECT_EQ(h.sent, 2) << "a consumed Return does not send";
    EXPECT_EQ(h.offered.back(), ChatKeyCode::down);
}

TEST(ChatInput, koreanCompositionIsNeverSentOfferedOrOverwritten) {
    InputHarness h;
    h.view()->setFocus();
    h.commit("안녕");
    h.compose("하");
    ASSERT_TRUE(h.view()->hasMarkedText());
    h.offered.clear();

    h.input->setText("다른 글");
    EXPECT_EQ(h.input->text(), "안녕") << "an outside write waits until the syllable is done";

    h.key(Qt::Key_Return);
    EXPECT_EQ(h.sent, 0) << "Return while composing commits, it does not send";
    EXPECT_TRUE(h.offered.empty());
    EXPECT_FALSE(h.view()->hasMarkedText());
    EXPECT_EQ(h.input->text(), "안녕하");

    h.key(Qt::Key_Return);
    EXPECT_EQ(h.sent, 1);

    // An input method that commits the syllable itself and passes the
    // Return on: that Return only ended the syllable.
    h.compose("요");
    h.commit("요");
    h.key(Qt::Key_Return);
    EXPECT_EQ(h.sent, 1);
    EXPECT_EQ(h.input->text(), "안녕하요");
    QTest::qWait(150);
    h.key(Qt::Key_Return);
    EXPECT_EQ(h.sent, 2) << "a later Return sends";
}

TEST(ChatInput, publishesTokensButNotWhileComposing) {
    InputHarness h;
    h.view()->setFocus();
    QTest::keyClicks(h.view(), "hello /su");
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.token == ChatShortcut{Kind::skill, "su", {6, 3}}; }, 30000));
    ASSERT_TRUE(h.token);
    EXPECT_EQ(*h.token, (ChatShortcut{Kind::skill, "su", {6, 3}}));

    h.commit(" @");
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.token && h.token->kind == Kind::connector; }, 30000));
    ASSERT_TRUE(h.token);
    EXPECT_EQ(h.token->kind, Kind::connector);
    const int calls = h.tokenCalls;
    h.compose("ㄱ");
    tessaloom::testing::settle(30);
    EXPECT_EQ(h.tokenCalls, calls) << "no token while a syllable is composed";

    h.commit("가");
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.token == ChatShortcut{Kind::connector, "가", {10, 2}}; }, 30000));
    ASSERT_TRUE(h.token);
    EXPECT_EQ(*h.token, (ChatShortcut{Kind::connector, "가", {10, 2}}));

    h.key(Qt::Key_Left);
    h.key(Qt::Key_Left);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.token; }, 30000));
    EXPECT_FALSE(h.token) << "the caret left the token";
}

TEST(ChatInput, growsWithItsLinesUpTo160AndShrinksBackToItsMinimum) {
    InputHarness h;
    EXPECT_EQ(h.input->inputHeight(), 38);
    QString many;
    for (int i = 0; i < 20; ++i) many += QStringLiteral("줄 %1\n").arg(i);
    h.input->setText(many);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.input->height() == ChatInput::kMaximumHeight; }, 30000));
    EXPECT_EQ(h.input->inputHeight(), ChatInput::kMaximumHeight);
    EXPECT_EQ(h.input->height(), ChatInput::kMaximumHeight);

    h.input->setText("두 줄\n둘째");
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.input->inputHeight() < 80; }, 30000));
    EXPECT_GT(h.input->inputHeight(), 38);
    EXPECT_LT(h.input->inputHeight(), 80);

    h.input->setText("");
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.input->height() == 38; }, 30000));
    EXPECT_EQ(h.input->height(), 38);
}

TEST(ChatInput, eachNewFocusRequestIsServedOnceWithAFittingSelection) {
    InputHarness h;
    QLineEdit other(&h.window);
    other.show();
    h.input->setText("hello world");
    other.setFocus();

    h.input->requestFocus(1, TextRange{5, 0});
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view()->hasFocus(); }, 30000));
    EXPECT_TRUE(h.view()->hasFocus());
    EXPECT_EQ(h.view()->selectedRange(), (TextRange{5, 0}));

    other.setFocus();
    h.input->requestFocus(1, TextRange{0, 0});
    tessaloom::testing::settle(30);
    EXPECT_FALSE(h.view()->hasFocus()) << "an unchanged counter never refocuses";

    h.input->requestFocus(2, TextRange{3, 40});
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.view()->hasFocus(); }, 30000));
    EXPECT_TRUE(h.view()->hasFocus());
    EXPECT_EQ(h.view()->selectedRange(), (TextRange{5, 0})) << "a range past the text leaves the selection";
}
