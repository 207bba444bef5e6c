// The projects screens over a real database: the editor creating and
// editing projects, the proposals sheet accepting and dismissing, the move
// menu, and the projects page's grid, hint and empty state.
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Projects/ProjectControls.hpp"
#include "TessaloomApp/Views/Projects/ProjectEditor.hpp"
#include "TessaloomApp/Views/Projects/ProjectListView.hpp"
#include "TessaloomApp/Views/Projects/ProjectProposalsSheet.hpp"
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessaloom {
namespace {

struct GroupingLLM : LLMClient {
    std::string reply;
    std::string modelName() const override { return "grouping"; }
    LLMResult callFunction(const std::string&, const std::string&, const ToolSpec&, std::stop_token) override {
        return {reply, "grouping", 0, 0, ""};
    }
};

struct Screens {
    testing::TempDatabase db;
    std::shared_ptr<GroupingLLM> llm = std::make_shared<GroupingLLM>();
    ProjectState state{db.get(), [this] { return llm; }};
    std::vector<std::string> tasks;

    Screens() {
        db.get().write([&](Connection& c) {
            for (const char* title : {"보고서 초안", "보고서 표", "여행 예약", "여행 일정"}) {
                c.run("INSERT INTO nodes (label, key, title, created_at, updated_at) VALUES ('Task', ?, ?, 1, 1)",
                      std::string("k-") + title, title);
                tasks.push_back("task:" + std::to_string(c.lastInsertRowid()));
            }
        });
    }
    ChatProject project(const std::string& title) {
        ChatProject p(title, "목표");
        state.store().save(p);
        state.reload();
        return p;
    }
    // Two proposals from a real organizer pass: a new project, and an
    // addition to `target` when given.
    void propose(const std::optional<ChatProject>& target = std::nullopt) {
        nlohmann::json groups = nlohmann::json::array();
        groups.push_back({{"target", ""}, {"title", "보고서"}, {"goal", "분기 보고"}, {"reason", "같은 문서"},
                          {"items", {tasks[0], tasks[1]}}});
        groups.push_back({{"target", target ? "project:" + target->id : ""}, {"title", "여행"}, {"goal", "휴가"},
                          {"reason", "같은 여행"}, {"items", {tasks[2], tasks[3]}}});
        llm->reply = nlohmann::json{{"groups", groups}}.dump();
        state.check();
        ASSERT_TRUE(testing::settle([&] { return !state.checking(); }));
        ASSERT_EQ(state.proposals().size(), 2u) << state.error().value_or("");
    }
};

TEST(ProjectEditor, createsAProjectWithItsFoldersAndOpensIt) {
    Screens s;
    std::vector<ChatProject> saved;
    ProjectEditor editor(s.state, std::nullopt, [&](const ChatProject& p) {
        EXPECT_EQ(s.state.projects().size(), 1u) << "the model is reloaded before the caller hears of it";
        saved.push_back(p);
    });
    EXPECT_FALSE(editor.detailsRegion()->isVisibleTo(&editor));
    EXPECT_EQ(editor.formHeight(), 330);
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    editor.titleField()->setText(" \n ");
    EXPECT_FALSE(editor.saveButton()->isEnabled());

    editor.addFolders({"/work/b", "/work/a"});
    editor.addFolders({"/work/a", "/work/c"});
    EXPECT_EQ(editor.paths(), (std::vector<std::string>{"/work/a", "/work/b", "/work/c"}));
    editor.removeFolder("/work/b");
    EXPECT_EQ(editor.paths(), (std::vector<std::string>{"/work/a", "/work/c"}));
    editor.setMemoryMode(ProjectMemoryMode::projectOnly);
    EXPECT_EQ(editor.memoryButton()->text(), "프로젝트 전용 메모리");

    const QString longTitle = QStringLiteral("  ") + QString(130, QChar(0xAC00)) + QStringLiteral(" ");
    editor.titleField()->setText(longTitle);
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    editor.goalField()->setPlainText(QStringLiteral("  목표"));
    testing::keep(testing::render(editor), QStringLiteral("project-editor-new"));
    editor.saveButton()->click();

    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(s.state.projects().size(), 1u);
    const ChatProject& stored = s.state.projects()[0];
    EXPECT_EQ(stored.id, saved[0].id);
    EXPECT_EQ(QString::fromStdString(stored.title), QString(120, QChar(0xAC00)));
    EXPECT_EQ(stored.goal, "  목표") << "the goal is kept as typed";
    EXPECT_EQ(stored.paths, (std::vector<std::string>{"/work/a", "/work/c"}));
    EXPECT_EQ(stored.memoryMode, ProjectMemoryMode::projectOnly);
    EXPECT_EQ(editor.result(), QDialog::Accepted);
}

TEST(ProjectEditor, editsTheStoredProjectAndStaysOpenWhenItIsGone) {
    Screens s;
    ChatProject p = s.project("원래 이름");
    p.paths = {"/keep"};
    s.state.store().save(p);
    s.state.reload();
    int saves = 0;
    ProjectEditor editor(s.state, p, [&](const ChatProject&) { ++saves; });
    EXPECT_EQ(editor.formHeight(), 340);
    EXPECT_TRUE(editor.detailsRegion()->isVisibleTo(&editor));
    EXPECT_EQ(editor.saveButton()->text(), "저장");
    EXPECT_EQ(editor.titleField()->text(), "원래 이름");
    editor.titleField()->setText(QStringLiteral("새 이름"));
    editor.instructionsField()->setPlainText(QStringLiteral("짧게 답하기"));
    testing::keep(testing::render(editor), QStringLiteral("project-editor-edit"));
    editor.saveButton()->click();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    EXPECT_EQ(s.state.projects()[0].title, "새 이름");
    EXPECT_EQ(s.state.projects()[0].instructions, "짧게 답하기");
    EXPECT_EQ(s.state.projects()[0].paths, std::vector<std::string>{"/keep"});
    EXPECT_EQ(saves, 0) << "an edit never calls the creation callback";

    ProjectEditor stale(s.state, p, {});
    s.state.remove(p);
    stale.titleField()->setText(QStringLiteral("다시"));
    stale.saveButton()->click();
    EXPECT_NE(stale.result(), QDialog::Accepted);
    bool shown = false;
    for (auto* l : stale.findChildren<QLabel*>())
        if (l->text() == "프로젝트가 삭제되었습니다." && l->isVisibleTo(&stale)) shown = true;
    EXPECT_TRUE(shown);
}

TEST(ProjectProposalsSheet, acceptingAndDismissingProposals) {
    Screens s;
    const ChatProject trip = s.project("가을 여행");
    ProjectProposalsSheet sheet(s.state, nullptr);
    EXPECT_EQ(sheet.height(), 400);
    EXPECT_EQ(sheet.checkButton()->text(), "새 항목 확인");
    s.propose(trip);
    EXPECT_EQ(sheet.height(), 560);

    const auto proposals = s.state.proposals();
    ProjectProposalCard* fresh = sheet.card(proposals[0].id);
    ProjectProposalCard* addition = sheet.card(proposals[1].id);
    ASSERT_TRUE(fresh && addition);
    EXPECT_EQ(fresh->acceptButton()->text(), "프로젝트 만들기");
    EXPECT_EQ(addition->acceptButton()->text(), "프로젝트에 추가");
    bool showsTarget = false;
    for (auto* l : addition->findChildren<QLabel*>())
        if (l->text() == "가을 여행" && l->isVisibleTo(addition)) showsTarget = true;
    EXPECT_TRUE(showsTarget) << "an addition names the project as it is now";

    // The typed name survives a reload of the list; a blank one cannot be accepted.
    auto* name = fresh->findChild<QLineEdit*>();
    name->setText(QStringLiteral("  \n"));
    EXPECT_FALSE(fresh->acceptButton()->isEnabled());
    name->setText(QStringLiteral("  분기 보고서 "));
    s.state.reload();
    EXPECT_EQ(sheet.card(proposals[0].id), fresh);
    EXPECT_EQ(fresh->title(), "  분기 보고서 ");
    testing::keep(testing::render(sheet), QStringLiteral("project-proposals"));

    fresh->acceptButton()->click();
    EXPECT_FALSE(s.state.error());
    ASSERT_EQ(s.state.projects().size(), 2u);
    EXPECT_EQ(s.state.projects()[0].title, "분기 보고서");
    EXPECT_EQ(s.state.projectOf(s.tasks[0]), s.state.projects()[0].id);

    ASSERT_EQ(s.state.proposals().size(), 1u);
    const std::string secondID = s.state.proposals()[0].id;
    ASSERT_EQ(sheet.card(secondID), addition);
    EXPECT_EQ(sheet.height(), 560);
    for (auto* b : addition->findChildren<QAbstractButton*>())
        if (b->text() == "제안 무시") b->click();
    EXPECT_TRUE(s.state.proposals().empty());
    EXPECT_EQ(s.state.projectOf(s.tasks[2]), std::nullopt);
    EXPECT_EQ(sheet.height(), 400) << "the sheet stays open on its empty state";
    EXPECT_EQ(sheet.card(secondID), nullptr);
}

// A new project's proposal named as a project already there joins it: its
// button says so with that project's name as the name typed changes, and
// once accepted the sheet names the project the items went into.
TEST(ProjectProposalsSheet, aProposalNamedAsAProjectThereSaysItJoinsIt) {
    Screens s;
    const ChatProject quarter = s.project("3분기 결산");
    ProjectProposalsSheet sheet(s.state, nullptr);
    s.propose();
    ProjectProposalCard* card = sheet.card(s.state.proposals()[0].id);
    ASSERT_TRUE(card);
    auto* name = card->findChild<QLineEdit*>();
    const struct {
        const char* typed;
        const char* button;
    } cases[] = {
        {"3분기 결산", "‘3분기 결산’에 더하기"},
        {"  3분기  결산\n", "‘3분기 결산’에 더하기"},  // spacing aside, the same name
        {"3분기", "프로젝트 만들기"},
        {"3분기 결산 보고", "프로젝트 만들기"},
    };
    for (const auto& c : cases) {
        name->setText(QString::fromUtf8(c.typed));
        EXPECT_EQ(card->acceptButton()->text().toStdString(), c.button) << c.typed;
        EXPECT_EQ(card->acceptButton()->accessibleName().toStdString(), c.button) << c.typed;
    }

    name->setText(QStringLiteral("3분기 결산"));
    testing::keep(testing::render(sheet), QStringLiteral("project-proposals-join"));
    card->acceptButton()->click();
    EXPECT_FALSE(s.state.error());
    ASSERT_EQ(s.state.projects().size(), 1u);
    EXPECT_EQ(s.state.projectOf(s.tasks[0]), quarter.id);
    EXPECT_EQ(s.state.projectOf(s.tasks[1]), quarter.id);
    QLabel* outcome = nullptr;
    for (auto* l : sheet.findChildren<QLabel*>())
        if (l->isVisibleTo(&sheet) && l->text().contains(QStringLiteral("더했어요"))) outcome = l;
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->text().toStdString(), "‘3분기 결산’에 업무·채팅 2개를 더했어요.");
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the accepted card goes
    testing::keep(testing::render(sheet), QStringLiteral("project-proposals-joined"));

    // A new name makes a new project, and the sheet says that instead.
    sheet.card(s.state.proposals()[0].id)->acceptButton()->click();
    ASSERT_EQ(s.state.projects().size(), 2u);
    EXPECT_EQ(outcome->text().toStdString(), "‘여행’ 프로젝트를 만들고 업무·채팅 2개를 넣었어요.");
}

TEST(ProjectMoveMenu, listsProjectsAndTheWayOut) {
    Screens s;
    const ChatProject a = s.project("가");
    const ChatProject b = s.project("나 & 다");
    const auto actions = [](QMenu& m) {
        std::vector<std::pair<QString, bool>> out;
        for (QAction* act : m.actions())
            out.emplace_back(act->isSeparator() ? QStringLiteral("-") : act->text(), act->isEnabled());
        return out;
    };
    ProjectMoveMenu task(s.state, s.tasks[0]);
    EXPECT_EQ(task.title(), "프로젝트로 옮기기");
    using Entries = std::vector<std::pair<QString, bool>>;
    EXPECT_EQ(actions(task), (Entries{{"나 && 다", true}, {"가", true}, {"-", true}, {"프로젝트에서 빼기", false}}));
    task.actions()[1]->trigger();
    EXPECT_EQ(s.state.projectOf(s.tasks[0]), a.id);
    task.rebuild();
    // Moving reorders nothing here: the store sorts by update time, which a move does not touch.
    EXPECT_EQ(actions(task), (Entries{{"나 && 다", true}, {"가", false}, {"-", true}, {"프로젝트에서 빼기", true}}));
    task.actions().back()->trigger();
    EXPECT_EQ(s.state.projectOf(s.tasks[0]), std::nullopt);

    ProjectMoveMenu unknown(s.state, "conversation:none");
    EXPECT_EQ(actions(unknown).back(), std::make_pair(QStringLiteral("일반 채팅으로 옮기기"), false));
    s.state.remove(a);
    s.state.remove(b);
    unknown.rebuild();
    EXPECT_EQ(actions(unknown), (Entries{{"-", true}, {"일반 채팅으로 옮기기", false}}));
}

TEST(ProjectListView, gridHintAndEmptyState) {
    Screens s;
    std::vector<std::string> opened;
    ProjectListView page(s.state, nullptr, [&](const ChatProject& p) { opened.push_back(p.id); });
    page.resize(800, 700);
    EXPECT_FALSE(page.hint()->isVisibleTo(&page));
    EXPECT_TRUE(page.emptyState()->isVisibleTo(&page));
    EXPECT_FALSE(page.grid()->isVisibleTo(&page));
    testing::keep(testing::render(page, {800, 700}), QStringLiteral("project-list-empty"));

    s.propose();
    EXPECT_EQ(page.hint()->text(), "함께 묶을 만한 업무와 채팅이 4건 있어요.");
    EXPECT_TRUE(page.hint()->isVisibleTo(&page));
    EXPECT_TRUE(page.emptyState()->isVisibleTo(&page)) << "proposals alone do not fill the grid";

    for (const char* title : {"하나", "둘", "셋"}) s.project(title);
    EXPECT_FALSE(page.emptyState()->isVisibleTo(&page));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page.grid()->findChildren<QAbstractButton*>().size() == 3; }, 30000));
    const auto cards = page.grid()->findChildren<QAbstractButton*>();
    ASSERT_EQ(cards.size(), 3u);
    testing::keep(testing::render(page, {800, 700}), QStringLiteral("project-list"));
    // A card is a button; its grey goal line must not take the button's text colour.
    for (auto* line : cards[0]->findChildren<QLabel*>()) {
        if (line->text() != "목표") continue;
        const QImage image = line->grab().toImage();
        int darkest = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
        EXPECT_GE(darkest, qGray(Brand::gray.rgb()) - 8);
    }
    for (auto* c : cards)
        if (c->accessibleName() == "셋") c->click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], s.state.projects()[0].id);
}

}  // namespace
}  // namespace tessaloom
