// A project's page on the chat screen over a real app state and database:
// what it lists of the project's chats and tasks, its menus and dialogs,
// the hold a running answer puts on them, and the sources tab's filters.
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/Chat/ChatScreenState.hpp"
#include "TessaloomApp/Views/Chat/ChatSidebar.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Chat/ChatView.hpp"
#include "TessaloomApp/Views/Kit/HoverScrollingText.hpp"
#include "TessaloomApp/Views/Library/ProjectSourcesView.hpp"
#include "TessaloomApp/Views/Projects/ProjectEditor.hpp"
#include "TessaloomApp/Views/Projects/ProjectOverview.hpp"
#include "TessaloomApp/Views/Recording/RecordingDetailSheet.hpp"
#include "TessaloomApp/Views/Kit/TasksKit.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/ChatModelServer.hpp"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include "TessaloomApp/State/LibraryState.hpp"
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {

TEST(ProjectOverviewRules, taskNumbersKindTitlesAndPreviews) {
    struct NumberCase { const char* id; std::optional<std::int64_t> number; };
    const NumberCase numbers[] = {
        {"task:42", 42},
        {"task:-7", -7},
        {"task:", std::nullopt},
        {"task:abc", std::nullopt},
        {"task:12a", std::nullopt},
        {"task: 12", std::nullopt},
        {"task:99999999999999999999", std::nullopt},  // past 64 bits
    };
    for (const auto& c : numbers) EXPECT_EQ(ProjectOverview::taskNumber(c.id), c.number) << c.id;

    struct KindCase { const char* kind; const char* title; };
    const KindCase kinds[] = {{"", "전체"},           {"upload", "업로드"},       {"generated", "생성한 파일"},
                              {"note", "저장한 답변"}, {"folder", "폴더 연결"},    {"recording", "전체"}};
    for (const auto& c : kinds)
        EXPECT_EQ(ProjectOverview::sourceKindTitle(QString::fromUtf8(c.kind)), QString::fromUtf8(c.title)) << c.kind;

    const std::map<std::string, std::string> previews{{"a", "첫 줄\n둘째 줄\n"}, {"b", ""}};
    EXPECT_EQ(ProjectOverview::previewLine(previews, "a"), QStringLiteral("첫 줄 둘째 줄 "));
    EXPECT_TRUE(ProjectOverview::previewLine(previews, "b").isEmpty());
    EXPECT_TRUE(ProjectOverview::previewLine(previews, "missing").isEmpty());
}

class ProjectOverviewTest : public ::testing::Test {
protected:
    // Titles come at once; an answer keeps running until it is stopped.
    testing::ChatModelServer model{[](const nlohmann::json& request) {
        if (testing::ChatModelServer::isTitleRequest(request)) return testing::say("제목");
        return testing::ModelReply{"생각 중", {}, true};
    }};
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::unique_ptr<AppState> state;
    ChatProject project{"분기 보고", "3분기 실적 정리"};
    ChatProject other{"여행", ""};
    std::vector<std::string> tasks;  // item ids: two in the project, one outside

    void SetUp() override {
        auto options = testing::chatStateOptions(dir, defaults, model.server.url());
        std::filesystem::create_directories(std::filesystem::path(*options.databasePath).parent_path());
        {
            TLDatabase db(*options.databasePath);
            db.write([&](Connection& c) {
                for (const char* title : {"보고서 초안", "보고서 표", "여행 예약"}) {
                    c.run("INSERT INTO nodes (label, key, title, created_at, updated_at) VALUES ('Task', ?, ?, 1, 1)",
                          std::string("k-") + title, title);
                    tasks.push_back("task:" + std::to_string(c.lastInsertRowid()));
                }
            });
            ProjectStore projects(db);
            project.paths = {"/srv/분기 원본"};
            projects.save(project);
            projects.save(other);
            ChatStore store(db);
            // Newest first: d (project, no preview), b (other project), a
            // (project, a two-line answer), c (no project).
            struct Row { const char* id; const char* title; std::optional<std::string> projectID; double at; const char* answer; };
            const Row rows[] = {{"d", "표 손보기", project.id, 1772000000, ""},
                                {"b", "숙소", other.id, 1771000000, "호텔"},
                                {"a", "매출 요약", project.id, 1770000000, "매출은\n12% 늘었어요."},
                                {"c", "잡담", std::nullopt, 1769000000, "안녕"}};
            for (const auto& r : rows) {
                ChatConversation conversation;
                conversation.id = r.id;
                conversation.title = r.title;
                conversation.projectID = r.projectID;
                conversation.updatedAt = r.at;
                store.save(conversation);
                if (*r.answer) store.save(ConversationMessage(r.id, "assistant", r.answer, "complete"));
            }
            projects.move(tasks[0], project.id);
            projects.move(tasks[1], project.id);
        }
        state = std::make_unique<AppState>(std::move(options));
        ASSERT_TRUE(state->chat());
        // The program's controller reads its lists after it is built.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return chat().listsRead() && chat().projects().listsRead() && chat().library().listsRead(); }, 15000));
    }
    void TearDown() override {
        if (state && chat().activeMessage()) {
            chat().cancelRun();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !chat().activeMessage(); }, 30000));
        }
    }
    ChatState& chat() { return *state->chat(); }
    const ChatConversation& stored(const std::string& id) {
        return *std::ranges::find(chat().conversations(), id, &ChatConversation::id);
    }
    // The chat screen on the project's page, as the sidebar opens it.
    std::unique_ptr<ChatView> openPage(const ChatProject& shown) {
        auto view = std::make_unique<ChatView>(*state, chat());
        view->resize(1100, 900);
        view->show();
        chat().newConversation(shown.id, {});
        view->screen().setPane(ChatPane::project(shown.id));
        return view;
    }
    static QAbstractButton* button(QWidget* in, const QString& name) {
        for (auto* b : in->findChildren<QAbstractButton*>())
            if (b->accessibleName() == name && b->isVisible()) return b;
        return nullptr;
    }
    static QAction* entry(QMenu* menu, const QString& text) {
        for (auto* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
};

TEST_F(ProjectOverviewTest, listsTheProjectsChatsAndTasksAndOpensThem) {
    auto view = openPage(project);
    auto* page = view->projectPage();
    ASSERT_TRUE(page);
    ASSERT_TRUE(page->isVisible());
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("분기 보고"));
    EXPECT_FALSE(page->emptyState()->isVisible());
    // Only the project's chats, newest first.
    EXPECT_TRUE(page->conversationRow("d") && page->conversationRow("a"));
    EXPECT_FALSE(page->conversationRow("b") || page->conversationRow("c"));
    EXPECT_LT(page->conversationRow("d")->y(), page->conversationRow("a")->y());
    const auto previews = page->conversationRow("a")->findChildren<ElidedLabel*>();
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0]->fullText(), QStringLiteral("매출은 12% 늘었어요."));
    EXPECT_TRUE(testing::drawnIn(testing::strongest(*previews[0], previews[0]->rect()), Brand::gray, Qt::white))
        << "the preview is the quiet second line";
    EXPECT_TRUE(page->conversationRow("d")->findChildren<ElidedLabel*>().isEmpty()) << "no answer, no preview line";

    // The row's menu shows only while the pointer is over its row.
    auto* menuA = button(page->conversationRow("a"), QStringLiteral("매출 요약 채팅 메뉴"));
    ASSERT_TRUE(menuA);
    EXPECT_TRUE(menuA->icon().isNull());
    testing::hover(*page->conversationRow("a"), true);
    EXPECT_EQ(page->hoveredConversation(), std::optional<std::string>("a"));
    EXPECT_FALSE(menuA->icon().isNull());
    testing::hover(*page->conversationRow("a"), false);
    EXPECT_FALSE(page->hoveredConversation());
    EXPECT_TRUE(menuA->icon().isNull());

    // Linked tasks: two, listed only once the disclosure is opened.
    EXPECT_TRUE(page->tasksDisclosure()->isVisible());
    EXPECT_EQ(page->tasksDisclosure()->accessibleName(), QStringLiteral("연결된 업무 2"));
    EXPECT_TRUE(testing::drawnIn(testing::strongest(*page->tasksDisclosure(), page->tasksDisclosure()->rect()),
                                 Brand::gray, Qt::white));
    EXPECT_FALSE(page->taskList()->isVisible());
    EXPECT_FALSE(page->taskRow(tasks[2])) << "a task outside the project";
    page->tasksDisclosure()->click();
    ASSERT_TRUE(testing::settle([&] { return page->taskList()->maximumHeight() == QWIDGETSIZE_MAX; }, 30000));
    tessaloom::testing::keep(view->grab().toImage(), QStringLiteral("project-overview"));
    auto* resume = button(page->taskRow(tasks[0]), QStringLiteral("다시 열기"));
    ASSERT_TRUE(resume);
    resume->click();
    ASSERT_TRUE(state->tasks().resumeRequest);
    EXPECT_EQ(state->tasks().resumeRequest->plan.title, "보고서 초안");

    // Opening a chat selects it and shows the conversation.
    auto* open = button(page->conversationRow("a"), QStringLiteral("매출 요약"));
    ASSERT_TRUE(open);
    open->click();
    EXPECT_EQ(chat().current().id, "a");
    EXPECT_EQ(view->screen().pane(), ChatPane::chat());
    EXPECT_TRUE(view->conversationPane()->isVisible());
}

