#pragma once
#include "TessaloomCore/Chat/ProjectStore.hpp"

#include <QPointer>
#include <QScrollArea>
#include <functional>

class QGridLayout;
class QLabel;
class QSpacerItem;

namespace tessaloom {

class ChatState;
class ProjectState;

// The projects page: every project as a card in two columns, creating a
// project, and the organizer's proposals with how many items wait in them.
class ProjectListView : public QScrollArea {
    Q_OBJECT
public:
    ProjectListView(ProjectState& projects, ChatState* chat, std::function<void(const ChatProject&)> onOpen,
                    QWidget* parent = nullptr);

    // The number of tasks and chats waiting in proposals.
    static std::size_t proposalCount(const std::vector<ProjectProposal>& proposals);

    QLabel* hint() const { return hint_; }
    QWidget* grid() const { return grid_; }
    QWidget* emptyState() const { return empty_; }
    // The sheets the buttons open (tests drive them).
    void openEditor();
    void openProposals();

private:
    void apply();

    ProjectState& projects_;
    QPointer<ChatState> chat_;
    std::function<void(const ChatProject&)> onOpen_;
    QLabel* hint_;
    QWidget* grid_;
    QGridLayout* cards_;
    QWidget* empty_;
    QSpacerItem* gap_;
};

}  // namespace tessaloom
