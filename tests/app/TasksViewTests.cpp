// The tasks page over the sample graph in a real database: rows and the
// selection box, the field filter and its tree, the detail's tabs, and the
// resume and digest sheets. Renderings go to the build's renderings folder.
#include "TessaloomApp/Desktop/Workspace.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/StorageState.hpp"
#include "TessaloomApp/State/ReviewState.hpp"
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Tasks/DigestEditSheet.hpp"
#include "TessaloomApp/Views/Tasks/FieldBar.hpp"
#include "TessaloomApp/Views/Tasks/ResumeSheet.hpp"
#include "TessaloomApp/Views/Tasks/SessionList.hpp"
#include "TessaloomApp/Views/Tasks/TaskDetailView.hpp"
#include "TessaloomApp/Views/Tasks/TaskListView.hpp"
#include "TessaloomApp/Views/Kit/TasksKit.hpp"
#include "TessaloomApp/Views/Tasks/TasksView.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Ontology/NodeDetail.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Demo/DemoGraph.hpp"
#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/WidgetTestSupport.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QDateTime>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {

using testing::settle;
using testing::TempDir;

class NoDesktop : public Workspace {
public:
    std::optional<std::string> applicationName(const std::string& id) override {
        return id == "code" ? std::optional<std::string>("Visual Studio Code.app") : std::nullopt;
    }
    bool openDefault(const std::string& uri) override { return opened.push_back(uri), true; }
    bool openWith(const std::string&, const std::vector<std::string>&) override { return true; }
    bool launch(const std::string& id) override { return launched.push_back(id), true; }
    bool reveal(const std::string&) override { return true; }
    std::vector<std::string> opened, launched;
};

struct SampleFixture {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::shared_ptr<NoDesktop> desktop = std::make_shared<NoDesktop>();
    AppState state{[&] {
        auto o = testing::stateOptions(dir, defaults);
        o.workspace = desktop;
        return o;
    }()};
    DemoGraph::Written written = DemoGraph::write(*state.database(), systemNow());

    SampleFixture() { state.tasks().refreshTasksNow(); }
};

std::vector<std::string> titles(const TaskListView& list) {
    std::vector<std::string> out;
    for (const auto& t : list.taskModel()->tasks()) out.push_back(t.title);
    return out;
}

QPoint rowCentre(TaskListView& list, std::int64_t id) {
    return list.visualRect(list.taskModel()->index(list.taskModel()->rowOf(id))).center();
}

// Digest lines keep their marks; a mark without its closer stays text,
// however many of them a line holds (their speed is in the tasks benchmark).
TEST(TasksKit, digestLinesReadTheirMarksAndLeaveStrayOnesAsText) {
    struct Case {
        QString line;
        QString html;
    };
    const QString stray = QStringLiteral("*a ").repeated(2000);
    const Case cases[] = {
        {"**굵게** 와 *기울임* 과 _밑줄_ `코드 *안*`", "<b>굵게</b> 와 <i>기울임</i> 과 <i>밑줄</i> <code>코드 *안*</code>"},
        {"**a*b** 그리고 __c_d__", "<b>a*b</b> 그리고 <b>c_d</b>"},
        {"2 * 3 * 4 와 snake_case_name", "2 * 3 * 4 와 snake_case_name"},
        {"[보고서](https://ex.com/a?b=1) 와 [위험](javascript:alert(1))", "<a href=\"https://ex.com/a?b=1\">보고서</a> 와 위험)"},
        {QStringLiteral("[a](").repeated(2000), QStringLiteral("[a](").repeated(2000)},
        {stray, stray},
        {"**" + QString(3000, 'x'), "**" + QString(3000, 'x')},
    };
    for (const auto& c : cases) EXPECT_EQ(TasksKit::inlineMarkdown(c.line), c.html) << c.line.left(80).toStdString();
}

