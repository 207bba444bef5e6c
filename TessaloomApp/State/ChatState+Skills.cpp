#include "TessaloomApp/State/ChatState.hpp"

#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"

#include <QFileDialog>

#include <algorithm>

namespace tessaloom {

namespace {

// A file dialog that takes folders as well as files: a chosen folder is
// returned instead of being opened.
class FileAndFolderDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;
    void accept() override {
        const auto chosen = selectedFiles();
        if (!chosen.isEmpty() && std::ranges::all_of(chosen, [](const QString& p) { return QFileInfo::exists(p); })) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }
};

std::optional<std::vector<std::string>> chooseFilesAndFolders(const std::string& message) {
    FileAndFolderDialog dialog(nullptr, QString::fromStdString(message));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAccessibleName(QString::fromStdString(message));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    std::vector<std::string> paths;
    for (const auto& path : dialog.selectedFiles()) paths.push_back(path.toStdString());
    return paths;
}

}  // namespace

std::vector<ChatSkill> ChatState::pinnedSkills() const {
    std::vector<ChatSkill> out;
    for (const auto& id : pinnedSkillIDs_) {
        const auto it = std::ranges::find(skills_, id, &ChatSkill::id);
        if (it != skills_.end()) out.push_back(*it);
    }
    return out;
}

void ChatState::saveSkill(const std::optional<std::string>& id, const std::string& title, const std::string& summary,
                          const std::string& instructions) {
    if (!id) {
        skills_.push_back(store_->addSkill(title, instructions, summary));
        emit skillsChanged();
        return;
    }
    const auto it = std::ranges::find(skills_, *id, &ChatSkill::id);
    if (it == skills_.end()) throw ChatToolError::unavailable("이 스킬이 이미 삭제됐어요.");
    *it = store_->updateSkill(*it, title, instructions, summary);
    emit skillsChanged();
}

void ChatState::deleteSkill(const ChatSkill& skill) {
    store_->deleteSkill(skill);
    std::erase_if(skills_, [&](const ChatSkill& s) { return s.id == skill.id; });
    emit skillsChanged();
    if (std::erase(pinnedSkillIDs_, skill.id) > 0) emit pinnedSkillIDsChanged();
    if (std::erase(current_.skillIDs, skill.id) > 0) {
        emit currentChanged();
        saveScope();
    }
}

void ChatState::selectSkill(const std::string& id) {
    if (std::ranges::none_of(skills_, [&](const ChatSkill& s) { return s.id == id; })) return;
    if (std::ranges::find(current_.skillIDs, id) != current_.skillIDs.end()) return;
    current_.skillIDs.push_back(id);
    emit currentChanged();
}

void ChatState::togglePinnedSkill(const std::string& id) {
    auto pins = pinnedSkillIDs_;
    if (std::erase(pins, id) == 0) pins.push_back(id);
    try {
        store_->setPinnedSkills(pins);
    } catch (const std::exception& e) {
        setErrorText(e.what());
        return;
    }
    pinnedSkillIDs_ = std::move(pins);
    emit pinnedSkillIDsChanged();
}

void ChatState::setFocus(const std::vector<ChatFocus>& focus, bool movesCursor) {
    current_.scope.focus = focus;
    current_.scope.useActivity = true;
    emit currentChanged();
    if (!movesCursor) return;
    ++inputFocusRequest_;
    emit inputFocusRequestChanged();
}

void ChatState::refreshFocusChoices() {
    ChatFocusChoices choices;
    try {
        choices = ContextSearch(db_, current_.projectID, {}, true).focusChoices();
    } catch (const std::exception&) {
        // The picker then offers nothing; the chat goes on without it.
    }
    if (choices == focusChoices_) return;
    focusChoices_ = std::move(choices);
    emit focusChoicesChanged();
}

void ChatState::saveScope() {
    if (std::ranges::none_of(conversations_, [&](const ChatConversation& c) { return c.id == current_.id; })) return;
    try {
        store_->save(current_);
        reload();
        reloadProjects();
    } catch (const std::exception& e) {
        setErrorText(e.what());
    }
}

void ChatState::connectFiles() {
    static const std::string message =
        "이 대화에서 읽을 파일 또는 저장소 폴더를 선택하세요. 필요한 내용은 설정된 LLM에 전송됩니다.";
    const auto chosen = options_.chooseFiles ? options_.chooseFiles(message) : chooseFilesAndFolders(message);
    if (!chosen) return;
    bool added = false;
    for (const auto& path : *chosen) {
        if (std::ranges::find(current_.scope.paths, path) != current_.scope.paths.end()) continue;
        current_.scope.paths.push_back(path);
        added = true;
    }
    if (added) emit currentChanged();
    saveScope();
}

}  // namespace tessaloom
