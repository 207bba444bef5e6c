#include "TessaloomApp/State/ChatState.hpp"

#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"

#include <algorithm>

namespace tessaloom {

// What the controller asks of the projects and library models.

void ChatState::makeModels() { library_ = std::make_shared<LibraryState>(db_); }

LibraryState& ChatState::library() const { return *library_; }

void ChatState::reloadProjects() {}

void ChatState::stopProjects() {}

std::optional<ChatProject> ChatState::project(const std::optional<std::string>& id) const {
    if (!id) return std::nullopt;
    for (auto& p : ProjectStore(db_).projects())
        if (p.id == *id) return p;
    return std::nullopt;
}

const LibraryStore& ChatState::libraryStore() const { return library_->store(); }

void ChatState::collectAnswer(const ConversationMessage& answer) { library_->collect(answer); }

void ChatState::startLibraryCollection() { library_->collectExisting(); }

void ChatState::attachToModels(const ChatLibraryItem& item, bool projectWide) {
    if (projectWide && current_.projectID) library_->attachToProject(item, *current_.projectID);
    else library_->attachToConversation(item, current_.id);
}

void ChatState::uploadFiles(bool projectWide) {
    try {
        store_->save(current_);
        reload();
    } catch (const std::exception& e) {
        setErrorText(e.what());
        return;
    }
    if (projectWide && current_.projectID) library_->importFiles(current_.projectID, std::nullopt);
    else library_->importFiles(std::nullopt, current_.id);
}

}  // namespace tessaloom