TEST(TasksView, rowsSelectWithTheTravellingBoxAndTheSelectedRowDeselects) {
    SampleFixture f;
    std::vector<std::int64_t> chosen;
    TasksView view(f.state, std::nullopt, TasksView::Tab::sessions, true, [&](std::int64_t id) { chosen.push_back(id); });
    view.resize(880, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    TaskListView& list = *view.list();
    EXPECT_EQ(titles(list), (std::vector<std::string>{"API 서버 리팩터링", "졸업 논문 3장 쓰기", "머신러닝 강의 복습",
                                                      "팀 회의 준비", "장보기 목록"}));
    EXPECT_EQ(view.countLabel()->text(), "5");
    EXPECT_EQ(view.detailPage(), "placeholder");
    EXPECT_TRUE(list.boxRect().isEmpty());
    testing::keep(testing::render(view, view.size()), "TK-list-placeholder");

    const auto& ids = f.written.tasks;
    // The first selection draws the box on the row at once.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowCentre(list, ids[1]));
    EXPECT_EQ(view.selectedTask(), ids[1]);
    EXPECT_EQ(chosen, std::vector<std::int64_t>{ids[1]});
    EXPECT_FALSE(list.boxAnimating());
    EXPECT_EQ(list.boxRect(), QRectF(list.rowFrame(ids[1])));
    EXPECT_EQ(view.detailPage(), "detail");

    // A lower row: the bottom edge leads, the top follows.
    QElapsedTimer sinceClick;
    sinceClick.start();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowCentre(list, ids[3]));
    EXPECT_TRUE(list.boxAnimating());
    const QRect target = list.rowFrame(ids[3]);
    QRectF moving;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        moving = list.boxRect();
        return moving.bottom() > list.rowFrame(ids[1]).bottom() + 40;
    }, 30000)) << "the bottom edge never left the row";
    // The top edge takes 0.55 s; a busy machine may have let most of it pass.
    if (sinceClick.elapsed() < 400) {
        EXPECT_LT(moving.top(), target.top() - 40);
    }
    ASSERT_TRUE(settle([&] { return !list.boxAnimating(); }, 30000));
    EXPECT_EQ(list.boxRect(), QRectF(target));

    // The selected row again: no selection, no box, the detail closes.
    f.state.tasks().openTaskDetail(ids[3]);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowCentre(list, ids[3]));
    EXPECT_EQ(view.selectedTask(), std::nullopt);
    EXPECT_EQ(f.state.tasks().selectedTaskId, std::nullopt);
    EXPECT_FALSE(f.state.tasks().taskDetailOpen());
    EXPECT_TRUE(list.boxRect().isEmpty());
    EXPECT_EQ(chosen.size(), 2u);
}

