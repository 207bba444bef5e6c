// The chat tab over a real app state and chat controller: the search panel's
// place, the sheets the transcript opens, the pane's header and banner, the
// scope saving, and the main window building the tab afresh each visit.
#include "TessaloomApp/State/Navigation.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomApp/Views/Chat/ResultCard.hpp"
#include "TessaloomApp/Views/Chat/ChatScreenState.hpp"
#include "TessaloomApp/Views/Chat/ChatSourceSheet.hpp"
#include "TessaloomApp/Views/Chat/ChatTranscript.hpp"
#include "TessaloomApp/Views/Chat/ChatView.hpp"
#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"
#include "TessaloomApp/Views/Chat/ChatSidebar.hpp"
#include "TessaloomApp/Views/Chat/SidebarList.hpp"
#include "TessaloomApp/Views/Chat/SidebarPopRow.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Views/Chat/Composer.hpp"
#include "TessaloomApp/Views/Library/LibraryView.hpp"
#include "TessaloomApp/Views/Projects/ProjectListView.hpp"
#include "TessaloomApp/Views/Projects/ProjectOverview.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/ChatModelServer.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {

TEST(ChatSearchPlacement, panelStaysInsideTheOverlay) {
    struct Case { double w, h; QPointF offset, drag, at; };
    const Case cases[] = {
        {1000, 700, {}, {}, {184, 153}},
        {600, 700, {}, {}, {0, 153}},           // base x -16 is raised to 0
        {500, 40, {}, {}, {0, 0}},               // narrower than the panel, lower than 48
        {1000, 700, {5000, 0}, {}, {440, 153}},  // never past the right edge
        {1000, 700, {0, -20}, {10, 5}, {194, 138}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ChatSearchPlacement::position(c.w, c.h, c.offset, c.drag), c.at) << c.w << "x" << c.h;

    // A drag far to the right stores the offset of the right edge; a wider
    // window then shows the panel at base x plus that offset.
    const QPointF stored = ChatSearchPlacement::offsetAfterDrag(1000, 700, {}, {3000, 0});
    EXPECT_EQ(stored, QPointF(256, 0));
    EXPECT_EQ(ChatSearchPlacement::position(1400, 700, stored), QPointF(384 + 256, 153));
}

class ChatViewTest : public ::testing::Test {
protected:
    testing::ChatModelServer model{[](const nlohmann::json& request) {
        if (testing::ChatModelServer::isTitleRequest(request)) return testing::say("보고서 질문");
        return testing::say("보고서를 정리했어요.");
    }};
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::unique_ptr<AppState> state;

    void SetUp() override {
        state = std::make_unique<AppState>(testing::chatStateOptions(dir, defaults, model.server.url()));
        ASSERT_TRUE(state->chat());
    }
    ChatState& chat() { return *state->chat(); }
};

TEST_F(ChatViewTest, aTurnShowsInTheTranscriptAndACitedSourceOpensItsSheet) {
    ChatView view(*state, chat());
    view.resize(1100, 720);
    view.show();
    auto* pane = view.conversationPane();
    EXPECT_TRUE(pane->startPage()->isVisible());
    EXPECT_FALSE(pane->header()->isVisible()) << "no header for an empty conversation beside the sidebar";

    chat().setDraft("지난주 보고서 작업은?");
    ASSERT_TRUE(chat().send());
    ASSERT_TRUE(testing::settle([&] { return !chat().hasRunTask(); }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->header()->isVisible() && !pane->startPage()->isVisible(); }, 30000));
    EXPECT_FALSE(pane->startPage()->isVisible());
    EXPECT_TRUE(pane->header()->isVisible());
    ASSERT_EQ(chat().messages().size(), 2u);
    auto* answer = qobject_cast<ChatAnswerView*>(pane->transcript()->row(chat().messages()[1].id));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->answer().text, "보고서를 정리했어요.");
    EXPECT_TRUE(answer->actionRow()->isVisible());
    tessaloom::testing::keep(view.grab().toImage(), QStringLiteral("chat-view-turn"));

    view.screen().setSource(ChatSource{"node:1", "회의록", "https://example.com/a", "발췌"});
    ASSERT_TRUE(view.sourceSheet());
    view.sourceSheet()->closeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.screen().source(); }, 30000));
    EXPECT_FALSE(view.screen().source()) << "closing the sheet clears the selection";
}

