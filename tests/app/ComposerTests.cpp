#include "TessaloomApp/Desktop/ConnectorSignIns.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/Views/Chat/ComposerKit.hpp"
#include "TessaloomApp/Views/Chat/Composer.hpp"
#include "TessaloomApp/Views/Chat/FocusPicker.hpp"
#include "TessaloomApp/Views/Chat/ModelMenu.hpp"
#include "TessaloomApp/Views/Chat/PinnedSkillPicker.hpp"
#include "TessaloomApp/Views/Library/LibraryPicker.hpp"
#include "TessaloomApp/Views/Library/LibraryRows.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/LoopbackServer.hpp"
#include "support/MemoryVault.hpp"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QKeyEvent>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

using namespace tessaloom;
using namespace tessaloom::testing;
using json = nlohmann::json;

namespace {

using Kind = ChatShortcut::Kind;

// A composer on screen over a real chat controller, app state and database,
// whose model is a loopback chat-completions server that keeps each answer
// running until the test releases it.
class ComposerTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.on("/v1/chat/completions", [this](const LoopRequest&) {
            LoopResponse r{200, "", "text/event-stream"};
            r.stream = [this](const ChunkWriter& write) {
                const auto chunk = [](const json& delta, const json& finish = nullptr) {
                    return "data: " + json{{"choices", {{{"delta", delta}, {"finish_reason", finish}}}}}.dump() + "\n\n";
                };
                while (!release) {
                    if (!write(chunk(json::object()))) return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                write(chunk({{"content", "답"}}, "stop"));
                write("data: [DONE]\n\n");
                return true;
            };
            return r;
        });
        AppStateOptions options = stateOptions(dir, defaults);
        options.vault = vault;
        state = std::make_unique<AppState>(options);
        ChatStateOptions chatOptions;
        chatOptions.connectors = &state->connectors();
        const std::string url = model.url() + "/v1";
        chat = std::make_unique<ChatState>(
            *state->database(),
            [url] { return ChatBackend::ofModel(std::make_shared<OpenAICompatClient>(url, "local", std::nullopt, 30)); },
            [] { return std::shared_ptr<LLMClient>(); }, chatOptions);
        window = std::make_unique<QWidget>();
        window->resize(640, 400);
        composer = new ChatComposer(*chat, chat->library(), *state, window.get());
        composer->setGeometry(20, 200, 600, 180);
        composer->onSent = [this] { ++sent; };
        composer->onOpenConnectors = [this] { ++openedConnectors; };
        composer->openSettings = [this] { ++openedSettings; };
        // Start without the shipped pins, so that every skill chip shows
        // in the strip until a test pins it.
        for (const std::string& id : std::vector<std::string>(chat->pinnedSkillIDs())) chat->togglePinnedSkill(id);
        window->show();
        QApplication::processEvents();
    }

    void TearDown() override {
        release = true;
        if (chat->activeMessage()) chat->cancelRun();
        settle([this] { return !chat->activeMessage(); }, 30000);
        window.reset();
        chat.reset();
        state.reset();
    }

    ChatTextView* editor() const { return composer->input()->textView(); }
    // Types as a keyboard would, one character a key press (QTest's own
    // typing knows only ASCII).
    void type(const QString& text) {
        editor()->setFocus();
        for (QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, c == u' ' ? Qt::Key_Space : Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(editor(), &press);
        }
        tessaloom::testing::settle(30);
    }
    void key(int k, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::keyClick(editor(), Qt::Key(k), mods);
        tessaloom::testing::settle(30);
    }
    // The keyring's answer to the read of the sign-ins that a connector
    // menu or the plus menu asked for as it opened.
    bool signInsRead() const { return settle([this] { return !state->signIns().reading(); }); }
    std::vector<std::string> choiceIDs() const {
        std::vector<std::string> ids;
        for (const auto& c : composer->shortcutChoices()) ids.push_back(c.id);
        return ids;
    }
    // Lets queued showing and deferred deletion of rebuilt pieces happen.
    static void flush() {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <typename T>
    T* shown() const {
        for (T* w : composer->findChildren<T*>())
            if (w->isVisible()) return w;
        return nullptr;
    }
    void change(const std::function<void(ChatConversation&)>& edit) {
        ChatConversation c = chat->current();
        edit(c);
        chat->setCurrent(c);
        QApplication::processEvents();
    }
    template <typename T>
    T* named(const QString& name) const {
        for (T* w : window->findChildren<T*>())
            if (w->accessibleName() == name && w->isVisible()) return w;
        for (QWidget* top : QApplication::topLevelWidgets())
            for (T* w : top->findChildren<T*>())
                if (w->accessibleName() == name && w->isVisible()) return w;
        return nullptr;
    }
    std::vector<QString> stripTexts() const {
        std::vector<QString> out;
        for (ComposerChip* c : composer->findChildren<ComposerChip*>())
            if (c->isVisible()) out.push_back(c->text());
        return out;
    }

    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::shared_ptr<MemoryVault> vault = std::make_shared<MemoryVault>();
    LoopbackServer model;
    std::atomic<bool> release = false;
    std::unique_ptr<AppState> state;
    std::unique_ptr<ChatState> chat;
    std::unique_ptr<QWidget> window;
    ChatComposer* composer = nullptr;
    int sent = 0;
    int openedConnectors = 0;
    int openedSettings = 0;
};

}  // namespace

