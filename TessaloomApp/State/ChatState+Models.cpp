#include "TessaloomApp/State/ChatState.hpp"

#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"

#include <QPointer>

#include <algorithm>

namespace tessaloom {

// What the controller asks of the projects and library models.

void ChatState::makeModels() {
    projects_ = std::make_shared<ProjectState>(db_, makeProjectClient_, options_.firstRead, options_.firstReads);
    library_ = std::make_shared<LibraryState>(db_, options_.firstRead, options_.firstReads);
    QPointer<ChatState> self(this);
    // A library item linked to a project changes what the project shows.
    library_->setOnChange([self] {
        if (self) self->projects_->readOnWorker();
    });
    projects_->onChange = [self] {
        if (self) self->projectsChanged();
    };
}

void ChatState::projectsChanged() {
    try {
        reload();
    } catch (const std::exception& e) {
        showFailure(e, "채팅 목록 읽기 실패");
        return;
    }
    // A conversation may have moved with its project, or lost it.
    const auto stored = std::ranges::find(conversations_, current_.id, &ChatConversation::id);
    if (stored != conversations_.end()) {
        if (current_.projectID == stored->projectID) return;
        current_.projectID = stored->projectID;
        emit currentChanged();
        return;
    }
    if (!current_.projectID) return;
    const auto& projects = projects_->projects();
    if (std::ranges::any_of(projects, [&](const ChatProject& p) { return p.id == *current_.projectID; })) return;
    current_.projectID.reset();
    emit currentChanged();
}

ProjectState& ChatState::projects() const { return *projects_; }

LibraryState& ChatState::library() const { return *library_; }

void ChatState::reloadProjects() { projects_->reload(); }

void ChatState::stopProjects() { projects_->stop(); }

std::optional<ChatProject> ChatState::project(const std::optional<std::string>& id) const {
    if (!id) return std::nullopt;
    for (const auto& p : projects_->projects())
        if (p.id == *id) return p;
    return std::nullopt;
}

const LibraryStore& ChatState::libraryStore() const { return library_->store(); }

void ChatState::collectAnswer(const ConversationMessage& answer) { library_->collect(answer); }

void ChatState::startLibraryCollection() { library_->collectExisting(); }

void ChatState::attachLibraryItem(const ChatLibraryItem& item, bool projectWide) {
    if (!writeAndReload([&] { store_->save(current_); })) return;
    if (projectWide && current_.projectID) library_->attachToProject(item, *current_.projectID);
    else library_->attachToConversation(item, current_.id);
}

void ChatState::uploadFiles(const std::vector<std::filesystem::path>& files, bool projectWide) {
    if (!writeAndReload([&] { store_->save(current_); })) return;
    if (projectWide && current_.projectID) library_->importFiles(files, current_.projectID, std::nullopt);
    else library_->importFiles(files, std::nullopt, current_.id);
}

}  // namespace tessaloom