TEST_F(ProjectOverviewTest, movingChatsInAndOutFollowsTheModels) {
    auto view = openPage(other);
    auto* page = view->projectPage();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->conversationRow("b"));
    EXPECT_FALSE(page->tasksDisclosure()->isVisible()) << "no linked tasks, no disclosure";

    // Out of the project through the row's move menu: the empty state shows.
    QMenu* move = page->moveMenu("conversation:b");
    ASSERT_TRUE(move);
    emit move->aboutToShow();
    QAction* out = entry(move, QStringLiteral("일반 채팅으로 옮기기"));
    ASSERT_TRUE(out && out->isEnabled());
    out->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->conversationRow("b") && page->emptyState()->isVisible(); }, 30000));
    EXPECT_FALSE(page->conversationRow("b"));
    EXPECT_TRUE(page->emptyState()->isVisible());
    tessaloom::testing::keep(view->grab().toImage(), QStringLiteral("project-overview-empty"));

    // In again from elsewhere: the row is back and the empty state gone.
    chat().projects().move("conversation:c", other.id);
    EXPECT_TRUE(page->conversationRow("c"));
    EXPECT_FALSE(page->emptyState()->isVisible());

    // Failures of either model show as their red lines until cleared.
    chat().projects().move("nothing:1", other.id);
    EXPECT_TRUE(page->projectsError()->isVisible());
    EXPECT_EQ(page->projectsError()->text(), QStringLiteral("옮길 항목을 찾을 수 없습니다."));
    chat().setError(std::string("연결 실패"));
    EXPECT_TRUE(page->chatError()->isVisible());
    chat().setError(std::nullopt);
    chat().projects().move("conversation:c", std::nullopt);
    EXPECT_FALSE(page->projectsError()->isVisible());
    EXPECT_FALSE(page->chatError()->isVisible());

    // Left and opened again, the page starts afresh.
    page->setTab(QStringLiteral("소스"));
    view->screen().setPane(ChatPane::projects());
    view->screen().setPane(ChatPane::project(other.id));
    ASSERT_TRUE(view->projectPage());
    EXPECT_EQ(view->projectPage()->tab(), QStringLiteral("채팅"));
}