TEST_F(ComposerTest, returnSendsTheDraftAndTheButtonStopsTheRunningAnswer) {
    type("  ");
    key(Qt::Key_Return, Qt::ShiftModifier);
    key(Qt::Key_Return);
    EXPECT_EQ(sent, 0) << "a blank draft is refused";
    EXPECT_EQ(chat->draft(), "  \n");

    chat->setDraft("보고서 정리해줘");
    QApplication::processEvents();
    key(Qt::Key_Return);
    EXPECT_EQ(sent, 1);
    EXPECT_EQ(chat->draft(), "");
    EXPECT_EQ(composer->input()->text(), "");
    ASSERT_TRUE(chat->activeMessage());

    auto* button = named<ComposerSendButton>("응답 중단");
    ASSERT_NE(button, nullptr) << "a running answer turns the button into stop";
    EXPECT_TRUE(button->isEnabled());
    type("다음 질문");
    key(Qt::Key_Return);
    EXPECT_EQ(sent, 1) << "nothing is sent while an answer runs";
    EXPECT_EQ(chat->draft(), "다음 질문");

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(settle([this] { return !chat->activeMessage(); }, 30000));
    EXPECT_EQ(chat->messages().back().status, "cancelled");
    EXPECT_EQ(chat->draft(), "다음 질문") << "stopping never sends";
    EXPECT_NE(named<ComposerSendButton>("전송"), nullptr);
}

TEST_F(ComposerTest, theShortcutMenuFollowsTheTokenAndTheKeys) {
    vault->keep("plugin-github", "token");
    vault->keep("plugin-slack", "token");
    type("@");
    ASSERT_TRUE(composer->shortcut());
    ASSERT_TRUE(signInsRead());
    EXPECT_EQ(choiceIDs(), (std::vector<std::string>{"github", "slack", "gmail", "drive", "notion", "figma", "discord",
                                                      "higgsfield", "canva", "lovable"}))
        << "signed-in connectors first, each group in catalogue order";
    EXPECT_FALSE(composer->shortcutChoices()[2].connected);

    key(Qt::Key_Up);
    EXPECT_EQ(composer->shortcutIndex(), 9) << "Up on the first row wraps to the last";
    key(Qt::Key_Down);
    EXPECT_EQ(composer->shortcutIndex(), 0);
    type("GIT");
    EXPECT_EQ(choiceIDs(), (std::vector<std::string>{"github"}));
    EXPECT_EQ(composer->shortcutIndex(), 0);

    key(Qt::Key_Escape);
    EXPECT_FALSE(composer->shortcut());
    key(Qt::Key_Home);
    key(Qt::Key_End);
    EXPECT_FALSE(composer->shortcut()) << "the dismissed token stays closed";
    type("h");
    EXPECT_TRUE(composer->shortcut()) << "editing the token opens the menu again";

    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    type("zzz");
    ASSERT_TRUE(composer->shortcut());
    EXPECT_TRUE(composer->shortcutChoices().empty());
    key(Qt::Key_Return);
    EXPECT_EQ(sent, 0) << "an open menu swallows Return even with nothing to choose";
    EXPECT_EQ(chat->draft(), "@zzz");
}

