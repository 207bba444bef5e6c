#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/ThinScrollLight.hpp"
#include "TessaloomApp/Views/Chat/ChatSidebar.hpp"
#include "TessaloomApp/Views/Chat/SidebarList.hpp"
#include "TessaloomApp/Views/Chat/SearchPanel.hpp"
#include "TessaloomApp/Views/Chat/SidebarPopRow.hpp"
#include "TessaloomApp/Views/Chat/SkillCatalogView.hpp"
#include "TessaloomApp/Views/Projects/ProjectControls.hpp"
#include "TessaloomApp/Views/Projects/ProjectProposalsSheet.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/ChatModelServer.hpp"
#include "support/TestSupport.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <map>

using namespace tessaloom;

namespace {

ChatConversation conversation(const std::string& id, const std::string& title, std::optional<std::string> project = {},
                              std::optional<double> pinnedAt = {}) {
    ChatConversation c;
    c.id = id;
    c.title = title;
    c.projectID = std::move(project);
    c.pinnedAt = pinnedAt;
    return c;
}

// "h:고정됨" for a header, "p:기획" for a project, "c:a@recent" for a
// conversation line, "n" for the empty-projects note.
std::vector<std::string> shape(const std::vector<SidebarRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        switch (r.kind) {
        case SidebarRow::Kind::header: out.push_back("h:" + r.title.toStdString()); break;
        case SidebarRow::Kind::project: out.push_back("p:" + r.title.toStdString()); break;
        case SidebarRow::Kind::conversation: out.push_back("c:" + r.id + "@" + r.section); break;
        case SidebarRow::Kind::note: out.push_back("n"); break;
        }
    }
    return out;
}

// a: pinned, in project P; b: in project P; c: plain.
SidebarContent sample() {
    SidebarContent content;
    const auto a = conversation("a", "고정된 기획 대화", "P", 100), b = conversation("b", "기획 회의"),
               c = conversation("c", "메모");
    auto b2 = b;
    b2.projectID = "P";
    content.conversations = {c, a, b2};
    content.pinned = {a};
    content.recent = {c, b2};
    content.projects = {{"P", "기획"}};
    return content;
}

}  // namespace

TEST(SidebarRows, sectionsListPinnedProjectAndRecentConversations) {
    struct Case {
        const char* name;
        SidebarViewState state;
        std::vector<std::string> rows;
    };
    SidebarViewState collapsed;
    collapsed.collapsedProjects = {"P"};
    SidebarViewState closed;
    closed.pinnedOpen = closed.recentOpen = false;
    SidebarViewState selecting;
    selecting.selecting = true;
    const Case cases[] = {
        {"open",
         {},
         {"h:고정됨", "c:a@pinned", "h:프로젝트", "p:기획", "c:a@프로젝트", "c:b@프로젝트", "h:최근 항목",
          "c:c@recent", "c:b@recent"}},
        {"project collapsed", collapsed, {"h:고정됨", "c:a@pinned", "h:프로젝트", "p:기획", "h:최근 항목", "c:c@recent", "c:b@recent"}},
        {"sections closed", closed, {"h:고정됨", "h:프로젝트", "p:기획", "c:a@프로젝트", "c:b@프로젝트", "h:최근 항목"}},
        // While selecting, the recent section lists every conversation.
        {"selecting",
         selecting,
         {"h:고정됨", "c:a@pinned", "h:프로젝트", "p:기획", "c:a@프로젝트", "c:b@프로젝트", "h:최근 항목",
          "c:c@recent", "c:a@recent", "c:b@recent"}},
    };
    const SidebarContent content = sample();
    for (const auto& c : cases) EXPECT_EQ(shape(SidebarRows::build(content, c.state)), c.rows) << c.name;
}