// A conversation that grows taller than the window scrolls under a line
// laid over it: the column of messages and the composer under it stay where
// they stood, and stay centred on each other.
TEST_F(ChatViewTest, theColumnAndTheComposerKeepTheirPlaceWhenTheConversationOverflows) {
    const auto store = [&](const std::string& title, const std::string& answerText) {
        ChatConversation conversation;
        conversation.title = title;
        ChatStore(*state->database())
            .startTurn(conversation, ConversationMessage(conversation.id, "user", "지난주 보고서 작업은?", "complete"),
                       ConversationMessage(conversation.id, "assistant", answerText, "complete"));
        return conversation;
    };
    const ChatConversation shortOne = store("짧은 대화", "보고서를 정리했어요.");
    std::string paragraphs;
    for (int i = 0; i < 30; ++i) paragraphs += "보고서의 " + std::to_string(i + 1) + "번째 문단을 정리했어요.\n\n";
    const ChatConversation longOne = store("긴 대화", paragraphs);

    ChatView view(*state, chat());
    view.resize(1108, 716);
    view.show();
    auto* pane = view.conversationPane();
    struct Place {
        int column, columnWidth, composer, composerWidth;
        bool operator==(const Place&) const = default;
    };
    const auto place = [&] {
        QWidget* question = pane->transcript()->row(chat().messages().front().id);
        return Place{question->mapTo(&view, QPoint()).x(), question->width(),
                     pane->composer()->mapTo(&view, QPoint()).x(), pane->composer()->width()};
    };
    const auto scrolls = [&] { return pane->transcript()->scrollArea()->verticalScrollBar()->maximum() > 0; };

    // Each conversation is measured once its question stands in the column
    // and the layouts it asked for have run.
    const auto laidOut = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QWidget* question = pane->transcript()->row(chat().messages().front().id);
        return question && question->isVisible() && question->width() > 0 && pane->composer()->width() > 0;
    };
    chat().select(shortOne);
    ASSERT_TRUE(QTest::qWaitFor(laidOut, 30000));
    ASSERT_FALSE(scrolls());
    const Place before = place();
    chat().select(longOne);
    ASSERT_TRUE(QTest::qWaitFor([&] { return laidOut() && scrolls(); }, 30000));
    // A column that moved is named below, part by part.
    static_cast<void>(QTest::qWaitFor([&] { return place() == before; }, 5000));
    const Place after = place();
    EXPECT_EQ(after.column, before.column);
    EXPECT_EQ(after.columnWidth, before.columnWidth);
    EXPECT_EQ(after.composer, before.composer);
    EXPECT_EQ(after.column + after.columnWidth / 2, after.composer + after.composerWidth / 2)
        << "the composer stands centred under the column";
    EXPECT_FALSE(pane->transcript()->scrollArea()->verticalScrollBar()->isVisible());
}

// The catalogue's conversation at the window's default size: it overflows
// under the scroll line, and its table, narrower than the column, stands
// whole with no sideways bar.
TEST(ChatTableSnapshot, aTableThatFitsShowsWholeAtTheWindowsDefaultSize) {
    const auto all = SnapshotCatalog::all();
    const auto shot = std::find_if(all.begin(), all.end(), [](const Snapshot& s) { return s.name == "CH-TABLE"; });
    ASSERT_NE(shot, all.end());
    ASSERT_TRUE(shot->size);
    const auto view = shot->view();
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->resize(*shot->size);
    view->show();
    ChatTranscript* transcript = nullptr;
    ASSERT_TRUE(testing::settle([&] {
        transcript = view->findChild<ChatTranscript*>();
        return transcript && transcript->isVisible();
    }));
    const QScrollArea* conversation = transcript->scrollArea();
    // The answer's text is laid out at the column's width after the view
    // shows, and only then is the conversation taller than the window.
    EXPECT_TRUE(QTest::qWaitFor([&] { return conversation->verticalScrollBar()->maximum() > 0; }, 30000))
        << "the conversation is taller than the window";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    tessaloom::testing::keep(view->grab().toImage(), QStringLiteral("CH-TABLE"));
    EXPECT_FALSE(conversation->verticalScrollBar()->isVisible());
    int tables = 0;
    for (const QScrollArea* sideways : transcript->findChildren<QScrollArea*>()) {
        if (sideways == conversation || !sideways->widget()) continue;
        ++tables;
        EXPECT_FALSE(sideways->horizontalScrollBar()->isVisible());
        EXPECT_LE(sideways->widget()->width(), sideways->viewport()->width());
        EXPECT_EQ(sideways->height(), sideways->widget()->height()) << "no room is kept for a bar";
    }
    EXPECT_EQ(tables, 1);
}

