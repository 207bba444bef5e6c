#pragma once
#include "TessaloomCore/Chat/ProjectStore.hpp"

#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tessaloom {

class ProjectPill;
class ProjectState;

// Creates a project, or edits the title, goal, instructions and memory mode
// of one. Nothing is stored before "저장"/"프로젝트 만들기"; closing it any
// other way drops what was typed.
class ProjectEditor : public QDialog {
    Q_OBJECT
public:
    ProjectEditor(ProjectState& projects, std::optional<ChatProject> project,
                  std::function<void(const ChatProject&)> onSave, QWidget* parent = nullptr);

    bool canSave() const;
    void save();
    // Asks for source folders over the editor; those chosen are added.
    void chooseFolders();
    void addFolders(const std::vector<std::string>& chosen);
    void removeFolder(const std::string& path);
    void setMemoryMode(ProjectMemoryMode mode);

    const std::vector<std::string>& paths() const { return paths_; }
    ProjectMemoryMode memoryMode() const { return memoryMode_; }
    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* goalField() const { return goal_; }
    QPlainTextEdit* instructionsField() const { return instructions_; }
    ProjectPill* saveButton() const { return save_; }
    ProjectPill* memoryButton() const { return memory_; }
    QWidget* detailsRegion() const { return details_; }
    int formHeight() const;

private:
    void applyDetails();
    void applyFolders();
    void applyMemory();
    void showMemoryOptions();

    ProjectState& projects_;
    std::optional<ChatProject> project_;
    std::function<void(const ChatProject&)> onSave_;
    std::vector<std::string> paths_;
    ProjectMemoryMode memoryMode_ = ProjectMemoryMode::allRecords;
    bool showDetails_ = false;

    QScrollArea* form_;
    QLineEdit* title_;
    QPlainTextEdit* goal_;
    QPlainTextEdit* instructions_;
    QWidget* details_;
    QWidget* folderBox_ = nullptr;
    QVBoxLayout* folderRows_ = nullptr;
    QLabel* folderHint_ = nullptr;
    QToolButton* detailsToggle_ = nullptr;
    QLabel* error_;
    ProjectPill* memory_;
    ProjectPill* save_;
};

}  // namespace tessaloom