TEST_F(ProjectOverviewTest, aRunningAnswerHoldsItsChatAndTheProjectMenu) {
    auto view = openPage(project);
    auto* page = view->projectPage();
    ASSERT_TRUE(page);
    chat().select(stored("a"));
    chat().setDraft("질문");
    ASSERT_TRUE(chat().send());
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.hanging.load() && chat().activeMessage(); }, 30000));
    view->screen().setPane(ChatPane::project(project.id));
    page = view->projectPage();

    EXPECT_FALSE(page->moveMenu("conversation:a")->menuAction()->isEnabled());
    EXPECT_TRUE(page->moveMenu("conversation:d")->menuAction()->isEnabled());
    EXPECT_TRUE(page->moveMenu(tasks[0])->menuAction()->isEnabled()) << "task menus are never held";
    EXPECT_FALSE(page->settingsAction()->isEnabled());
    EXPECT_FALSE(page->deleteAction()->isEnabled());
    EXPECT_TRUE(page->renameAction()->isEnabled());

    chat().cancelRun();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat().activeMessage(); }, 30000));
    EXPECT_TRUE(page->moveMenu("conversation:a")->menuAction()->isEnabled());
    EXPECT_TRUE(page->settingsAction()->isEnabled());
    EXPECT_TRUE(page->deleteAction()->isEnabled());
}