// A title's line breaks show as escapes, as every name from outside does
// where it stands alone: the line stays one, and "a\nb" is not taken for
// "a b".
TEST(SidebarRows, titlesStandOnOneLine) {
    SidebarContent content;
    content.conversations = {conversation("x", "첫 줄\n둘째 줄\r\n\t끝")};
    content.recent = content.conversations;
    content.projects = {{"P", "기획\n2분기"}};
    const auto rows = SidebarRows::build(content, {});
    EXPECT_EQ(rows[1].title, QStringLiteral("기획\\n2분기"));
    EXPECT_EQ(rows[3].title, QStringLiteral("첫 줄\\n둘째 줄\\r\\n\\t끝"));
}

TEST(SidebarRows, withoutPinsOrProjectsTheHeadersAndTheNoteRemain) {
    SidebarContent content;
    content.conversations = {conversation("x", "하나")};
    content.recent = content.conversations;
    const std::vector<std::string> rows = {"h:프로젝트", "n", "h:최근 항목", "c:x@recent"};
    EXPECT_EQ(shape(SidebarRows::build(content, {})), rows);
    EXPECT_EQ(SidebarRows::build(content, {})[1].title, QStringLiteral("아직 프로젝트가 없어요"));
}

// Lists not read yet say so instead of reading as none.
TEST(SidebarRows, listsStillBeingReadSayTheyAreLoading) {
    SidebarContent content;
    content.conversationsLoading = content.projectsLoading = true;
    const auto rows = SidebarRows::build(content, {});
    EXPECT_EQ(shape(rows), (std::vector<std::string>{"h:프로젝트", "n", "h:최근 항목", "n"}));
    EXPECT_EQ(rows[1].title, QStringLiteral("프로젝트를 불러오는 중…"));
    EXPECT_EQ(rows[3].title, QStringLiteral("채팅을 불러오는 중…"));
}

TEST(SidebarRows, aConversationIsMarkedAlikeOnEveryLineItStandsOn) {
    SidebarContent content = sample();
    content.currentID = "a";
    content.busyID = "b";
    SidebarViewState state;
    state.selecting = true;
    state.selected = {"a"};
    for (const auto& r : SidebarRows::build(content, state)) {
        if (r.kind != SidebarRow::Kind::conversation) continue;
        EXPECT_EQ(r.checked, r.id == "a") << r.id << "@" << r.section;
        EXPECT_EQ(r.current, r.id == "a") << r.id << "@" << r.section;
        EXPECT_EQ(r.busy, r.id == "b") << r.id << "@" << r.section;
        EXPECT_EQ(r.indent, r.section == SidebarRows::projectsKey ? 22 : 0);
    }
}

// A list taller than the sidebar scrolls under a line drawn over it: the
// lines keep the sidebar's whole width, and scrolling shows the line.
TEST(SidebarList, aLongListScrollsUnderALineThatTakesNoRoom) {
    SidebarContent content;
    for (int i = 0; i < 60; ++i) {
        const auto c = conversation("c" + std::to_string(i), "대화 " + std::to_string(i));
        content.conversations.push_back(c);
        content.recent.push_back(c);
    }
    SidebarListView list;
    list.rowModel()->setRows(SidebarRows::build(content, {}));
    list.resize(241, 400);
    list.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.verticalScrollBar()->maximum() > 0; }, 30000)) << "sixty rows do not fit";
    EXPECT_FALSE(list.verticalScrollBar()->isVisible());
    EXPECT_EQ(list.viewport()->width(), list.width());
    auto* light = list.findChild<ThinScrollLight*>();
    ASSERT_TRUE(light);
    EXPECT_FALSE(light->isLineVisible());
    list.verticalScrollBar()->setValue(200);
    EXPECT_TRUE(light->isLineVisible());
    EXPECT_FALSE(light->lineRect().isEmpty());
}