TEST(TasksView, pickingFieldsFiltersTheListAndUnfoldsTheirTrees) {
    SampleFixture f;
    TasksView view(f.state, std::nullopt, TasksView::Tab::sessions, false);
    view.resize(277, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    FieldBar& bar = *view.fieldBar();
    std::vector<QString> names;
    for (auto* s : bar.segments()) names.push_back(s->accessibleName());
    // Known fields first, then the theme "프로젝트" of the API task, then "기타".
    EXPECT_EQ(names, (std::vector<QString>{"산출물작성 분야, 업무 1개, 안 골라짐", "커뮤니케이션 분야, 업무 1개, 안 골라짐",
                                           "학습 분야, 업무 1개, 안 골라짐", "프로젝트 분야, 업무 1개, 안 골라짐",
                                           "기타 분야, 업무 1개, 안 골라짐"}));
    EXPECT_EQ(bar.height(), 30);

    bar.segments()[0]->click();
    EXPECT_EQ(titles(*view.list()), (std::vector<std::string>{"졸업 논문 3장 쓰기"}));
    bar.segments()[2]->click();
    EXPECT_EQ(titles(*view.list()), (std::vector<std::string>{"졸업 논문 3장 쓰기", "머신러닝 강의 복습"}));
    EXPECT_EQ(bar.height(), 68);
    EXPECT_EQ(bar.segments()[0]->accessibleName(), "산출물작성 분야, 업무 1개, 골라짐");
    EXPECT_EQ(view.countLabel()->text(), "5");
    testing::keep(testing::render(view, view.size()), "TK-field-tree");

    bar.segments()[0]->click();
    bar.segments()[2]->click();
    EXPECT_EQ(titles(*view.list()).size(), 5u);
    EXPECT_EQ(bar.height(), 30);
}

TEST(TasksView, theDetailShowsSessionsDigestsAndMaterialsOfTheSelectedTask) {
    SampleFixture f;
    const std::int64_t api = f.written.tasks.front();
    TasksView view(f.state, api, TasksView::Tab::sessions, true);
    view.resize(277 + 460, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    // The page asked for the list on showing; a read made now is newer, so
    // that one is dropped whenever it comes and cannot redo the detail below.
    f.state.tasks().refreshTasksNow();
    f.state.tasks().offTaskToday = {{"YouTube", 2400}, {"Slack", 1200}, {"Steam", 600}, {"Discord", 60}};
    emit f.state.changed();
    TaskDetailView& detail = *view.detail();
    EXPECT_EQ(view.detailPage(), "detail");
    EXPECT_EQ(detail.tabButton(TasksView::Tab::sessions)->accessibleName(), "작업 세션 2");
    EXPECT_EQ(detail.tabButton(TasksView::Tab::digests)->accessibleName(), "요약 3");
    // 5 + 2 references and outputs, 2 apps, 3 topics, 1 problem, 1 later item.
    EXPECT_EQ(detail.tabButton(TasksView::Tab::materials)->accessibleName(), "자료 14");
    EXPECT_EQ(detail.sessionList()->sessionModel()->rowCount(), 2);
    // Counted as Korean counts: 2개, not 02개.
    QStringList counts;
    for (auto* cell : detail.findChildren<QWidget*>())
        if (cell->accessibleName() == QStringLiteral("세션"))
            for (auto* number : cell->findChildren<QWidget*>()) counts << number->accessibleName();
    EXPECT_TRUE(counts.contains(QStringLiteral("2 개"))) << counts.join('|').toStdString();
    testing::keep(testing::render(view, view.size()), "TK-02");

    // Reopening one session plans that session alone.
    detail.sessionList()->setCurrentIndex(detail.sessionList()->model()->index(1, 0));
    QTest::keyClick(detail.sessionList(), Qt::Key_Return);
    ASSERT_TRUE(f.state.tasks().resumeRequest);
    EXPECT_EQ(f.state.tasks().resumeRequest->plan.title, "인증 흐름 검토");
    f.state.tasks().dismissResume();

    static_cast<QAbstractButton*>(detail.tabButton(TasksView::Tab::digests))->click();
    EXPECT_EQ(view.tab(), TasksView::Tab::digests);
    const auto cardTexts = [&] {
        QStringList out;
        for (auto* l : detail.tabContent()->findChildren<QLabel*>()) out << l->text();
        return out.join('|');
    };
    const QString digests = cardTexts();
    EXPECT_TRUE(digests.contains("<b>요약</b> 라우터를")) << digests.toStdString();
    EXPECT_TRUE(digests.contains("- 인증 미들웨어 순서 수정"));
    EXPECT_TRUE(digests.contains("이 주 원문은 지우지 않아요"));
    testing::keep(testing::render(view, view.size()), "TK-DIGEST");

    // Editing a draft digest marks it edited; blank text cannot be saved.
    const auto edits = detail.tabContent()->findChildren<QPushButton*>();
    auto draft = std::ranges::find_if(edits, [](QPushButton* b) { return b->text() == "고치기"; });
    ASSERT_NE(draft, edits.end());
    (*(draft + 1))->click();
    ASSERT_TRUE(view.digestEditor());
    view.digestEditor()->editor()->setPlainText("  \n ");
    EXPECT_FALSE(view.digestEditor()->saveButton()->isEnabled());
    view.digestEditor()->editor()->setPlainText("\n고친 요약\n");
    testing::keep(testing::render(*view.digestEditor(), view.digestEditor()->sizeHint()), "TK-DIGEST-EDIT");
    view.digestEditor()->saveButton()->click();
    const auto stored = f.state.storage().digests("task-api");
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[1].body, "\n고친 요약\n");
    EXPECT_EQ(stored[1].status, Digest::Status::edited);

    static_cast<QAbstractButton*>(detail.tabButton(TasksView::Tab::materials))->click();
    const QString materials = cardTexts();
    for (const char* part : {"참고자료", "산출물", "앱", "주제", "문제", "나중에 할 일", "server.ts", "HTTP 캐싱"})
        EXPECT_TRUE(materials.contains(QString::fromUtf8(part))) << part;
    testing::keep(testing::render(view, view.size()), "TK-MATERIALS");
    // A resource row opens its address; an application row launches it.
    const auto rows = detail.tabContent()->findChildren<PlainRowButton*>();
    for (auto* r : rows) {
        if (r->accessibleName() == "HTTP 캐싱") r->click();
        if (r->accessibleName() == "Visual Studio Code") r->click();
    }
    EXPECT_EQ(f.desktop->opened, std::vector<std::string>{"https://developer.mozilla.org/ko/docs/Web/HTTP/Caching"});
    EXPECT_EQ(f.desktop->launched, std::vector<std::string>{"code"});

    // The pin keeps the task's raw records.
    static_cast<QAbstractButton*>(detail.pinButton())->click();
    EXPECT_TRUE(f.state.storage().isTaskPinned("task-api"));
    EXPECT_EQ(detail.pinButton()->accessibleName(), "원문 보존 중");
}

// The texts of what the detail's chosen tab shows.
QString tabTexts(TaskDetailView& detail) {
    QStringList out;
    for (auto* l : detail.tabContent()->findChildren<QLabel*>()) out << l->text();
    return out.join('|');
}

void clickTab(TaskDetailView& detail, TasksView::Tab tab) {
    QTest::mouseClick(detail.tabButton(tab), Qt::LeftButton);
}

TEST(TasksView, aTabShowsTheTaskOnShowAfterAnotherTaskWasPickedOnAnotherTab) {
    SampleFixture f;
    TasksView view(f.state, std::nullopt, TasksView::Tab::sessions, true);
    view.resize(277 + 460, 900);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    TaskListView& list = *view.list();
    const auto& ids = f.written.tasks;
    const auto pick = [&](std::int64_t id) { QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowCentre(list, id)); };
    TaskDetailView& detail = *view.detail();

    for (const auto tab : {TasksView::Tab::materials, TasksView::Tab::digests}) {
        SCOPED_TRACE(TaskDetailView::tabTitle(tab).toStdString());
        // What the tab shows of each task when the task is picked on it.
        pick(ids[1]);
        clickTab(detail, tab);
        const QString second = tabTexts(detail);
        pick(ids[0]);
        const QString first = tabTexts(detail);
        ASSERT_NE(first, second) << "the sample tasks differ on this tab";

        // The first task on this tab, then the sessions, the second task,
        // and this tab again.
        clickTab(detail, TasksView::Tab::sessions);
        pick(ids[1]);
        clickTab(detail, tab);
        EXPECT_EQ(tabTexts(detail), second);
        pick(ids[0]);
        EXPECT_EQ(tabTexts(detail), first);
        clickTab(detail, TasksView::Tab::sessions);
    }
}