TEST_F(ProjectOverviewTest, renameSettingsAndDeleteGoThroughTheProjectsModel) {
    auto view = openPage(project);
    auto* page = view->projectPage();
    ASSERT_TRUE(page);

    // Rename: blank names are refused; an abandoned edit is not kept.
    page->renameAction()->trigger();
    ASSERT_TRUE(page->renameDialog());
    auto* field = page->renameDialog()->findChild<QLineEdit*>();
    auto* alert = qobject_cast<BrandAlert*>(page->renameDialog());
    ASSERT_TRUE(field && alert);
    EXPECT_EQ(field->text(), QStringLiteral("분기 보고"));
    BrandButton* save = alert->button(QStringLiteral("저장"));
    BrandButton* cancel = alert->button(QStringLiteral("취소"));
    ASSERT_TRUE(save && cancel);
    field->setText(QStringLiteral(" \n "));
    EXPECT_FALSE(save->isEnabled());
    cancel->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->renameDialog(); }, 30000));
    ASSERT_FALSE(page->renameDialog());
    page->renameAction()->trigger();
    field = page->renameDialog()->findChild<QLineEdit*>();
    EXPECT_EQ(field->text(), QStringLiteral("분기 보고"));
    field->setText(QStringLiteral("  4분기 보고  "));
    qobject_cast<BrandAlert*>(page->renameDialog())->button(QStringLiteral("저장"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->renameDialog(); }, 30000));
    EXPECT_FALSE(page->renameDialog());
    EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("4분기 보고")) << "the header follows the stored title";

    // Settings: the editor edits this project as it is stored now.
    page->settingsAction()->trigger();
    ASSERT_TRUE(page->settingsSheet());
    EXPECT_EQ(page->settingsSheet()->titleField()->text(), QStringLiteral("4분기 보고"));
    page->settingsSheet()->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->settingsSheet(); }, 30000));
    EXPECT_FALSE(page->settingsSheet());

    // Delete: the page goes and the chat screen returns to the projects.
    page->deleteAction()->trigger();
    auto* box = qobject_cast<BrandAlert*>(page->deleteDialog());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->message(), QStringLiteral("업무·대화·파일은 남으며, 프로젝트로 묶인 상태만 해제됩니다."));
    box->button(QStringLiteral("삭제"))->click();
    ASSERT_TRUE(testing::settle([&] { return view->screen().pane() == ChatPane::projects(); }, 30000));
    EXPECT_TRUE(chat().projects().projects().size() == 1u);
    EXPECT_FALSE(stored("a").projectID) << "its chats become general chats";
}