TEST(MoveRow, listsProjectsWithTheCurrentOneGreyAndPlainChatLast) {
    struct Case {
        const char* name;
        std::vector<MoveRow::Project> projects;
        std::optional<std::string> current;
        std::vector<std::pair<QString, bool>> rows;  // title, enabled
    };
    const Case cases[] = {
        {"in no project",
         {{"P", "기획"}, {"Q", "출장"}},
         std::nullopt,
         {{"기획", true}, {"출장", true}, {"일반 채팅으로 옮기기", false}}},
        {"in a project", {{"P", "기획"}, {"Q", "출장"}}, "Q", {{"기획", true}, {"출장", false}, {"일반 채팅으로 옮기기", true}}},
        {"no projects", {}, std::nullopt, {{"일반 채팅으로 옮기기", false}}},
    };
    for (const auto& c : cases) {
        QWidget host;
        host.show();
        int closed = 0;
        std::vector<std::optional<std::string>> moves;
        auto* row = new MoveRow(c.projects, c.current, [&] { ++closed; },
                                [&](const std::optional<std::string>& p) { moves.push_back(p); }, &host);
        EXPECT_TRUE(row->hasChevron());
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_TRUE(row->list()) << c.name;
        const auto rows = row->list()->rows();
        ASSERT_EQ(rows.size(), qsizetype(c.rows.size())) << c.name;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->text(), c.rows[std::size_t(i)].first) << c.name;
            EXPECT_EQ(rows[i]->isEnabled(), c.rows[std::size_t(i)].second) << c.name;
            EXPECT_EQ(rows[i]->color(), c.rows[std::size_t(i)].second ? Brand::text : Brand::gray) << c.name;
        }
        // The first enabled entry moves, after both menus were told to close.
        const auto target = std::ranges::find_if(rows, [](PopRow* r) { return r->isEnabled(); });
        if (target == rows.end()) continue;  // nothing to move to
        QTest::mouseClick(*target, Qt::LeftButton);
        EXPECT_EQ(closed, 1) << c.name;
        ASSERT_EQ(moves.size(), 1u) << c.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !row->list(); }, 30000)) << c.name;
        EXPECT_FALSE(row->list()) << c.name;
    }
}

// MARK: the sidebar on a real chat controller

namespace {

using nlohmann::json;
using tessaloom::testing::ChatModelServer;

// Three stored conversations, newest first: a, b (in the project 기획) and
// c; a model on loopback whose answers hang until stopped, so that a
// conversation can be kept answering.
class SidebarTest : public ::testing::Test {
protected:
    tessaloom::testing::TempDatabase db;
    std::unique_ptr<ChatModelServer> model;
    std::unique_ptr<ChatState> chat;
    std::unique_ptr<ChatSidebar> sidebar;
    std::string project;

    void SetUp() override {
        ChatStore store(db.get());
        const std::pair<const char*, const char*> rows[] = {{"a", "분기 보고서"}, {"b", "기획 회의"}, {"c", "장보기 메모"}};
        double at = 1'765'000'300;
        for (const auto& [id, title] : rows) {
            ChatConversation c;
            c.id = id;
            c.title = title;
            c.updatedAt = at;
            store.save(c);
            // Only conversations with an answer are project items.
            ConversationMessage answer(c.id, "assistant", "답", "complete");
            answer.createdAt = at;
            store.save(answer);
            at -= 100;
        }
        ProjectStore projectStore(db.get());
        ChatProject p("기획", "");
        project = p.id;
        projectStore.save(p);
        projectStore.move("conversation:b", p.id);

        model = std::make_unique<ChatModelServer>([](const json& request) {
            if (ChatModelServer::isTitleRequest(request)) return tessaloom::testing::say("제목");
            return tessaloom::testing::ModelReply{"생각 중", {}, true};
        });
        chat = std::make_unique<ChatState>(db.get(), [this] { return ChatBackend::ofModel(model->client()); },
                                           [] { return std::shared_ptr<LLMClient>(); });
        sidebar = std::make_unique<ChatSidebar>(*chat, chat->projects());
        sidebar->resize(ChatSidebar::kWidth, 760);
        sidebar->show();
    }

