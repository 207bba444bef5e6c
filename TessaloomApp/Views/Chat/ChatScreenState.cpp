#include "TessaloomApp/Views/Chat/ChatScreenState.hpp"

namespace tessaloom {

namespace {

// Sets `field` and emits `signal` only when the value changes.
template <typename T, typename Signal>
void assign(ChatScreenState* self, T& field, T value, Signal signal) {
    if (field == value) return;
    field = std::move(value);
    emit(self->*signal)();
}

}  // namespace

void ChatScreenState::setPane(const ChatPane& pane) { assign(this, pane_, pane, &ChatScreenState::paneChanged); }
void ChatScreenState::setArtifact(std::optional<ChatArtifact> artifact) {
    assign(this, artifact_, std::move(artifact), &ChatScreenState::artifactChanged);
}
void ChatScreenState::setSource(std::optional<ChatSource> source) {
    assign(this, source_, std::move(source), &ChatScreenState::sourceChanged);
}
void ChatScreenState::setPendingAutomation(std::optional<ConversationMessage> answer) {
    // Messages have no equality of their own: an answer is the same answer by id.
    const auto id = [](const auto& m) { return m ? std::optional(m->id) : std::nullopt; };
    if (id(pendingAutomation_) == id(answer)) return;
    pendingAutomation_ = std::move(answer);
    emit pendingAutomationChanged();
}
void ChatScreenState::setPreviewItem(std::optional<ChatLibraryItem> item) {
    assign(this, previewItem_, std::move(item), &ChatScreenState::previewItemChanged);
}
void ChatScreenState::setShowSchedules(bool show) {
    assign(this, showSchedules_, show, &ChatScreenState::showSchedulesChanged);
}
void ChatScreenState::setShowSearch(bool show) { assign(this, showSearch_, show, &ChatScreenState::showSearchChanged); }
void ChatScreenState::setSidebarVisible(bool visible) {
    assign(this, sidebarVisible_, visible, &ChatScreenState::sidebarVisibleChanged);
}
void ChatScreenState::setSelectedQuestionID(std::optional<std::string> id) {
    assign(this, selectedQuestionID_, std::move(id), &ChatScreenState::selectedQuestionIDChanged);
}
void ChatScreenState::setHoveredQuestionID(std::optional<std::string> id) {
    assign(this, hoveredQuestionID_, std::move(id), &ChatScreenState::hoveredQuestionIDChanged);
}

void ChatScreenState::toggleSources(const std::string& answerID) {
    if (!expandedSources_.erase(answerID)) expandedSources_.insert(answerID);
    emit listsChanged(answerID);
}

bool ChatScreenState::stepsOpen(const std::string& answerID, bool running) const {
    return running ? !collapsedSteps_.contains(answerID) : expandedSteps_.contains(answerID);
}

void ChatScreenState::setStepsOpen(const std::string& answerID, bool running, bool open) {
    if (stepsOpen(answerID, running) == open) return;
    if (running) {
        if (open) collapsedSteps_.erase(answerID);
        else collapsedSteps_.insert(answerID);
    } else {
        if (open) expandedSteps_.insert(answerID);
        else expandedSteps_.erase(answerID);
    }
    emit listsChanged(answerID);
}

}  // namespace tessaloom