// What the chat screen deletes it asks about first, in the program's own
// alert over the window that asked: its words, the way out and then the
// deletion, the way out the default so that Return deletes nothing; the
// alert goes when it closes.
TEST_F(ProjectOverviewTest, deletionsAskInTheProgramsOwnAlertWhereReturnKeepsEverything) {
    auto view = openPage(project);
    ProjectOverview* page = view->projectPage();
    ASSERT_TRUE(page);
    ChatSidebar* sidebar = view->sidebar();
    Recording recording;
    recording.id = 1;
    recording.title = "주간 회의";
    recording.status = Recording::Status::ready;
    RecordingDetailSheet sheet(state->recording(), state->files(), recording, {}, view.get());
    sheet.show();
    const auto conversations = [&] { return chat().conversations().size(); };
    const std::size_t before = conversations();

    struct Case {
        const char* name;
        QWidget* over;
        std::function<void()> ask;
        QString title;
        QString message;
        std::function<bool()> deleted;
    };
    const Case cases[] = {
        {"chat batch", sidebar,
         [&] {
             if (!sidebar->viewState().selecting) QTest::mouseClick(sidebar->selectionToggle(), Qt::LeftButton);
             const int row = sidebar->list()->rowModel()->rowOf(SidebarRow::Kind::conversation, "b", SidebarRows::recentKey);
             if (!sidebar->viewState().selected.contains("b")) sidebar->list()->activate(row, 40);
             QTest::mouseClick(sidebar->deleteButton(), Qt::LeftButton);
         },
         QStringLiteral("채팅 1개를 삭제할까요?"), QStringLiteral("선택한 채팅의 메시지와 결과물이 삭제됩니다. 되돌릴 수 없습니다."),
         [&] { return conversations() == before - 1; }},
        {"chat", view.get(), [&] { emit sidebar->deleteRequested(stored("c")); }, QStringLiteral("대화를 삭제할까요?"),
         QStringLiteral("‘잡담’의 메시지와 결과물이 삭제되며 복구할 수 없습니다. 원본 자료와 등록된 예약 작업은 유지됩니다."),
         [&] { return conversations() == before - 2; }},
        {"recording", &sheet, [&] {
             if (auto* b = button(&sheet, QStringLiteral("녹음 삭제"))) b->click();
         },
         QStringLiteral("녹음을 삭제할까요?"), QStringLiteral("앱 안의 기록과 녹음 파일을 지워요."),
         [&] { return !sheet.isVisible(); }},
        {"project", page, [&] { page->deleteAction()->trigger(); }, QStringLiteral("프로젝트를 삭제할까요?"),
         QStringLiteral("업무·대화·파일은 남으며, 프로젝트로 묶인 상태만 해제됩니다."),
         [&] { return chat().projects().projects().size() == 1u; }},
    };
    const auto asked = [](QWidget* over) -> BrandAlert* {
        for (auto* alert : over->findChildren<BrandAlert*>(Qt::FindDirectChildrenOnly))
            if (alert->isVisible()) return alert;
        return nullptr;
    };
    for (const auto& c : cases) {
        c.ask();
        QPointer<BrandAlert> alert = asked(c.over);
        ASSERT_TRUE(alert) << c.name;
        EXPECT_TRUE(alert->isWindow()) << c.name;
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal) << c.name;
        EXPECT_EQ(alert->title(), c.title) << c.name;
        EXPECT_EQ(alert->message(), c.message) << c.name;
        QStringList names;
        for (BrandButton* b : alert->buttons()) names << b->accessibleName();
        EXPECT_EQ(names, (QStringList{QStringLiteral("취소"), QStringLiteral("삭제")})) << c.name;
        EXPECT_EQ(alert->defaultButton(), alert->button(QStringLiteral("취소"))) << c.name;
        QTest::keyClick(alert, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !alert; }, 30000)) << c.name;
        QCoreApplication::processEvents();
        EXPECT_FALSE(c.deleted()) << c.name << ": Return deleted";

        c.ask();
        alert = asked(c.over);
        ASSERT_TRUE(alert) << c.name;
        alert->button(QStringLiteral("삭제"))->click();
        EXPECT_TRUE(testing::settle(c.deleted)) << c.name;
    }
}