    void TearDown() override {
        if (chat->activeMessage()) {
            chat->cancelRun();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !chat->activeMessage(); }, 30000));
        }
    }

    int row(const std::string& id, const std::string& section) const {
        return sidebar->list()->rowModel()->rowOf(SidebarRow::Kind::conversation, id, section);
    }
    const ChatConversation& stored(const std::string& id) const {
        return *std::ranges::find(chat->conversations(), id, &ChatConversation::id);
    }
    PopRow* popRow(const QString& title) const {
        for (auto* r : sidebar->popMenu()->findChildren<PopRow*>())
            if (r->text() == title) return r;
        return nullptr;
    }
    // Starts an answer in `id` that keeps running.
    void answerIn(const std::string& id) {
        chat->select(stored(id));
        chat->setDraft("질문");
        ASSERT_TRUE(chat->send());
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->hanging.load(); }, 30000));
    }
};

}  // namespace

TEST_F(SidebarTest, thePopUpMenuPinsRenamesMovesAndAsksToDelete) {
    QSignalSpy renames(sidebar.get(), &ChatSidebar::renameRequested);
    QSignalSpy deletes(sidebar.get(), &ChatSidebar::deleteRequested);
    EXPECT_EQ(row("c", SidebarRows::pinnedKey), -1);

    sidebar->openPopMenu(row("c", SidebarRows::recentKey));
    ASSERT_TRUE(sidebar->popMenu());
    QStringList titles;
    for (auto* r : sidebar->popMenu()->findChildren<PopRow*>()) titles << r->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("고정"), QStringLiteral("이름 바꾸기"), QStringLiteral("프로젝트로 옮기기"),
                                   QStringLiteral("삭제")}));
    tessaloom::testing::keep(tessaloom::testing::render(*sidebar->popMenu(), sidebar->popMenu()->size()),
                             QStringLiteral("chat-sidebar-menu"));
    QTest::mouseClick(popRow(QStringLiteral("고정")), Qt::LeftButton);
    EXPECT_TRUE(stored("c").pinnedAt);
    EXPECT_NE(row("c", SidebarRows::pinnedKey), -1);
    EXPECT_EQ(row("c", SidebarRows::recentKey), -1);

    sidebar->openPopMenu(row("c", SidebarRows::pinnedKey));
    ASSERT_TRUE(popRow(QStringLiteral("고정 해제")));
    QTest::mouseClick(popRow(QStringLiteral("이름 바꾸기")), Qt::LeftButton);
    ASSERT_EQ(renames.count(), 1);
    EXPECT_EQ(renames[0][0].value<ChatConversation>().id, "c");

    // Into the project through the move row's own list.
    sidebar->openPopMenu(row("c", SidebarRows::pinnedKey));
    auto* move = sidebar->popMenu()->findChild<MoveRow*>();
    ASSERT_TRUE(move);
    QTest::mouseClick(move, Qt::LeftButton);
    ASSERT_TRUE(move->list());
    PopRow* target = nullptr;
    for (auto* r : move->list()->rows())
        if (r->text() == QStringLiteral("기획")) target = r;
    ASSERT_TRUE(target);
    ASSERT_TRUE(target->isEnabled());
    QSignalSpy moved(&chat->projects(), &ProjectState::itemsChanged);
    QTest::mouseClick(target, Qt::LeftButton);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(chat->projects().projectOf("conversation:c"), project) << chat->projects().error().value_or("");
    // The chat's lists follow the move: the conversation stands under its project.
    EXPECT_EQ(stored("c").projectID, project);
    EXPECT_NE(row("c", SidebarRows::projectsKey), -1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sidebar->popMenu(); }, 30000));
    EXPECT_FALSE(sidebar->popMenu());

    sidebar->openPopMenu(row("c", SidebarRows::pinnedKey));
    QTest::mouseClick(popRow(QStringLiteral("삭제")), Qt::LeftButton);
    ASSERT_EQ(deletes.count(), 1);
    EXPECT_EQ(deletes[0][0].value<ChatConversation>().id, "c");
    tessaloom::testing::keep(tessaloom::testing::render(*sidebar, sidebar->size()), QStringLiteral("chat-sidebar"));
}

