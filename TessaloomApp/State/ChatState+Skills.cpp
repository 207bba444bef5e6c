#include "TessaloomApp/State/ChatState.hpp"

#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"

#include <algorithm>

namespace tessaloom {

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
        showFailure(e, "스킬 고정 실패");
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
        showFailure(e, "대화 범위 저장 실패");
    }
}

void ChatState::connectFiles(const std::vector<std::string>& chosen) {
    bool added = false;
    for (const auto& path : chosen) {
        if (std::ranges::find(current_.scope.paths, path) != current_.scope.paths.end()) continue;
        current_.scope.paths.push_back(path);
        added = true;
    }
    if (added) emit currentChanged();
    saveScope();
}

}  // namespace tessaloom