TEST(TasksView, aPageMadeWithATaskChosenMarksItsRow) {
    SampleFixture f;
    const std::int64_t chosen = f.written.tasks[2];
    TasksView view(f.state, chosen, TasksView::Tab::sessions, true);
    view.resize(880, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    TaskListView& list = *view.list();
    EXPECT_EQ(list.selectedTask(), chosen);
    ASSERT_TRUE(settle([&] { return !list.boxRect().isEmpty(); }, 30000));
    EXPECT_EQ(list.boxRect(), QRectF(list.rowFrame(chosen)));
}

TEST(DigestEditSheet, returnSavesAndMakesANewLineOnlyInsideTheEditor) {
    Digest digest;
    digest.title = "12월 둘째 주";
    digest.body = "초안";
    std::vector<QString> saved;
    int cancelled = 0;
    DigestEditSheet sheet(digest, [&](const QString& text) { saved.push_back(text); }, [&] { ++cancelled; });
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QPlainTextEdit* editor = sheet.editor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    QTest::keyClick(editor, Qt::Key_Return);
    editor->insertPlainText("고친 줄");
    EXPECT_EQ(editor->toPlainText(), "초안\n고친 줄");
    EXPECT_TRUE(saved.empty());
    EXPECT_TRUE(sheet.isVisible());

    sheet.saveButton()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(saved, std::vector<QString>{"초안\n고친 줄"});
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(cancelled, 0);

    // A blank text is not saved by Return either.
    DigestEditSheet blank(digest, [&](const QString& text) { saved.push_back(text); }, [] {});
    blank.show();
    blank.editor()->setPlainText(" \n");
    QTest::keyClick(&blank, Qt::Key_Enter);
    EXPECT_EQ(saved.size(), 1u);
    EXPECT_TRUE(blank.isVisible());
}

// Whether a label showing `text` is on screen in `view`.
bool showsText(const QWidget& view, const QString& text) {
    for (auto* l : view.findChildren<QLabel*>())
        if (l->isVisible() && l->text().contains(text)) return true;
    return false;
}

// Until the first read of the task list comes back, the page says it is
// loading, and no "0" or "no tasks" suggests the tasks are gone.
TEST(TasksView, theListSaysItIsLoadingUntilItsFirstReadComesBack) {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppState state(testing::stateOptions(dir, defaults));
    DemoGraph::write(*state.database(), systemNow());
    TasksView view(state, std::nullopt, TasksView::Tab::sessions, true);
    view.resize(877, 600);
    view.show();
    // The read runs on a worker; its answer waits for the event loop, which
    // has not run yet (waiting for the window to be exposed would run it).
    EXPECT_EQ(view.detailPage(), "loading");
    EXPECT_TRUE(showsText(view, QStringLiteral("업무를 불러오는 중…")));
    EXPECT_EQ(view.countLabel()->text(), "");
    EXPECT_FALSE(showsText(view, QStringLiteral("아직 업무가 없어요")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(settle([&] { return state.tasks().taskListRead; }));
    EXPECT_FALSE(state.tasks().taskList.empty());
    EXPECT_EQ(view.countLabel()->text(), QString::number(state.tasks().taskList.size()));
    EXPECT_EQ(view.detailPage(), "placeholder");
    EXPECT_FALSE(showsText(view, QStringLiteral("업무를 불러오는 중…")));
    EXPECT_EQ(view.list()->taskModel()->tasks().size(), state.tasks().taskList.size());
}

TEST(TasksView, anEmptyListOffersToOrganizeNowAndSaysWhenRecordsAreOrganised) {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppState state(testing::stateOptions(dir, defaults));
    TasksView view(state, std::nullopt, TasksView::Tab::sessions, true);
    view.resize(877, 600);
    view.show();
    // Looked at before the event loop runs: the worker's answer waits for it.
    EXPECT_EQ(view.detailPage(), "loading");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(settle([&] { return state.tasks().taskListRead; }));
    EXPECT_EQ(view.detailPage(), "empty");
    EXPECT_EQ(view.countLabel()->text(), "0");
    EXPECT_TRUE(showsText(view, QStringLiteral("기록은 생기고 5~6분 뒤에 정리돼요")));
    state.pendingCount = 12;
    emit state.changed();
    EXPECT_TRUE(showsText(view, QStringLiteral("정리 대기 12개")));
    EXPECT_TRUE(view.organizeNowButton()->isEnabled());
    state.batchRunning = true;
    emit state.changed();
    EXPECT_FALSE(view.organizeNowButton()->isEnabled());
    testing::keep(testing::render(view, view.size()), "TK-EMPTY");
}

TEST(TasksView, pendingTidyUpProposalsPutTheirBannerAboveTheList) {
    SampleFixture f;
    TasksView view(f.state, std::nullopt, TasksView::Tab::sessions, true);
    const auto banner = [&]() -> QAbstractButton* {
        for (auto* b : view.findChildren<QAbstractButton*>())
            if (b->accessibleName().startsWith(QStringLiteral("정리 제안"))) return b;
        return nullptr;
    };
    ASSERT_TRUE(banner());
    EXPECT_FALSE(banner()->isVisibleTo(&view));
    ReviewProposal proposal;
    proposal.id = 1;
    proposal.kind = ReviewProposal::Kind::laterDone;
    f.state.review().reviewProposals = {proposal};
    emit f.state.review().changed();
    ASSERT_TRUE(banner()->isVisibleTo(&view));
    banner()->click();
    EXPECT_TRUE(f.state.review().reviewSheetOpen);
}

TEST(ResumeSheet, groupsByTheProposalAndCountsTicks) {
    SampleFixture f;
    using Kind = ResumePlan::Kind;
    const std::string home = Paths::home().string();
    ResumeRequest request{"r1",
                          {"API 서버 리팩터링",
                           {{Kind::file, home + "/proj/a.ts", "a.ts", "code", 60, 9, true},
                            {Kind::url, "https://x.example/doc", "문서", "firefox", 60, 8, true},
                            {Kind::app, "slack", "Slack", "slack", 90, 1, false}}}};
    ResumeSheet sheet(f.state.tasks(), request);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    ASSERT_EQ(sheet.rows().size(), 3u);
    EXPECT_EQ(sheet.openButton()->text(), "열기 (2개)");
    EXPECT_EQ(ResumeSheet::detail(request.plan.items[0], QString::fromStdString(home), f.state.tasks()),
              "Visual Studio Code, ~/proj/a.ts");
    EXPECT_EQ(ResumeSheet::detail(request.plan.items[1], QString::fromStdString(home), f.state.tasks()), "https://x.example/doc");
    EXPECT_EQ(ResumeSheet::detail(request.plan.items[2], QString::fromStdString(home), f.state.tasks()), "앱 열기");
    testing::keep(testing::render(sheet, sheet.sizeHint()), "TK-RESUME");
    sheet.rows()[2]->click();
    EXPECT_EQ(sheet.openButton()->text(), "열기 (3개)");
    sheet.rows()[0]->click();
    sheet.rows()[1]->click();
    sheet.rows()[2]->click();
    EXPECT_EQ(sheet.openButton()->text(), "열기 (0개)");
    EXPECT_FALSE(sheet.openButton()->isEnabled());

    f.state.tasks().prepareResumeTask(f.written.tasks.back());
    ASSERT_TRUE(f.state.tasks().resumeRequest);
    ResumeSheet empty(f.state.tasks(), *f.state.tasks().resumeRequest);
    EXPECT_TRUE(empty.rows().empty());
    testing::keep(testing::render(empty, empty.sizeHint()), "TK-RESUME-EMPTY");
    empty.cancelButton()->click();
    EXPECT_FALSE(f.state.tasks().resumeRequest);
}

TEST(TaskNavigation, nodesOpenFromTheGraphOrFromADetailAndWalkBack) {
    SampleFixture f;
    const NodeRef a{"Resource", "https://jwt.io/introduction"}, b{"Project", "file:~/proj/api"};
    f.state.tasks().openNodeDetail(a, false);
    f.state.tasks().openNodeDetail(b, true);
    f.state.tasks().openNodeDetail(b, true);  // the open node again does not grow the trail
    EXPECT_EQ(f.state.tasks().nodeTrail, std::vector<NodeRef>{a});
    f.state.tasks().backNode();
    EXPECT_EQ(f.state.tasks().openNode, a);
    EXPECT_TRUE(f.state.tasks().taskDetailOpen());
    f.state.tasks().backNode();
    EXPECT_FALSE(f.state.tasks().taskDetailOpen());  // nothing selected: the detail closes

    f.state.tasks().openTaskDetail(f.written.tasks[2]);
    f.state.tasks().openNodeDetail(a, false);
    f.state.tasks().backNode();
    EXPECT_EQ(f.state.tasks().openNode, std::nullopt);
    EXPECT_TRUE(f.state.tasks().taskDetailOpen());  // the selected task shows again

    // A task reference opens that task's detail; an unknown one changes nothing.
    f.state.tasks().openNodeDetail(a, false);
    f.state.tasks().openNodeDetail({"Task", "task-thesis"}, true);
    EXPECT_EQ(f.state.tasks().selectedTaskId, f.written.tasks[1]);
    EXPECT_EQ(f.state.tasks().openNode, std::nullopt);
    f.state.tasks().openNodeDetail({"Task", "no-such-task"}, false);
    EXPECT_EQ(f.state.tasks().selectedTaskId, f.written.tasks[1]);
    EXPECT_TRUE(f.state.tasks().nodeDetail(a).has_value());
    EXPECT_FALSE(f.state.tasks().nodeDetail({"Resource", "nothing"}).has_value());
}

// "이 업무로 묻기" from the detail's header and from a row's menu opens a new
// chat conversation focused on that task and switches to the chat.
TEST(TasksView, askingAboutATaskOpensAFocusedConversation) {
    SampleFixture f;
    TasksView view(f.state, std::nullopt, TasksView::Tab::sessions, true);
    view.resize(880, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    TaskListView& list = *view.list();
    const auto& tasks = list.taskModel()->tasks();
    ASSERT_GE(tasks.size(), 2u);
    ChatState& chat = *f.state.chat();
    const auto focusOf = [](const TaskSummary& t) {
        return std::vector<ChatFocus>{{ChatFocus::Kind::task, t.key, t.title}};
    };

    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowCentre(list, tasks[0].id));
    f.state.tasks().openTaskDetail(tasks[0].id);
    QAbstractButton* ask = nullptr;
    for (auto* b : view.findChildren<QAbstractButton*>())
        if (b->accessibleName() == "이 업무로 묻기" && b->isVisible()) ask = b;
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->toolTip(), "이 업무로 묻기: 채팅에서 이 업무 기록만 보고 답해요");
    ask->click();
    EXPECT_EQ(f.state.selectedTab, MainTab::chat);
    EXPECT_FALSE(f.state.tasks().taskDetailOpen());
    EXPECT_EQ(chat.current().scope.focus, focusOf(tasks[0]));
    EXPECT_EQ(chat.draft(), "");

    f.state.selectTab(MainTab::graph);
    emit list.customContextMenuRequested(rowCentre(list, tasks[1].id));
    QMenu* menu = nullptr;
    ASSERT_TRUE(settle([&] { return (menu = list.findChild<QMenu*>()) && menu->isVisible(); }, 30000));
    ASSERT_EQ(menu->actions().size(), 3);
    EXPECT_EQ(menu->actions()[0]->text(), "이 업무로 묻기");
    EXPECT_EQ(menu->actions()[2]->text(), "프로젝트로 옮기기");
    menu->actions()[0]->trigger();
    EXPECT_EQ(f.state.selectedTab, MainTab::chat);
    EXPECT_EQ(chat.current().scope.focus, focusOf(tasks[1]));
    menu->close();
}

// A row's menu moves its task into a project by hand, and out again.
TEST(TasksView, aRowsMenuMovesItsTaskIntoAProjectAndOut) {
    SampleFixture f;
    ProjectState& projects = f.state.chat()->projects();
    const ChatProject project("분기 보고", "3분기 실적 정리");
    ProjectStore(f.state.chat()->db()).save(project);
    projects.reload();
    TasksView view(f.state, std::nullopt, TasksView::Tab::sessions, true);
    view.resize(880, 720);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    TaskListView& list = *view.list();
    const auto& tasks = list.taskModel()->tasks();
    ASSERT_FALSE(tasks.empty());
    const std::string item = "task:" + std::to_string(tasks[0].id);
    // The projects' items are read on a worker, as in the program.
    ASSERT_TRUE(settle([&] { return !projects.items().empty(); }, 30000));
    const auto moveMenu = [&]() -> QMenu* {
        emit list.customContextMenuRequested(rowCentre(list, tasks[0].id));
        if (!settle([&] { return list.rowMenu() && list.rowMenu()->isVisible(); }, 30000)) return nullptr;
        for (auto* action : list.rowMenu()->actions())
            if (action->menu() && action->text() == "프로젝트로 옮기기") return action->menu();
        return nullptr;
    };
    QMenu* move = moveMenu();
    ASSERT_TRUE(move);
    ASSERT_EQ(move->actions().size(), 3);  // the project, a divider, the way out
    EXPECT_EQ(move->actions()[0]->text(), "분기 보고");
    EXPECT_FALSE(move->actions()[2]->isEnabled()) << "the task is in no project yet";
    move->actions()[0]->trigger();
    list.rowMenu()->close();
    EXPECT_EQ(projects.projectOf(item), project.id);

    move = moveMenu();
    ASSERT_TRUE(move);
    EXPECT_FALSE(move->actions()[0]->isEnabled()) << "the project it is in";
    EXPECT_EQ(move->actions()[2]->text(), "프로젝트에서 빼기");
    move->actions()[2]->trigger();
    list.rowMenu()->close();
    EXPECT_EQ(projects.projectOf(item), std::nullopt);
}


// Dark pixels of a widget's own drawing.
int ink(QWidget& w) {
    const QImage image = w.grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).lightness() < 128;
    return n;
}

TEST(TaskDetail, theLastActivityStaysWholeInTheNarrowestDetail) {
    SampleFixture f;
    TaskDetailView detail(f.state);
    TaskDetailView::Content content;
    content.task = {1, "flask", "Flask 웹앱 개발", std::nullopt, 9600,
                    double(QDateTime(QDate::currentDate(), QTime(14, 32)).toSecsSinceEpoch()), 3, std::nullopt,
                    std::nullopt};
    detail.apply(content);
    detail.resize(340, 900);  // the drawer's narrowest detail
    detail.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&detail));
    QTest::qWait(50);

    QWidget* cell = nullptr;
    for (auto* w : detail.findChildren<QWidget*>())
        if (w->accessibleName() == "마지막 활동") cell = w;
    ASSERT_TRUE(cell);
    const QString when = TaskText::lastActive(content.task.lastActive);
    QLabel* shown = nullptr;
    for (auto* l : cell->findChildren<QLabel*>())
        if (l->text() == when) shown = l;
    ASSERT_TRUE(shown) << when.toStdString();
    // The same text with all the room it wants: every glyph it draws must
    // also be drawn in the cell.
    QLabel whole(when);
    whole.setFont(shown->font());
    whole.setPalette(shown->palette());
    whole.adjustSize();
    ASSERT_GT(whole.width(), shown->width()) << "the cell is wide enough; nothing to check";
    EXPECT_GE(ink(*shown), ink(whole) * 95 / 100) << when.toStdString();
}

}  // namespace
}  // namespace tessaloom