TEST_F(SidebarTest, theRowMenuButtonIsANamedControlThatOpensThePopUpMenu) {
    SidebarListView& list = *sidebar->list();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sidebar.get()));
    const int c = row("c", SidebarRows::recentKey);
    const QRect line = list.visualRect(list.rowModel()->index(c));
    // The pointer comes from elsewhere on the line: a move to where it
    // already stands (as an earlier run of this test left it) is no move.
    QTest::mouseMove(list.viewport(), line.topLeft() + QPoint(1, 1));
    QTest::mouseMove(list.viewport(), line.center());
    QAbstractButton* button = list.menuButton();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->isVisible(); }, 30000));
    EXPECT_EQ(button->accessibleName(), "대화 메뉴");
    EXPECT_EQ(button->accessibleDescription(), "장보기 메모");
    EXPECT_TRUE(line.contains(button->geometry().center())) << "over the hovered line's trailing end";
    EXPECT_GT(button->geometry().left(), line.center().x());

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(sidebar->popMenu());
    EXPECT_TRUE(popRow("이름 바꾸기"));
    sidebar->popMenu()->close();
}

TEST_F(SidebarTest, anAnsweringConversationCanBePinnedAndRenamedButNotMovedOrDeleted) {
    answerIn("a");
    const int busy = row("a", SidebarRows::recentKey);
    ASSERT_NE(busy, -1);
    EXPECT_TRUE(sidebar->list()->rowModel()->row(busy).busy);
    sidebar->list()->activate(busy, sidebar->list()->width() - 4);  // where the menu button would be
    EXPECT_FALSE(sidebar->popMenu());

    sidebar->openContextMenu(busy, sidebar->mapToGlobal(QPoint(40, 200)));
    ASSERT_TRUE(sidebar->contextMenu());
    std::map<QString, bool> enabled;
    for (QAction* action : sidebar->contextMenu()->actions())
        if (!action->isSeparator()) enabled[action->text()] = action->isEnabled();
    EXPECT_EQ(enabled, (std::map<QString, bool>{{QStringLiteral("고정"), true},
                                                {QStringLiteral("이름 바꾸기"), true},
                                                {QStringLiteral("프로젝트로 옮기기"), false},
                                                {QStringLiteral("삭제"), false}}));
    sidebar->contextMenu()->close();
    tessaloom::testing::keep(tessaloom::testing::render(*sidebar, sidebar->size()), QStringLiteral("chat-sidebar-busy"));

    // A stopped answer gives the row its menu back.
    chat->cancelRun();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat->activeMessage(); }, 30000));
    EXPECT_FALSE(sidebar->list()->rowModel()->row(row("a", SidebarRows::recentKey)).busy);
    sidebar->openPopMenu(row("a", SidebarRows::recentKey));
    EXPECT_TRUE(sidebar->popMenu());
}