// Folders are asked for over the window that wants them, modal to it alone
// and drawn when shown; several may be chosen, and what is chosen joins the
// project's sources, or the new project's folders in its editor.
TEST_F(ProjectOverviewTest, foldersAreAskedForOverTheWindowThatWantsThem) {
    auto view = openPage(project);
    auto* page = view->projectPage();
    ASSERT_TRUE(page);
    QTest::mouseClick(page->sourcesTab(), Qt::LeftButton);
    ASSERT_TRUE(page->sourcesView());
    ProjectEditor editor(chat().projects(), std::nullopt, [](const ChatProject&) {}, view.get());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    const std::filesystem::path folder = dir / "원본 폴더";
    std::filesystem::create_directories(folder);
    struct Case {
        const char* name;
        QWidget* window;
        std::function<void()> press;
        QString message;
        std::function<std::vector<std::string>()> folders;
    };
    const Case cases[] = {
        {"a project's sources", view.get(),
         [&] { entry(page->sourcesView()->addMenu()->menu(), QStringLiteral("이 컴퓨터에서 폴더 연결"))->trigger(); },
         QStringLiteral("이 프로젝트에서 원본을 읽을 폴더를 선택하세요. 파일 업로드는 자료 보관함에서 추가할 수 있습니다."),
         [&] {
             for (const auto& p : chat().projects().projects())
                 if (p.id == project.id) return p.paths;
             return std::vector<std::string>{};
         }},
        {"a new project's editor", &editor, [&] { QTest::mouseClick(button(&editor, QStringLiteral("추가")), Qt::LeftButton); },
         QString(), [&] { return editor.paths(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PaintWatch paints;
        c.press();
        QPointer<QFileDialog> dialog = testing::fileDialogOver(*c.window, paints);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        for (auto* view : dialog->findChildren<QAbstractItemView*>())
            EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
        QStringList notes;
        for (auto* label : dialog->findChildren<QLabel*>())
            if (label->text() == c.message) notes << label->text();
        EXPECT_EQ(notes.size(), c.message.isEmpty() ? 0 : 1);
        testing::chooseIn(*dialog, QString::fromStdString(folder.string()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 30000)) << "the dialog goes when it closes";
        const auto folders = c.folders();
        EXPECT_NE(std::ranges::find(folders, folder.string()), folders.end());
    }
}

TEST_F(ProjectOverviewTest, theSourcesTabKeepsItsFiltersAcrossTabs) {
    auto view = openPage(project);
    auto* page = view->projectPage();
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->sortMenu()->isVisible());
    EXPECT_FALSE(page->kindMenu()->isVisible());
    QTest::mouseClick(page->sourcesTab(), Qt::LeftButton);
    EXPECT_EQ(page->tab(), QStringLiteral("소스"));
    EXPECT_TRUE(page->sourcesTab()->selected());
    EXPECT_FALSE(page->chatTab()->selected());
    ASSERT_TRUE(page->sourcesView());
    EXPECT_TRUE(page->sourcesView()->isVisible());
    EXPECT_FALSE(page->conversationList()->isVisible());
    EXPECT_EQ(page->kindMenu()->text(), QStringLiteral("전체"));
    EXPECT_EQ(page->sortMenu()->text(), QStringLiteral("최신순"));
    const QString folderMenu = QStringLiteral("폴더 소스 메뉴");
    // Rows added to a shown list show on a later turn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(page->sourcesView(), folderMenu) != nullptr; }, 30000));
    EXPECT_TRUE(button(page->sourcesView(), folderMenu)) << "every kind, the connected folder among them";
    entry(page->kindMenu()->menu(), QStringLiteral("업로드"))->trigger();
    EXPECT_EQ(page->kindMenu()->text(), QStringLiteral("업로드"));
    EXPECT_FALSE(button(page->sourcesView(), folderMenu)) << "the sources view filters by the page's kind";

    entry(page->kindMenu()->menu(), QStringLiteral("폴더 연결"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return button(page->sourcesView(), folderMenu) != nullptr; }, 30000));
    EXPECT_TRUE(button(page->sourcesView(), folderMenu));
    entry(page->sortMenu()->menu(), QStringLiteral("오래된순"))->trigger();
    EXPECT_EQ(page->kindMenu()->text(), QStringLiteral("폴더 연결"));
    EXPECT_EQ(page->sortMenu()->text(), QStringLiteral("오래된순"));
    QTest::qWait(20);
    tessaloom::testing::keep(view->grab().toImage(), QStringLiteral("project-overview-sources"));

    QTest::mouseClick(page->chatTab(), Qt::LeftButton);
    EXPECT_FALSE(page->kindMenu()->isVisible());
    EXPECT_FALSE(page->sourcesView()->isVisible());
    QTest::mouseClick(page->sourcesTab(), Qt::LeftButton);
    QTest::qWait(1);
    EXPECT_EQ(page->sourceKind(), QStringLiteral("folder"));
    EXPECT_FALSE(page->newestFirst());
    EXPECT_EQ(page->kindMenu()->text(), QStringLiteral("폴더 연결"));

    // Taking the folder out goes through the projects model, and the view
    // follows the stored project.
    auto* menu = button(page->sourcesView(), folderMenu);
    ASSERT_TRUE(menu);
    entry(static_cast<QToolButton*>(menu)->menu(), QStringLiteral("프로젝트에서 제거"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !button(page->sourcesView(), folderMenu); }, 30000));
    EXPECT_TRUE(std::ranges::find(chat().projects().projects(), project.id, &ChatProject::id)->paths.empty());
    EXPECT_FALSE(button(page->sourcesView(), folderMenu));
}

}  // namespace
}  // namespace tessaloom