// Opening the search puts the cursor in its field, ready for typing.
TEST_F(ChatViewTest, theSearchOpensWithItsFieldFocused) {
    ChatView view(*state, chat());
    view.resize(1100, 720);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    view.screen().setShowSearch(true);
    QLineEdit* field = nullptr;
    for (auto* edit : view.findChildren<QLineEdit*>())
        if (edit->accessibleName() == QStringLiteral("대화 검색")) field = edit;
    ASSERT_TRUE(field);
    EXPECT_TRUE(testing::settle([&] { return field->hasFocus(); }, 30000))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "nothing");
}

TEST_F(ChatViewTest, hidingTheSidebarGivesTheHeaderItsButtons) {
    ChatView view(*state, chat());
    view.resize(1100, 720);
    view.show();
    auto* pane = view.conversationPane();
    view.screen().setSidebarVisible(false);
    EXPECT_TRUE(pane->header()->isVisible());
    EXPECT_TRUE(pane->sidebarButton()->isVisible());
    pane->sidebarButton()->click();
    EXPECT_TRUE(view.screen().sidebarVisible());
    EXPECT_FALSE(pane->header()->isVisible());

    chat().setError(std::string("저장 실패: 디스크가 가득 찼습니다"));
    EXPECT_TRUE(pane->errorStrip()->isVisible());
    EXPECT_EQ(pane->errorText()->text(), QStringLiteral("저장 실패: 디스크가 가득 찼습니다"));
}

TEST_F(ChatViewTest, theProjectsPaneListsProjectsAndACardOpensItsProject) {
    const ChatProject project("분기 보고", "3분기 실적 정리");
    ProjectStore(chat().db()).save(project);
    chat().projects().reload();
    ChatView view(*state, chat());
    view.resize(1100, 720);
    view.show();
    view.screen().setPane(ChatPane::projects());
    ASSERT_TRUE(view.projectsPage());
    EXPECT_TRUE(view.projectsPage()->isVisible());
    QAbstractButton* card = nullptr;
    for (auto* b : view.projectsPage()->findChildren<QAbstractButton*>())
        if (b->accessibleName() == QStringLiteral("분기 보고")) card = b;
    ASSERT_TRUE(card) << "every project has its card";
    card->click();
    EXPECT_EQ(view.screen().pane(), ChatPane::project(project.id));
    EXPECT_FALSE(view.projectsPage()->isVisible());
    ASSERT_TRUE(view.projectPage());
    EXPECT_TRUE(view.projectPage()->isVisible());
    EXPECT_EQ(chat().current().projectID, project.id) << "the page's composer asks inside the project";
}

// TESSALOOM_TAB picks where the program starts: the results and library
// pages open the chat on its results, "skills" the customize page's skills.
TEST(StartPage, theTabVariableChoosesTheChatResultsAndTheSkillsSection) {
    struct Case { std::optional<QString> value; MainTab tab; bool results; CustomizeSection section; };
    const Case cases[] = {
        {std::nullopt, MainTab::graph, false, CustomizeSection::connectors},
        {QStringLiteral("results"), MainTab::chat, true, CustomizeSection::connectors},
        {QStringLiteral("library"), MainTab::chat, true, CustomizeSection::connectors},
        {QStringLiteral("chat"), MainTab::chat, false, CustomizeSection::connectors},
        {QStringLiteral("skills"), MainTab::connectors, false, CustomizeSection::skills},
        {QStringLiteral("Results"), MainTab::graph, false, CustomizeSection::connectors},
    };
    for (const auto& c : cases) {
        const QString shown = c.value.value_or(QStringLiteral("(unset)"));
        EXPECT_EQ(MainTabs::initialTabFor(c.value, false), c.tab) << shown.toStdString();
        EXPECT_EQ(MainTabs::showsChatResultsOnOpenFor(c.value), c.results) << shown.toStdString();
        EXPECT_EQ(MainTabs::initialCustomizeSectionFor(c.value), c.section) << shown.toStdString();
    }
}