TEST_F(SidebarTest, aBatchWithTheAnsweringConversationIsRefusedAndKeepsTheSelection) {
    QTest::mouseClick(sidebar->selectionToggle(), Qt::LeftButton);
    ASSERT_TRUE(sidebar->viewState().selecting);
    EXPECT_EQ(sidebar->selectionToggle()->accessibleName(), QStringLiteral("선택 취소"));
    // While selecting, the recent section lists every conversation.
    EXPECT_NE(row("b", SidebarRows::recentKey), -1);
    sidebar->list()->activate(row("a", SidebarRows::recentKey), 40);
    sidebar->list()->activate(row("b", SidebarRows::projectsKey), 40);
    EXPECT_TRUE(sidebar->list()->rowModel()->row(row("b", SidebarRows::recentKey)).checked);
    answerIn("a");

    QTest::mouseClick(sidebar->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(sidebar->deleteAlert());
    EXPECT_EQ(sidebar->deleteAlert()->title(), QStringLiteral("채팅 2개를 삭제할까요?"));
    sidebar->deleteAlert()->button(QStringLiteral("삭제"))->click();
    EXPECT_EQ(sidebar->errorLabel()->text(), QStringLiteral("응답 중인 채팅은 완료 후 이동하거나 삭제할 수 있어요."));
    EXPECT_TRUE(sidebar->viewState().selecting);
    EXPECT_EQ(sidebar->viewState().selected, (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(chat->conversations().size(), 3u);
    tessaloom::testing::keep(tessaloom::testing::render(*sidebar, sidebar->size()), QStringLiteral("chat-sidebar-selecting"));

    // "전체 선택" leaves the answering one out; a batch move then succeeds.
    QTest::mouseClick(sidebar->selectAllButton(), Qt::LeftButton);
    EXPECT_EQ(sidebar->viewState().selected, (std::set<std::string>{"b", "c"}));
    sidebar->moveButton()->menu()->aboutToShow();
    QAction* plain = nullptr;
    for (QAction* action : sidebar->moveButton()->menu()->actions())
        if (action->text() == QStringLiteral("일반 채팅으로 이동")) plain = action;
    ASSERT_TRUE(plain);
    plain->trigger();
    EXPECT_FALSE(stored("b").projectID);
    EXPECT_FALSE(sidebar->viewState().selecting);
    EXPECT_FALSE(sidebar->selectionBar()->isVisibleTo(sidebar.get()));
}

TEST_F(SidebarTest, aBatchDeleteEndsSelectionAndDeletedConversationsLeaveTheSelection) {
    QTest::mouseClick(sidebar->selectionToggle(), Qt::LeftButton);
    sidebar->list()->activate(row("a", SidebarRows::recentKey), 40);
    sidebar->list()->activate(row("c", SidebarRows::recentKey), 40);
    EXPECT_EQ(sidebar->countLabel()->text(), QStringLiteral("2개 선택"));
    QTest::mouseClick(sidebar->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(sidebar->deleteAlert());
    EXPECT_EQ(sidebar->deleteAlert()->title(), QStringLiteral("채팅 2개를 삭제할까요?"));
    chat->deleteConversations({"a"});  // from another screen, while the question is open
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->conversations().size() == 2; }, 30000));
    EXPECT_EQ(sidebar->viewState().selected, std::set<std::string>{"c"});
    EXPECT_EQ(sidebar->countLabel()->text(), QStringLiteral("1개 선택"));
    EXPECT_EQ(sidebar->deleteAlert()->title(), QStringLiteral("채팅 1개를 삭제할까요?"));
    EXPECT_EQ(sidebar->deleteAlert()->accessibleName(), QStringLiteral("채팅 1개를 삭제할까요?"));
    EXPECT_EQ(sidebar->deleteAlert()->message(),
              QStringLiteral("선택한 채팅의 메시지와 결과물이 삭제됩니다. 되돌릴 수 없습니다."));
    sidebar->deleteAlert()->button(QStringLiteral("삭제"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat->conversations().size() == 1; }, 30000));
    EXPECT_FALSE(sidebar->viewState().selecting);
    EXPECT_TRUE(sidebar->viewState().selected.empty());
    EXPECT_EQ(ChatStore(db.get()).conversations().size(), 1u);

    // Leaving selection mode with the toggle discards the selection.
    QTest::mouseClick(sidebar->selectionToggle(), Qt::LeftButton);
    sidebar->list()->activate(row("b", SidebarRows::recentKey), 40);
    QTest::mouseClick(sidebar->selectionToggle(), Qt::LeftButton);
    QTest::mouseClick(sidebar->selectionToggle(), Qt::LeftButton);
    EXPECT_TRUE(sidebar->viewState().selected.empty());
}

