#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/Views/Chat/SidebarPopRow.hpp"
#include "TessaloomApp/Views/Chat/SkillCatalogView.hpp"
#include "TessaloomApp/Views/Chat/SkillEditor.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/CatalogKit.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessaloom;

namespace {

class SkillCatalogTest : public ::testing::Test {
protected:
    tessaloom::testing::TempDatabase db;
    std::unique_ptr<ChatState> chat;
    std::vector<std::string> started;
    std::unique_ptr<SkillCatalogView> page;

    void SetUp() override {
        chat = std::make_unique<ChatState>(db.get(), [] { return ChatBackend{}; },
                                           [] { return std::shared_ptr<LLMClient>(); });
        ASSERT_FALSE(chat->error()) << *chat->error();
        ASSERT_FALSE(chat->skills().empty());
        page = std::make_unique<SkillCatalogView>(*chat, [this](const std::string& id) { started.push_back(id); });
        page->resize(900, 700);
        page->show();
    }

    const ChatSkill& builtIn() const { return chat->skills().front(); }
    QStringList texts() const {
        QStringList out;
        for (auto* l : page->page()->findChildren<QLabel*>()) out << l->text();
        return out;
    }
    void search(const QString& text) {
        page->header()->field()->setText(text);
        QApplication::processEvents();
    }
    // Fills the open editor and presses its default button.
    void fillAndSave(const QString& title, const QString& summary, const QString& instructions) {
        SkillEditor* editor = page->presentation()->editor();
        ASSERT_TRUE(editor);
        editor->titleField()->setText(title);
        editor->summaryField()->setText(summary);
        editor->instructionsField()->setPlainText(instructions);
        QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
        QApplication::processEvents();
    }
};

}  // namespace

TEST_F(SkillCatalogTest, sectionsAndSearchFollowTheControllersSkills) {
    EXPECT_EQ(page->sectionTitles(), QStringList{QStringLiteral("기본 스킬")});  // no own skill yet
    page->newSkill();
    fillAndSave(QStringLiteral("Release Notes"), {}, QStringLiteral("변경 사항을 묶어 주세요"));
    EXPECT_FALSE(page->presentation()->editor());
    EXPECT_EQ(page->sectionTitles(), (QStringList{QStringLiteral("기본 스킬"), QStringLiteral("내 스킬")}));
    EXPECT_TRUE(texts().contains(QStringLiteral("직접 추가한 스킬")));  // empty summary
    tessaloom::testing::keep(tessaloom::testing::render(*page, page->size()), QStringLiteral("skill-catalogue"));

    struct Case {
        QString query;
        QStringList sections;
        std::size_t shown;
    };
    const Case cases[] = {
        {QStringLiteral(" \n "), {QStringLiteral("기본 스킬"), QStringLiteral("내 스킬")}, chat->skills().size()},
        {QStringLiteral("RELEASE"), {QStringLiteral("검색 결과")}, 1},
        {QString::fromStdString(builtIn().title), {QStringLiteral("검색 결과")}, 1},
        {QStringLiteral("변경 사항"), {}, 0},  // instructions are not searched
        {QString::fromStdString(builtIn().id), {}, 0},
    };
    for (const auto& c : cases) {
        search(c.query);
        EXPECT_EQ(page->sectionTitles(), c.sections) << c.query.toStdString();
        EXPECT_EQ(page->shown().size(), c.shown) << c.query.toStdString();
        if (c.shown == 0) {
            EXPECT_TRUE(texts().contains(QStringLiteral("맞는 스킬이 없어요."))) << c.query.toStdString();
        }
    }

    // Leaving the section and coming back starts afresh.
    page->select(builtIn().id);
    page->hide();
    page->show();
    QApplication::processEvents();
    EXPECT_TRUE(page->header()->field()->text().isEmpty());
    EXPECT_FALSE(page->detailPanel());
    EXPECT_EQ(page->sectionTitles(), (QStringList{QStringLiteral("기본 스킬"), QStringLiteral("내 스킬")}));
}