TEST_F(ComposerTest, choosingAShortcutEditsTheDraftAndTheRequest) {
    vault->keep("plugin-gmail", "token");
    type("메일 @gm");
    ASSERT_TRUE(signInsRead());
    key(Qt::Key_Tab);
    EXPECT_EQ(chat->draft(), "메일 ");
    EXPECT_EQ(chat->draftConnectors(), (std::vector<std::string>{"gmail"}));
    EXPECT_EQ(editor()->selectedRange(), (TextRange{3, 0})) << "the caret goes where the token began";
    EXPECT_TRUE(chat->current().skillIDs.empty());
    type("@gmail");
    key(Qt::Key_Return);
    EXPECT_EQ(chat->draftConnectors(), (std::vector<std::string>{"gmail"})) << "a connector is added once";
    EXPECT_EQ(sent, 0);

    type("@노션");  // no match
    key(Qt::Key_Backspace);
    key(Qt::Key_Backspace);
    type("notion");
    key(Qt::Key_Return);
    EXPECT_EQ(openedConnectors, 1) << "a connector without a sign-in opens the connectors page";
    EXPECT_EQ(chat->draft(), "메일 @notion");
    EXPECT_FALSE(composer->shortcut());

    chat->setDraft("");
    QApplication::processEvents();
    type("/");
    ASSERT_EQ(composer->shortcutChoices().size(), chat->skills().size());
    for (const auto& c : composer->shortcutChoices()) EXPECT_TRUE(c.connected);
    key(Qt::Key_Down);
    key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(chat->current().skillIDs, (std::vector<std::string>{chat->skills().at(1).id}));
    EXPECT_EQ(chat->draft(), "");

    // The chips of the request show the connector and the skill.
    EXPECT_EQ(stripTexts(), (std::vector<QString>{QString::fromStdString(chat->skills().at(1).title), "Gmail"}));
}