// Deleting merges the search indexes in the same write, a second and more
// on a year's store: the sidebar neither waits for it nor lets go of the
// selection until it is done. Another program holds the database's write
// lock meanwhile.
TEST_F(SidebarTest, aBatchDeleteWaitsForTheStoreWithoutHoldingTheScreen) {
    QTest::mouseClick(sidebar->selectionToggle(), Qt::LeftButton);
    sidebar->list()->activate(row("a", SidebarRows::recentKey), 40);
    sidebar->list()->activate(row("c", SidebarRows::recentKey), 40);
    Connection writer(db.filePath(), Connection::Mode::readWrite);
    writer.exec("BEGIN IMMEDIATE");

    QTest::mouseClick(sidebar->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(sidebar->deleteAlert());
    sidebar->deleteAlert()->button(QStringLiteral("삭제"))->click();
    // Back while the store cannot be written: nothing deleted yet, the two
    // lines show that they are going and the bar waits for them.
    EXPECT_EQ(chat->conversations().size(), 3u);
    EXPECT_TRUE(sidebar->list()->rowModel()->row(row("a", SidebarRows::recentKey)).busy);
    EXPECT_TRUE(sidebar->list()->rowModel()->row(row("c", SidebarRows::recentKey)).busy);
    EXPECT_FALSE(sidebar->list()->rowModel()->row(row("b", SidebarRows::recentKey)).busy);
    EXPECT_TRUE(sidebar->viewState().selecting);
    EXPECT_FALSE(sidebar->deleteButton()->isEnabled());
    EXPECT_FALSE(sidebar->doneButton()->isEnabled());
    EXPECT_FALSE(sidebar->errorLabel()->isVisibleTo(sidebar.get()));

    writer.exec("COMMIT");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sidebar->viewState().selecting; }, 30000));
    ASSERT_EQ(chat->conversations().size(), 1u);
    EXPECT_EQ(chat->conversations()[0].id, "b");
    EXPECT_EQ(ChatStore(db.get()).conversations().size(), 1u);
    EXPECT_FALSE(sidebar->errorLabel()->isVisibleTo(sidebar.get()));
}

TEST_F(SidebarTest, aStoreThatFailsADeletionSaysSoOnTheSelectionBar) {
    db.get().write([](Connection& c) {
        c.exec("CREATE TRIGGER keep BEFORE DELETE ON app_conversations BEGIN SELECT RAISE(ABORT, '보존 기간'); END");
    });
    QTest::mouseClick(sidebar->selectionToggle(), Qt::LeftButton);
    sidebar->list()->activate(row("c", SidebarRows::recentKey), 40);
    QTest::mouseClick(sidebar->deleteButton(), Qt::LeftButton);
    ASSERT_TRUE(sidebar->deleteAlert());
    sidebar->deleteAlert()->button(QStringLiteral("삭제"))->click();

    ASSERT_TRUE(QTest::qWaitFor([&] { return sidebar->errorLabel()->isVisibleTo(sidebar.get()); }, 30000));
    // The store's own words stay in the log: the bar says what the user can do.
    EXPECT_EQ(sidebar->errorLabel()->text().toStdString(),
              "대화를 삭제하지 못했습니다. 저장소에서 문제가 생겨 마치지 못했습니다. 다시 해도 안 되면 앱을 다시 시작하세요.");
    EXPECT_TRUE(sidebar->viewState().selecting);
    EXPECT_EQ(sidebar->viewState().selected, std::set<std::string>{"c"});
    EXPECT_TRUE(sidebar->deleteButton()->isEnabled());
    EXPECT_FALSE(sidebar->list()->rowModel()->row(row("c", SidebarRows::recentKey)).busy);
    EXPECT_EQ(chat->conversations().size(), 3u);
    EXPECT_FALSE(chat->error()) << "said where the user acted";
}

