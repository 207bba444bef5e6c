#include "TessaloomApp/Views/Chat/SkillEditor.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <fstream>

using namespace tessaloom;
using tessaloom::testing::TempDir;

namespace {

std::filesystem::path write(const TempDir& dir, const std::string& name, const std::string& bytes) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

const std::string kRefusal = "UTF-8 텍스트로 저장된 12,000자 이하의 스킬 파일을 선택하세요.";

}  // namespace

TEST(SkillDraft, readsTitleFromTheFirstLevelOneHeadingOrTheFileName) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string text;
        QString title;
    };
    const Case cases[] = {
        {"a.md", "plain\nsecond\n# 회의록 정리\nbody", QStringLiteral("회의록 정리")},
        {"crlf.md", "\r\n\r\n# 회의록 정리\r\nbody\r\n", QStringLiteral("회의록 정리")},
        {"notes.md", "## 둘째 수준\n#붙은 제목\n본문", QStringLiteral("notes")},
        {"blank.md", "# \n본문", QString()},
        {"report.v2.txt", "본문만", QStringLiteral("report.v2")},
        {"long.md", "# " + repeat("가", 100) + "\n본문", QString(80, QChar(0xAC00))},
    };
    for (const auto& c : cases) {
        const SkillDraft draft = SkillDraft::read(write(dir, c.name, c.text));
        EXPECT_EQ(draft.title, c.title) << c.name;
        // The whole file, heading included, untrimmed; always a new skill.
        EXPECT_EQ(draft.instructions, QString::fromStdString(c.text)) << c.name;
        EXPECT_FALSE(draft.skillID) << c.name;
        EXPECT_TRUE(draft.summary.isEmpty()) << c.name;
    }
}

TEST(SkillDraft, refusesFilesOverTheCapsEmptyOrNotUTF8) {
    TempDir dir;
    std::filesystem::create_directory(dir / "folder.md");
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
    };
    const Case cases[] = {
        {"ascii.md", std::string(64000, 'a'), false},  // within the byte cap, over the character cap
        {"exact-chars.md", repeat("가", 12000), true},  // 36,000 bytes, 12,000 syllables
        {"over-chars.md", repeat("가", 11999) + "  ", false},  // the count is untrimmed
        {"empty.md", "", false},
        {"blank.md", " \n\t\r\n  ", false},
        {"utf16.md", std::string("\xFF\xFE#\0 \0a\0", 8), false},
        {"image.md", std::string("\x89PNG\r\n\x1a\n\xff\xd8", 10), false},
    };
    for (const auto& c : cases) {
        const auto path = write(dir, c.name, c.bytes);
        if (c.ok) {
            EXPECT_NO_THROW(SkillDraft::read(path)) << c.name;
            continue;
        }
        try {
            SkillDraft::read(path);
            ADD_FAILURE() << c.name << " was read";
        } catch (const ChatToolError& e) {
            EXPECT_EQ(e.description(), kRefusal) << c.name;
        }
    }
    EXPECT_THROW(SkillDraft::read(dir / "folder.md"), ChatToolError);
    EXPECT_THROW(SkillDraft::read(dir / "missing.md"), ChatToolError);

    // The byte cap on its own: a family emoji is 25 bytes and one character.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\xE2\x80\x8D\xF0\x9F\x91\xA6";
    ASSERT_EQ(family.size(), 25u);
    const std::string atCap = repeat(family, 2559) + std::string(25, 'a');
    ASSERT_EQ(atCap.size(), 64000u);
    EXPECT_NO_THROW(SkillDraft::read(write(dir, "at-cap.md", atCap)));
    EXPECT_THROW(SkillDraft::read(write(dir, "past-cap.md", atCap + "a")), ChatToolError);
}

TEST(SkillDraft, canSaveFollowsTheStoreLimits) {
    const QString title80 = QString(80, QChar(0xAC00)), title81 = QString(81, QChar(0xAC00));
    struct Case {
        QString title, summary, instructions;
        bool ok;
    };
    const Case cases[] = {
        {QStringLiteral("  ") + title80 + QStringLiteral("\n"), {}, QStringLiteral("지침"), true},
        {title81, {}, QStringLiteral("지침"), false},
        {QStringLiteral(" \n "), {}, QStringLiteral("지침"), false},
        {QStringLiteral("이름"), QString(200, QChar('a')), QStringLiteral("지침"), true},
        {QStringLiteral("이름"), QString(200, QChar('a')) + QStringLiteral(" "), QStringLiteral("지침"), false},
        {QStringLiteral("이름"), {}, QStringLiteral("\n\t "), false},
        {QStringLiteral("이름"), {}, QString(12000, QChar(0xAC00)), true},
        {QStringLiteral("이름"), {}, QString(12001, QChar(0xAC00)), false},
    };
    for (const auto& c : cases) {
        SkillDraft d;
        d.title = c.title;
        d.summary = c.summary;
        d.instructions = c.instructions;
        EXPECT_EQ(d.canSave(), c.ok) << c.title.size() << " " << c.summary.size() << " " << c.instructions.size();
    }
}

