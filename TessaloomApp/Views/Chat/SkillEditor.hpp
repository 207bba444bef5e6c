#pragma once
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tessaloom {

class BrandAlert;

// The editable copy of a skill: a new one (no `skillID`) or a change of an
// existing built-in or own skill.
struct SkillDraft {
    QUuid id = QUuid::createUuid();  // each draft opens its own sheet
    std::optional<std::string> skillID;
    QString title;
    QString summary;
    QString instructions;

    // The limits the store applies, counted in characters as a reader sees
    // them; the summary is counted as typed.
    static constexpr int titleLimit = 80, summaryLimit = 200, instructionsLimit = 12000;
    // Skill files larger than this are not read at all.
    static constexpr std::uintmax_t fileByteLimit = 64000;

    bool canSave() const;

    // A new draft from a skill file the user chose: UTF-8 text of at most
    // 64,000 bytes and 12,000 characters, titled by its first "# " heading or
    // else by its file name. Throws ChatToolError with the one message for
    // every file it refuses.
    static SkillDraft read(const std::filesystem::path& file);
};

namespace SkillText {
// Removes white space and line breaks from both ends.
QString trimmed(const QString& text);
// The first `limit` characters as a reader counts them.
QString cut(const QString& text, int limit);
}  // namespace SkillText

// The sheet in which a skill is written or changed. Typing changes only the
// sheet's copy; "저장"/"추가" hands it to `save`, and a refusal stays on the
// sheet in red with everything typed.
class SkillEditor : public QDialog {
    Q_OBJECT
public:
    using Save = std::function<void(const SkillDraft&)>;  // throws what it refuses
    SkillEditor(const SkillDraft& draft, Save save, QWidget* parent = nullptr);

    const SkillDraft& draft() const { return draft_; }
    QLineEdit* titleField() const { return title_; }
    QLineEdit* summaryField() const { return summary_; }
    QPlainTextEdit* instructionsField() const { return instructions_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* errorLabel() const { return error_; }
    QLabel* heading() const { return heading_; }

    void trySave();

private:
    void edited();

    SkillDraft draft_;
    Save onSave_;
    QLabel* heading_;
    QLineEdit* title_;
    QLineEdit* summary_;
    QPlainTextEdit* instructions_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* save_;
};

// How the skills page shows the editor and runs a skill file's import: the
// page hands over a draft or asks for an import; this opens the sheet, the
// file chooser and the alert of a file it could not read.
class SkillEditorPresentation : public QObject {
    Q_OBJECT
public:
    SkillEditorPresentation(QWidget* host, SkillEditor::Save save);

    // Opens the sheet on a copy of the draft (a previous sheet closes).
    void present(const SkillDraft& draft);
    // Opens the file chooser; a chosen file goes to `importFile`.
    void startImport();
    // Reads the file into a new draft and opens the sheet on it, or shows
    // the alert "스킬 파일을 읽지 못했어요" with the reason.
    void importFile(const std::filesystem::path& file);

    SkillEditor* editor() const { return editor_; }
    BrandAlert* importAlert() const;

signals:
    // The sheet closed, saved or not.
    void editorClosed();

private:
    QWidget* host_;
    SkillEditor::Save save_;
    QPointer<SkillEditor> editor_;
    QPointer<BrandAlert> alert_;
};

}  // namespace tessaloom