TEST_F(SidebarTest, navigationRowsMarkThePaneAndProjectRowsOpenAProjectChat) {
    QSignalSpy panes(sidebar.get(), &ChatSidebar::paneChanged);
    const auto marked = [&] {
        QStringList out;
        for (auto* row : sidebar->navRows())
            if (row->isMarked()) out << row->text();
        return out;
    };
    EXPECT_EQ(marked(), QStringList{QStringLiteral("새 대화")});
    EXPECT_EQ(sidebar->navRows()[4]->trailing(), QStringLiteral("0"));
    sidebar->setSearching(true);
    EXPECT_EQ(marked(), QStringList{QStringLiteral("검색")});
    sidebar->setSearching(false);

    QTest::mouseClick(sidebar->navRows()[2], Qt::LeftButton);
    ASSERT_EQ(panes.count(), 1);
    EXPECT_EQ(panes[0][0].value<ChatPane>(), ChatPane::projects());
    EXPECT_EQ(marked(), QStringList{QStringLiteral("프로젝트")});

    const int projectRow = sidebar->list()->rowModel()->rowOf(SidebarRow::Kind::project, project);
    sidebar->list()->activate(projectRow, 60);
    EXPECT_EQ(panes.last()[0].value<ChatPane>(), ChatPane::project(project));
    EXPECT_EQ(chat->current().projectID, project);
    EXPECT_EQ(marked(), QStringList{QStringLiteral("프로젝트")});

    // The chevron hides the project's conversations.
    EXPECT_NE(row("b", SidebarRows::projectsKey), -1);
    sidebar->list()->activate(projectRow, 5);
    EXPECT_EQ(row("b", SidebarRows::projectsKey), -1);
    EXPECT_EQ(sidebar->list()->rowModel()->data(sidebar->list()->rowModel()->index(projectRow), Qt::AccessibleTextRole),
              QStringLiteral("기획 펼치기"));

    // Opening a conversation shows it in the chat pane, marked as current.
    sidebar->list()->activate(row("c", SidebarRows::recentKey), 40);
    EXPECT_EQ(chat->current().id, "c");
    EXPECT_EQ(panes.last()[0].value<ChatPane>(), ChatPane::chat());
    EXPECT_TRUE(sidebar->list()->rowModel()->row(row("c", SidebarRows::recentKey)).current);
}

// A proposed new project named like one already there, spaced otherwise,
// joins that project when the user accepts it: the sidebar and the store
// keep one project of that name, holding the items of both.
TEST_F(SidebarTest, acceptingAProposalNamedLikeAProjectAddsToThatProject) {
    ProjectStore store(db.get());
    const auto review = store.review(40);
    store.record({{"", " 기 획", "분기 계획", "같은 기획", {"conversation:a", "conversation:c"}}}, review);
    chat->projects().reload();
    ASSERT_EQ(chat->projects().proposals().size(), 1u);
    ProjectProposalsSheet sheet(chat->projects(), chat.get());
    auto* card = sheet.card(chat->projects().proposals()[0].id);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->acceptButton()->text().toStdString(), "‘기획’에 더하기");
    QTest::mouseClick(card->acceptButton(), Qt::LeftButton);
    EXPECT_FALSE(chat->projects().error()) << *chat->projects().error();

    const auto stored = store.projects();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, project);
    EXPECT_EQ(stored[0].title, "기획");
    QStringList shown;
    for (const auto& r : sidebar->list()->rowModel()->rows())
        if (r.kind == SidebarRow::Kind::project) shown << r.title;
    EXPECT_EQ(shown, QStringList{QStringLiteral("기획")});
    for (const char* id : {"a", "b", "c"}) {
        EXPECT_EQ(chat->projects().projectOf(std::string("conversation:") + id), project) << id;
        EXPECT_NE(row(id, SidebarRows::projectsKey), -1) << id;
    }
}

TEST_F(SidebarTest, everyControlOfTheSidebarSearchAndSkillsHasAnAccessibleName) {
    QTest::mouseClick(sidebar->selectionToggle(), Qt::LeftButton);  // the selection bar too
    ChatSearchPanel search(*chat);
    search.show();
    SkillCatalogView skills(*chat, [](const std::string&) {});
    skills.resize(900, 700);
    skills.show();
    skills.select(chat->skills().front().id);
    int seen = 0;
    for (QWidget* root : std::initializer_list<QWidget*>{sidebar.get(), &search, &skills}) {
        for (auto* control : root->findChildren<QWidget*>()) {
            if (!control->isVisibleTo(root)) continue;
            if (!qobject_cast<QAbstractButton*>(control) && !qobject_cast<QLineEdit*>(control) &&
                !qobject_cast<QAbstractItemView*>(control))
                continue;
            ++seen;
            EXPECT_FALSE(control->accessibleName().isEmpty())
                << root->metaObject()->className() << " " << control->metaObject()->className() << " "
                << control->objectName().toStdString();
        }
    }
    EXPECT_GT(seen, 30);  // the walk reached the pages' controls
}