TEST_F(SkillCatalogTest, anEditedBuiltInSkillStaysBuiltInInItsPlaceWithTheNewInstructions) {
    const ChatSkill before = builtIn();
    page->select(before.id);
    ASSERT_TRUE(page->detailPanel());
    page->edit(before);
    EXPECT_FALSE(page->detailPanel());  // the panel closes for the sheet
    SkillEditor* editor = page->presentation()->editor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->heading()->text(), QStringLiteral("스킬 수정"));
    EXPECT_EQ(editor->instructionsField()->toPlainText().toStdString(), before.instructions());
    fillAndSave(QString::fromStdString(before.title), QStringLiteral("고친 설명"), QStringLiteral("고친 지침"));

    const ChatSkill& after = chat->skills().front();
    EXPECT_EQ(after.id, before.id);
    EXPECT_EQ(after.icon, before.icon);
    EXPECT_TRUE(after.instructionFile);
    EXPECT_EQ(after.instructions(), "고친 지침");
    EXPECT_EQ(page->sectionTitles(), QStringList{QStringLiteral("기본 스킬")});
    page->select(after.id);
    const auto labels = page->detailPanel()->findChildren<QLabel*>();
    const auto has = [&](const QString& text) {
        return std::ranges::any_of(labels, [&](QLabel* l) { return l->text() == text; });
    };
    EXPECT_TRUE(has(QStringLiteral("기본 스킬")));
    EXPECT_TRUE(has(QStringLiteral("고친 지침")));
    tessaloom::testing::keep(tessaloom::testing::render(*page, page->size()), QStringLiteral("skill-catalogue-detail"));
    QTest::keyClick(page.get(), Qt::Key_Escape);
    EXPECT_FALSE(page->detailPanel());
}

TEST_F(SkillCatalogTest, savingOverTheCapsOrADeletedSkillIsRefusedOnTheSheet) {
    page->newSkill();
    SkillEditor* editor = page->presentation()->editor();
    ASSERT_TRUE(editor);
    editor->titleField()->setText(QString(81, QChar(0xAC00)));
    editor->instructionsField()->setPlainText(QStringLiteral("지침"));
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    editor->close();

    // A skill deleted after its sheet opened: the controller's message in red.
    page->newSkill();
    fillAndSave(QStringLiteral("임시"), {}, QStringLiteral("지침"));
    const ChatSkill own = chat->skills().back();
    page->edit(own);
    editor = page->presentation()->editor();
    ASSERT_TRUE(editor);
    chat->deleteSkill(own);
    editor->summaryField()->setText(QStringLiteral("새 설명"));
    QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->errorLabel()->text(), QStringLiteral("이 스킬이 이미 삭제됐어요."));
}

TEST_F(SkillCatalogTest, deletingAsksFirstAndABuiltInSkillStaysGone) {
    const ChatSkill skill = builtIn();
    page->select(skill.id);
    page->askDelete(skill);
    EXPECT_FALSE(page->detailPanel());
    BrandAlert* alert = page->deleteAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), QStringLiteral("스킬을 삭제할까요?"));
    ASSERT_EQ(skill.title, "주간 보고서");
    EXPECT_EQ(alert->message(), QStringLiteral("‘주간 보고서’가 스킬 목록과 채팅에서 빠져요."));
    // Cancel changes nothing and does not bring the panel back.
    alert->button(QStringLiteral("취소"))->click();
    EXPECT_EQ(chat->skills().front().id, skill.id);
    EXPECT_FALSE(page->detailPanel());

    page->askDelete(skill);
    page->deleteAlert()->button(QStringLiteral("삭제"))->click();
    EXPECT_TRUE(std::ranges::none_of(chat->skills(), [&](const ChatSkill& s) { return s.id == skill.id; }));
    EXPECT_TRUE(std::ranges::none_of(ChatStore(db.get()).skills(), [&](const ChatSkill& s) { return s.id == skill.id; }));
}

TEST_F(SkillCatalogTest, theMenuCopiesTheInstructionsAndStartsAChatWithTheSkill) {
    const ChatSkill skill = builtIn();
    QAbstractButton* menuButton = nullptr;
    for (auto* b : page->page()->findChildren<QAbstractButton*>())
        if (b->accessibleName() == QString::fromStdString(skill.title) + QStringLiteral(" 작업")) menuButton = b;
    ASSERT_TRUE(menuButton);
    QTest::mouseClick(menuButton, Qt::LeftButton);
    ASSERT_TRUE(page->actionsMenu());
    QStringList rows;
    for (auto* row : page->actionsMenu()->rows()) rows << row->text();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("채팅에서 사용해 보기"), QStringLiteral("수정"), QStringLiteral("지침 복사"),
                                 QStringLiteral("삭제")}));
    QTest::mouseClick(page->actionsMenu()->rows()[2], Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), skill.instructions());

    page->select(skill.id);
    page->start(skill);
    EXPECT_FALSE(page->detailPanel());
    EXPECT_EQ(started, std::vector<std::string>{skill.id});
}