TEST(SkillEditor, savesThroughTheGivenOperationAndKeepsTheSheetOpenOnARefusal) {
    SkillDraft draft;
    draft.skillID = "weekly";
    draft.title = QStringLiteral("주간 보고");
    draft.instructions = QStringLiteral("요약해 주세요");
    int calls = 0;
    SkillDraft saved;
    bool refuse = true;
    SkillEditor editor(draft, [&](const SkillDraft& d) {
        ++calls;
        saved = d;
        if (refuse) throw ChatToolError::unavailable("이 스킬이 이미 삭제됐어요.");
    });
    EXPECT_EQ(editor.heading()->text(), QStringLiteral("스킬 수정"));
    EXPECT_EQ(editor.saveButton()->text(), QStringLiteral("저장"));
    editor.show();
    editor.summaryField()->setText(QStringLiteral("한 줄"));
    editor.trySave();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(editor.isVisible());
    EXPECT_EQ(editor.errorLabel()->text(), QStringLiteral("이 스킬이 이미 삭제됐어요."));
    EXPECT_EQ(saved.summary, QStringLiteral("한 줄"));
    EXPECT_EQ(saved.skillID, std::optional<std::string>("weekly"));

    refuse = false;
    QTest::mouseClick(editor.saveButton(), Qt::LeftButton);
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    tessaloom::testing::keep(tessaloom::testing::render(editor), QStringLiteral("skill-editor-edit"));
}

TEST(SkillEditor, aNewDraftCannotBeAddedUntilItFitsAndEscapeSavesNothing) {
    int calls = 0;
    SkillEditor editor(SkillDraft{}, [&](const SkillDraft&) { ++calls; });
    EXPECT_EQ(editor.heading()->text(), QStringLiteral("새 스킬"));
    EXPECT_EQ(editor.saveButton()->text(), QStringLiteral("추가"));
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    editor.show();
    editor.titleField()->setText(QStringLiteral("메일 초안"));
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    editor.instructionsField()->setPlainText(QStringLiteral("정중하게 써 주세요"));
    EXPECT_TRUE(editor.saveButton()->isEnabled());
    editor.summaryField()->setText(QString(201, QChar('a')));
    EXPECT_FALSE(editor.saveButton()->isEnabled());
    editor.summaryField()->setText(QStringLiteral("메일"));
    tessaloom::testing::keep(tessaloom::testing::render(editor), QStringLiteral("skill-editor-new"));
    QTest::keyClick(&editor, Qt::Key_Escape);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_EQ(calls, 0);
}

TEST(SkillEditorPresentation, anImportOpensANewSkillSheetOrTheAlertWithTheReason) {
    TempDir dir;
    QWidget host;
    host.resize(600, 600);
    host.show();
    std::vector<SkillDraft> saved;
    SkillEditorPresentation presentation(&host, [&](const SkillDraft& d) { saved.push_back(d); });

    presentation.importFile(write(dir, "big.md", std::string(64001, 'a')));
    ASSERT_TRUE(presentation.importAlert());
    EXPECT_EQ(presentation.importAlert()->title(), QStringLiteral("스킬 파일을 읽지 못했어요"));
    EXPECT_EQ(presentation.importAlert()->message(), QString::fromStdString(kRefusal));
    EXPECT_FALSE(presentation.editor());
    presentation.importAlert()->close();

    presentation.importFile(write(dir, "memo.md", "# 회의 메모\n- 결정 사항만"));
    ASSERT_TRUE(presentation.editor());
    SkillEditor* sheet = presentation.editor();
    EXPECT_EQ(sheet->heading()->text(), QStringLiteral("새 스킬"));
    EXPECT_EQ(sheet->titleField()->text(), QStringLiteral("회의 메모"));
    EXPECT_TRUE(saved.empty());  // nothing is stored before "추가"
    QTest::mouseClick(sheet->saveButton(), Qt::LeftButton);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_FALSE(saved[0].skillID);
    EXPECT_EQ(saved[0].instructions, QStringLiteral("# 회의 메모\n- 결정 사항만"));
}