TEST_F(ChatViewTest, aStartOnTheResultsPageShowsTheResultsEachTimeTheChatComesOnScreen) {
    state->showsChatResultsOnOpen = true;
    for (int visit = 0; visit < 2; ++visit) {
        ChatView view(*state, chat());
        view.resize(1100, 720);
        view.show();
        EXPECT_EQ(view.screen().pane(), ChatPane::results());
        ASSERT_TRUE(view.resultsPage());
        EXPECT_TRUE(view.resultsPage()->isVisible());
        view.screen().setPane(ChatPane::chat());
    }
    state->showsChatResultsOnOpen = false;
    ChatView plain(*state, chat());
    plain.show();
    EXPECT_EQ(plain.screen().pane(), ChatPane::chat());
}

TEST_F(ChatViewTest, theStartPageShowsTheThreeNewestResults) {
    ChatView view(*state, chat());
    view.resize(1100, 720);
    view.show();
    auto* pane = view.conversationPane();
    EXPECT_FALSE(pane->recentResults()->isVisible()) << "no results, no heading";

    // Results of an earlier chat.
    chat().setDraft("표를 만들어 줘");
    ASSERT_TRUE(chat().send());
    ASSERT_TRUE(testing::settle([&] { return !chat().hasRunTask(); }, 15000));
    ConversationMessage answer(chat().current().id, "assistant", "결과", "complete");
    chat().newConversation(std::nullopt, {});
    int n = 0;
    for (const char* title : {"하나", "둘", "셋", "넷"}) {
        ChatArtifact artifact(title, "markdown", std::string("# ") + title);
        artifact.id = "artifact-" + std::to_string(++n);
        answer.artifacts.push_back(artifact);
    }
    chat().library().collect(answer);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pane->recentResults()->findChildren<ChatResultCard*>().size() == 3; }, 30000));
    ASSERT_FALSE(chat().library().error()) << chat().library().error().value_or(QString()).toStdString();
    EXPECT_TRUE(pane->recentResults()->isVisible());
    const auto cards = pane->recentResults()->findChildren<ChatResultCard*>();
    EXPECT_EQ(cards.size(), 3);

    for (auto* b : pane->recentResults()->findChildren<QAbstractButton*>())
        if (b->accessibleName() == QStringLiteral("모두 보기")) b->click();
    EXPECT_EQ(view.screen().pane(), ChatPane::results());
}

TEST_F(ChatViewTest, aChangedScopeOrSkillIsSavedForAStoredConversation) {
    chat().setDraft("질문");
    ASSERT_TRUE(chat().send());
    ASSERT_TRUE(testing::settle([&] { return !chat().hasRunTask(); }, 15000));
    ChatView view(*state, chat());
    auto conversation = chat().current();
    conversation.scope.useWeb = !conversation.scope.useWeb;
    chat().setCurrent(conversation);
    const auto stored = chat().store().conversations();
    const auto it = std::ranges::find(stored, conversation.id, &ChatConversation::id);
    ASSERT_NE(it, stored.end());
    EXPECT_EQ(it->scope.useWeb, conversation.scope.useWeb);
}

TEST_F(ChatViewTest, theMainWindowBuildsTheChatTabAfreshEachVisit) {
    state->bootstrap();
    ASSERT_TRUE(testing::settle([&] { return state->bootstrapped; }));
    MainWindow window(*state);
    window.resize(1180, 716);
    window.show();
    state->selectTab(MainTab::chat);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<ChatView*>() != nullptr; }, 30000));
    auto* first = window.findChild<ChatView*>();
    ASSERT_TRUE(first);
    first->screen().setSidebarVisible(false);
    state->selectTab(MainTab::settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<ChatView*>() == nullptr; }, 30000));
    EXPECT_FALSE(window.findChild<ChatView*>());
    state->selectTab(MainTab::chat);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.findChild<ChatView*>() != nullptr; }, 30000));
    auto* second = window.findChild<ChatView*>();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->screen().sidebarVisible());
}

// Deleting a conversation while another program holds the store: the
// failure stands at the foot of the chat in Korean, whole inside the window,
// and the next delete that works takes it away.
class ChatDeleteFailureTest : public ::testing::Test {
protected:
    testing::ChatModelServer model{[](const nlohmann::json&) { return testing::say("네"); }};
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::string path = (dir / "data/tessaloom.sqlite").string();
    std::vector<ChatConversation> conversations;
    std::unique_ptr<AppState> state;

