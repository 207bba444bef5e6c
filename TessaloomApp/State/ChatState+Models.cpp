#include "TessaloomApp/State/ChatState.hpp"

#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"

#include <algorithm>

namespace tessaloom {

// What the controller asks of the projects and library models.

void ChatState::makeModels() {}

void ChatState::reloadProjects() {}

void ChatState::stopProjects() {}

std::optional<ChatProject> ChatState::project(const std::optional<std::string>& id) const {
    if (!id) return std::nullopt;
    for (auto& p : ProjectStore(db_).projects())
        if (p.id == *id) return p;
    return std::nullopt;
}

LibraryStore ChatState::libraryStore() const { return LibraryStore(db_); }

void ChatState::collectAnswer(const ConversationMessage& answer) { libraryStore().collectArtifacts({answer}); }

void ChatState::startLibraryCollection() {}

void ChatState::attachToModels(const ChatLibraryItem& item, bool projectWide) {
    try {
        if (projectWide && current_.projectID) libraryStore().attachToProject(item.id, *current_.projectID);
        else libraryStore().attachToConversation(item.id, current_.id);
    } catch (const std::exception& e) {
        setErrorText(e.what());
    }
}

}  // namespace tessaloom