TEST_F(ComposerTest, whileTheConversationAnswersNoMenuShowsAndChipsAreLocked) {
    change([](ChatConversation& c) { c.scope.paths = {"/tmp/a/보고서.md", "/tmp/b", "/tmp/a/보고서.md"}; });
    chat->setDraft("질문");
    QApplication::processEvents();
    key(Qt::Key_Return);
    ASSERT_TRUE(composer->busy());

    type("/");
    EXPECT_TRUE(composer->shortcut()) << "the token is kept";
    EXPECT_FALSE(composer->handleShortcutKey(ChatKeyCode::returnKey)) << "keys pass through while busy";
    for (ComposerChip* chip : composer->findChildren<ComposerChip*>()) {
        if (chip->removeButton()) {
            EXPECT_FALSE(chip->removeButton()->isEnabled()) << chip->text().toStdString();
        }
    }
    EXPECT_FALSE(named<QAbstractButton>("표시할 스킬 편집")->isEnabled());
    EXPECT_FALSE(named<QAbstractButton>("자료 추가")->isEnabled());

    release = true;
    ASSERT_TRUE(settle([this] { return !chat->activeMessage(); }, 10000));
    // The finished answer and its title come back on their own schedule;
    // the chips are rebuilt after each.
    QAbstractButton* remove = nullptr;
    const QDeadlineTimer deadline(5000);
    while (!(remove = named<QAbstractButton>("보고서.md 빼기")) || !remove->isEnabled()) {
        ASSERT_FALSE(deadline.hasExpired()) << "the chips are unlocked once the answer is done";
        flush();
    }
    QTest::mouseClick(remove, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(chat->current().scope.paths, (std::vector<std::string>{"/tmp/b"})) << "every copy of the path goes";
}

TEST_F(ComposerTest, theStripShowsRangeWebAndConnectorsAndEachChipRemovesItsOwn) {
    ChatFocusChoices choices;
    change([](ChatConversation& c) {
        c.scope.useActivity = false;
        c.scope.focus = {{ChatFocus::Kind::task, "t1", "보고서"}};
    });
    EXPECT_EQ(stripTexts(), (std::vector<QString>{"기록 안 씀"}));
    EXPECT_EQ(named<QAbstractButton>("기록 안 씀 빼기"), nullptr) << "records off has no remove mark";

    change([](ChatConversation& c) {
        c.scope.useActivity = true;
        c.scope.useWeb = true;
    });
    chat->setDraftConnectors({"slack", "unknown"});
    QApplication::processEvents();
    EXPECT_EQ(stripTexts(), (std::vector<QString>{"보고서", "웹 검색", "Slack", "unknown"}));
    EXPECT_EQ(ChatComposer::placeholder(chat->current().scope), "보고서에 대해 물어보세요");

    QTest::mouseClick(named<QAbstractButton>("보고서 빼기"), Qt::LeftButton);
    QApplication::processEvents();
    QTest::mouseClick(named<QAbstractButton>("웹 검색 빼기"), Qt::LeftButton);
    QApplication::processEvents();
    QTest::mouseClick(named<QAbstractButton>("Slack 빼기"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(chat->current().scope.focus.empty());
    EXPECT_TRUE(chat->current().scope.useActivity);
    EXPECT_FALSE(chat->current().scope.useWeb);
    EXPECT_EQ(chat->draftConnectors(), (std::vector<std::string>{"unknown"}));
    EXPECT_EQ(ChatComposer::placeholder(chat->current().scope), "기록을 바탕으로 무엇을 할까요?");
}

TEST_F(ComposerTest, theTidyHintNeedsAFocusAndPendingRecords) {
    struct Case {
        bool useActivity;
        bool focus;
        std::int64_t pending;
        bool shown;
    };
    for (const auto& c : {Case{true, true, 3, true}, Case{true, true, 0, false}, Case{false, true, 3, false},
                          Case{true, false, 3, false}}) {
        change([&](ChatConversation& conv) {
            conv.scope.useActivity = c.useActivity;
            conv.scope.focus.clear();
            if (c.focus) conv.scope.focus = {{ChatFocus::Kind::task, "t", "일"}};
        });
        composer->setPendingRecords(c.pending);
        bool shown = false;
        for (QLabel* l : composer->findChildren<QLabel*>())
            if (l->isVisible() && l->text() == QStringLiteral("정리 전 최근 기록 3건은 아직 빠져요")) shown = true;
        EXPECT_EQ(shown, c.shown) << c.useActivity << c.focus << c.pending;
    }
}

TEST_F(ComposerTest, pinnedSkillsToggleAndThePickerHoldsSix) {
    const auto& skills = chat->skills();
    ASSERT_GE(skills.size(), 7u);
    chat->togglePinnedSkill(skills[0].id);
    QApplication::processEvents();
    const QString first = QString::fromStdString(skills[0].title);
    QTest::mouseClick(named<QAbstractButton>(first + " 켜기"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(chat->current().skillIDs, (std::vector<std::string>{skills[0].id}));
    EXPECT_TRUE(stripTexts().empty()) << "an applied pinned skill shows only in the pinned row";
    chat->togglePinnedSkill(skills[0].id);
    QApplication::processEvents();
    EXPECT_EQ(stripTexts(), (std::vector<QString>{first})) << "unpinned, it moves into the strip";

    PinnedSkillPicker picker(*chat, {});
    for (int i = 0; i < 6; ++i) chat->togglePinnedSkill(skills[i].id);
    QApplication::processEvents();
    EXPECT_EQ(picker.list()->height(), 32 * std::min<int>(skills.size(), 8));
    auto rowEnabled = [&](const ChatSkill& s, const char* suffix) {
        for (auto* b : picker.findChildren<QAbstractButton*>())
            if (b->accessibleName() == QString::fromStdString(s.title) + suffix) return b->isEnabled();
        ADD_FAILURE() << s.title;
        return false;
    };
    EXPECT_FALSE(rowEnabled(skills[6], " 표시"));
    EXPECT_TRUE(rowEnabled(skills[2], " 표시 해제"));
    for (auto* b : picker.findChildren<QAbstractButton*>())
        if (b->accessibleName() == QString::fromStdString(skills[2].title) + " 표시 해제") b->click();
    QApplication::processEvents();
    EXPECT_TRUE(rowEnabled(skills[6], " 표시"));
    std::vector<std::string> expected{skills[0].id, skills[1].id, skills[3].id, skills[4].id, skills[5].id};
    EXPECT_EQ(chat->pinnedSkillIDs(), expected) << "the other pins keep their order";
}

TEST_F(ComposerTest, connectorSwitchesNeedASignInAndGitHubHasItsOwnFlag) {
    vault->keep("plugin-notion", "token");
    vault->keep("plugin-drive", "");
    // The switches go by the sign-ins read as the plus menu opened.
    composer->setShowPlus(true);
    ASSERT_TRUE(signInsRead());
    composer->setConnectorOn("drive", true);
    EXPECT_EQ(openedConnectors, 1) << "an empty sign-in counts as none";
    EXPECT_TRUE(chat->current().scope.connectors.empty());

    change([](ChatConversation& c) { c.scope.connectors = {"notion", "github"}; });
    EXPECT_FALSE(composer->connectorOn("github")) << "GitHub follows its own flag only";
    composer->setConnectorOn("notion", true);
    EXPECT_EQ(chat->current().scope.connectors, (std::vector<std::string>{"notion", "github"}));
    change([](ChatConversation& c) { c.scope.connectors.push_back("notion"); });
    composer->setConnectorOn("notion", false);
    EXPECT_EQ(chat->current().scope.connectors, (std::vector<std::string>{"github"}));

    vault->keep("plugin-github", "token");
    composer->setShowPlus(true);
    ASSERT_TRUE(signInsRead());
    composer->setConnectorOn("github", true);
    EXPECT_TRUE(chat->current().scope.useGitHub);

    vault->works = false;
    composer->setShowPlus(true);
    ASSERT_TRUE(signInsRead());
    composer->setConnectorOn("notion", true);
    EXPECT_EQ(openedConnectors, 2) << "a secret store that cannot answer counts as no sign-in";
}

TEST_F(ComposerTest, thePlusMenuSwitchesWebSearchAndOpensTheFocusPicker) {
    composer->setShowPlus(true);
    QApplication::processEvents();
    auto* web = named<QAbstractButton>("웹 검색");
    ASSERT_NE(web, nullptr);
    web->click();
    EXPECT_TRUE(chat->current().scope.useWeb);
    web->click();
    EXPECT_FALSE(chat->current().scope.useWeb);
    EXPECT_TRUE(composer->showPlus()) << "the menu stays open";

    named<QAbstractButton>("참고할 기록")->click();
    EXPECT_FALSE(composer->showPlus());
    tessaloom::testing::settle(30);
    EXPECT_TRUE(composer->showFocus());
    window->setFocus();
    composer->setShowFocus(false);
    tessaloom::testing::settle(30);
    EXPECT_TRUE(editor()->hasFocus()) << "closing the picker hands the keyboard back";

    window->setFocus();
    chat->setFocus({}, true);
    tessaloom::testing::settle(30);
    EXPECT_TRUE(editor()->hasFocus()) << "the controller's focus request reaches the input";
}

TEST_F(ComposerTest, theConnectionFollowsTheProviderInEffect) {
    composer->setModelName("gpt-5");
    state->settings.chatSameAsOrganize = true;
    state->settings.llmProvider = "codex";
    state->settings.chatProvider = "openai";
    emit state->changed();
    flush();
    EXPECT_NE(shown<ChatModelMenu>(), nullptr);
    EXPECT_NE(named<QWidget>("ChatGPT"), nullptr);
    ChatModelMenu* menu = shown<ChatModelMenu>();
    emit state->changed();
    flush();
    EXPECT_EQ(shown<ChatModelMenu>(), menu) << "a refresh that changes nothing keeps the menu (and an open popup)";

    state->settings.chatSameAsOrganize = false;
    state->settings.chatBaseURL = "https://api.anthropic.com/v1";
    emit state->changed();
    flush();
    EXPECT_EQ(shown<ChatModelMenu>(), nullptr);
    EXPECT_EQ(composer->connectHost(), "api.anthropic.com");
    bool claude = false;
    for (QLabel* l : composer->findChildren<QLabel*>()) claude |= l->isVisible() && l->text() == "Claude API";
    EXPECT_TRUE(claude);

    state->settings.chatBaseURL = "not a url";
    EXPECT_EQ(composer->connectHost(), "");

    composer->setShowConnect(true);
    named<QAbstractButton>("ChatGPT 구독")->click();
    EXPECT_EQ(state->settings.llmProvider, "codex");
    EXPECT_EQ(state->settings.chatProvider, "codex");
    EXPECT_EQ(openedSettings, 1);
    EXPECT_FALSE(composer->showConnect());

    composer->setModelName("");
    flush();
    EXPECT_EQ(shown<ChatModelMenu>(), nullptr);
}


TEST_F(ComposerTest, drawsTheCardWithItsChipsAndTheShortcutMenu) {
    composer->setModelName("GPT-6 Luna");
    composer->setPendingRecords(12);
    composer->setShowsNotice(true);
    const auto& skills = chat->skills();
    chat->togglePinnedSkill(skills[0].id);
    chat->togglePinnedSkill(skills[1].id);
    change([&](ChatConversation& c) {
        c.scope.paths = {"/home/me/문서/분기 보고서.md", "/home/me/src/ombrik"};
        c.scope.focus = {{ChatFocus::Kind::task, "flask", "Flask 웹앱 개발"}};
        c.scope.useWeb = true;
        c.skillIDs = {skills[0].id, skills[2].id};
    });
    chat->setDraftConnectors({"github"});
    flush();
    window->resize(640, 420);
    composer->setGeometry(20, 170, 600, 240);
    keep(render(*window, QSize(640, 420)), "chat-composer");
    // The placeholder names the focus while the draft is empty.
    bool placeholder = false;
    for (QLabel* l : composer->findChildren<QLabel*>())
        placeholder |= l->isVisible() && l->text() == "Flask 웹앱 개발에 대해 물어보세요";
    EXPECT_TRUE(placeholder);
    EXPECT_EQ(stripTexts(), (std::vector<QString>{"분기 보고서.md", "ombrik", QString::fromStdString(skills[2].title),
                                                  "Flask 웹앱 개발", "웹 검색", "GitHub"}));

    type("/");
    flush();
    keep(render(*window, QSize(640, 420)), "chat-composer-shortcut");

    // The menus, each drawn on its own.
    auto popup = [](const QString& row = {}) {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* p = qobject_cast<ComposerPopup*>(top);
            if (!p || !p->isVisible()) continue;
            if (row.isEmpty()) return p;
            for (auto* b : p->findChildren<QAbstractButton*>())
                if (b->accessibleName() == row) return p;
        }
        return static_cast<ComposerPopup*>(nullptr);
    };
    composer->setShowPlus(true);
    flush();
    ASSERT_NE(popup(), nullptr);
    keep(render(*popup()), "chat-composer-plus");
    composer->setShowConnectors(true);
    flush();
    ASSERT_NE(popup("커넥터 둘러보기"), nullptr);
    keep(render(*popup("커넥터 둘러보기")), "chat-composer-connectors");
    composer->setShowPlus(false);
    state->settings.chatSameAsOrganize = false;
    state->settings.chatProvider = "openai";
    state->settings.chatBaseURL = "https://api.anthropic.com/v1";
    emit state->changed();
    flush();
    keep(render(*window, QSize(640, 420)), "chat-composer-claude");
    composer->setShowConnect(true);
    flush();
    keep(render(*popup()), "chat-composer-connect");
}

TEST_F(ComposerTest, aLibraryItemChosenFromThePlusMenuBecomesARemovableAttachment) {
    chat->library().store().saveArtifact(ChatArtifact("회의록", "markdown", "# 회의록"));
    chat->library().reload();
    composer->setShowPlus(true);
    flush();
    named<QAbstractButton>("결과물에서 선택")->click();
    EXPECT_FALSE(composer->showPlus());
    tessaloom::testing::settle(30);
    EXPECT_TRUE(composer->showLibraryPicker());
    LibraryPicker* picker = composer->findChild<LibraryPicker*>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(picker->isVisible());
    const_cast<LibraryRows&>(picker->rows()).clicked(picker->rows().model()->index(0, 0));
    flush();
    EXPECT_FALSE(composer->showLibraryPicker()) << "the sheet closes after a choice";
    EXPECT_EQ(stripTexts(), (std::vector<QString>{"회의록"}));

    QTest::mouseClick(named<QAbstractButton>("회의록 빼기"), Qt::LeftButton);
    flush();
    EXPECT_TRUE(stripTexts().empty());
    EXPECT_TRUE(chat->library().sources(chat->current().id, std::nullopt).empty());
}