    void SetUp() override {
        {
            TLDatabase db(path);
            for (const char* title : {"남길 대화", "먼저 지울 대화", "나중에 지울 대화"}) {
                ChatConversation conversation;
                conversation.title = title;
                ChatStore(db).startTurn(conversation,
                                        ConversationMessage(conversation.id, "user", "지난주 보고서는?", "complete"),
                                        ConversationMessage(conversation.id, "assistant", "정리했어요.", "complete"));
                conversations.push_back(conversation);
            }
        }
        state = std::make_unique<AppState>(testing::chatStateOptions(dir, defaults, model.server.url()));
        ASSERT_TRUE(state->chat());
        ASSERT_TRUE(testing::settle([&] { return state->chat()->conversations().size() == 3; }));
    }

    // Deletes through the sidebar's menu and the alert that asks, as a person does.
    void deleteThroughTheMenu(ChatView& view, const ChatConversation& conversation) {
        ChatSidebar* sidebar = view.sidebar();
        sidebar->openPopMenu(sidebar->list()->rowModel()->rowOf(SidebarRow::Kind::conversation, conversation.id,
                                                                SidebarRows::recentKey));
        ASSERT_TRUE(sidebar->popMenu());
        PopRow* remove = nullptr;
        for (auto* r : sidebar->popMenu()->findChildren<PopRow*>())
            if (r->text() == QStringLiteral("삭제")) remove = r;
        ASSERT_TRUE(remove);
        QTest::mouseClick(remove, Qt::LeftButton);
        BrandAlert* ask = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (auto* alert : view.findChildren<BrandAlert*>())
                if (alert->isVisible() && alert->title() == QStringLiteral("대화를 삭제할까요?")) ask = alert;
            return ask != nullptr;
        }, 30000));
        ask->button(QStringLiteral("삭제"))->click();
    }
};

TEST_F(ChatDeleteFailureTest, theFailureSaysWhatToDoWhollyAndGoesWhenADeleteWorks) {
    ChatState& chat = *state->chat();
    state->bootstrap();
    ASSERT_TRUE(testing::settle([&] { return state->bootstrapped; }));
    MainWindow window(*state);
    window.resize(1180, 716);
    window.show();
    state->selectTab(MainTab::chat);
    ChatView* view = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (view = window.findChild<ChatView*>()) != nullptr; }, 30000));
    auto* pane = view->conversationPane();
    const QString said = QStringLiteral("대화를 삭제하지 못했습니다. 다른 작업이 저장소를 쓰고 있습니다. 잠시 뒤 다시 시도하세요.");
    // The failure in full: the label has the room of all its lines, and its
    // strip stands inside the window, clear of its edge.
    const auto shownWhole = [&](const QString& page) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return chat.error().has_value() && chat.deleting().empty(); }, 60000));
        EXPECT_EQ(*chat.error(), said.toStdString());
        QLabel* text = pane->errorText();
        EXPECT_EQ(text->text().toStdString(), said.toStdString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return text->isVisible(); }, 30000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_GE(text->height(), text->heightForWidth(text->width()));
        const QRect strip(pane->errorStrip()->mapTo(&window, QPoint()), pane->errorStrip()->size());
        EXPECT_TRUE(window.rect().adjusted(0, 0, 0, -8).contains(strip))
            << "strip at " << strip.y() << ".." << strip.bottom() << " in a window " << window.height() << " high";
        tessaloom::testing::keep(window.grab().toImage(), QStringLiteral("chat-delete-failed-") + page);
        EXPECT_EQ(chat.conversations().size(), 3u) << "nothing deleted";
    };

    Connection holder(path, Connection::Mode::readWrite);
    holder.exec("BEGIN IMMEDIATE");
    deleteThroughTheMenu(*view, conversations[1]);
    shownWhole(QStringLiteral("start"));
    chat.select(conversations[0]);
    deleteThroughTheMenu(*view, conversations[1]);
    shownWhole(QStringLiteral("conversation"));

    holder.exec("COMMIT");
    deleteThroughTheMenu(*view, conversations[2]);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat.conversations().size() == 2 && chat.deleting().empty(); }, 60000));
    EXPECT_FALSE(chat.error()) << *chat.error();
    EXPECT_FALSE(pane->errorStrip()->isVisible());
}

}  // namespace
}  // namespace tessaloom
