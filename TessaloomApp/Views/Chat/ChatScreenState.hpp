#pragma once
#include "TessaloomApp/Views/Chat/ChatPane.hpp"
#include "TessaloomCore/Models/ChatRecords.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"

#include <QObject>
#include <optional>
#include <set>
#include <string>

namespace tessaloom {

// The chat screen's view state: what the main area shows, which sheet is
// open and for what, and the transcript's selection and open lists. It lives
// as long as the chat tab is on screen and is never stored. Every setter
// that changes a value emits the signal of its field; writing the value a
// field already holds changes nothing.
class ChatScreenState : public QObject {
    Q_OBJECT
public:
    explicit ChatScreenState(QObject* parent = nullptr) : QObject(parent) {}

    const ChatPane& pane() const { return pane_; }
    void setPane(const ChatPane& pane);

    const std::optional<ChatArtifact>& artifact() const { return artifact_; }
    void setArtifact(std::optional<ChatArtifact> artifact);
    const std::optional<ChatSource>& source() const { return source_; }
    void setSource(std::optional<ChatSource> source);
    const std::optional<ConversationMessage>& pendingAutomation() const { return pendingAutomation_; }
    void setPendingAutomation(std::optional<ConversationMessage> answer);
    const std::optional<ChatLibraryItem>& previewItem() const { return previewItem_; }
    void setPreviewItem(std::optional<ChatLibraryItem> item);
    bool showSchedules() const { return showSchedules_; }
    void setShowSchedules(bool show);
    bool showSearch() const { return showSearch_; }
    void setShowSearch(bool show);
    bool sidebarVisible() const { return sidebarVisible_; }
    void setSidebarVisible(bool visible);

    const std::optional<std::string>& selectedQuestionID() const { return selectedQuestionID_; }
    void setSelectedQuestionID(std::optional<std::string> id);
    const std::optional<std::string>& hoveredQuestionID() const { return hoveredQuestionID_; }
    void setHoveredQuestionID(std::optional<std::string> id);

    // Answers whose source list is open; finished answers whose step list
    // the user opened; running answers whose step list the user closed.
    const std::set<std::string>& expandedSources() const { return expandedSources_; }
    const std::set<std::string>& expandedSteps() const { return expandedSteps_; }
    const std::set<std::string>& collapsedSteps() const { return collapsedSteps_; }
    void toggleSources(const std::string& answerID);
    // Opens or closes the step list of an answer, remembered by whether it runs.
    void setStepsOpen(const std::string& answerID, bool running, bool open);
    bool stepsOpen(const std::string& answerID, bool running) const;

signals:
    void paneChanged();
    void artifactChanged();
    void sourceChanged();
    void pendingAutomationChanged();
    void previewItemChanged();
    void showSchedulesChanged();
    void showSearchChanged();
    void sidebarVisibleChanged();
    void selectedQuestionIDChanged();
    void hoveredQuestionIDChanged();
    // The answer whose source or step list opened or closed.
    void listsChanged(const std::string& answerID);

private:
    ChatPane pane_ = ChatPane::chat();
    std::optional<ChatArtifact> artifact_;
    std::optional<ChatSource> source_;
    std::optional<ConversationMessage> pendingAutomation_;
    std::optional<ChatLibraryItem> previewItem_;
    bool showSchedules_ = false;
    bool showSearch_ = false;
    bool sidebarVisible_ = true;
    std::optional<std::string> selectedQuestionID_;
    std::optional<std::string> hoveredQuestionID_;
    std::set<std::string> expandedSources_;
    std::set<std::string> expandedSteps_;
    std::set<std::string> collapsedSteps_;
};

}  // namespace tessaloom
