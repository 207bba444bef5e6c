#pragma once
#include "TessaloomCore/Chat/ProjectStore.hpp"

#include <QDialog>
#include <QPointer>
#include <map>
#include <string>

class QLabel;
class QLineEdit;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace tessaloom {

class ChatState;
class ProjectPill;
class ProjectState;

// One proposal: its target, goal, reason and items, with accept and dismiss.
// The name typed for a new project is the card's own and survives reloads
// while the proposal stays.
class ProjectProposalCard : public QWidget {
    Q_OBJECT
public:
    ProjectProposalCard(ProjectState& projects, ProjectProposal proposal, QWidget* parent = nullptr);
    void setProposal(const ProjectProposal& proposal);
    void setCanAccept(bool canAccept);

    QString title() const;
    ProjectPill* acceptButton() const { return accept_; }

signals:
    // The proposal was accepted: where its items went, in words.
    void accepted(const QString& outcome);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyTarget();
    void applyAccept();

    ProjectState& projects_;
    ProjectProposal proposal_;
    bool canAccept_ = true;
    QLabel* target_;
    QLineEdit* name_;
    QLabel* goal_;
    QToolButton* disclosure_;
    QWidget* details_;
    ProjectPill* accept_;
};

// The organizer's proposals: review, accept or dismiss them, and start or
// stop the check for new items. Everything goes through the projects model.
class ProjectProposalsSheet : public QDialog {
    Q_OBJECT
public:
    // `chat` tells whether an answer is being written; none: never.
    ProjectProposalsSheet(ProjectState& projects, ChatState* chat, QWidget* parent = nullptr);

    ProjectProposalCard* card(const std::string& proposalID) const;
    ProjectPill* checkButton() const { return checkButton_; }

private:
    void apply();
    bool answering() const;

    ProjectState& projects_;
    QPointer<ChatState> chat_;
    QLabel* error_;
    QLabel* outcome_;
    QLabel* answeringNote_;
    QStackedWidget* stack_;
    QVBoxLayout* cards_;
    QLabel* emptySymbol_;
    QLabel* emptyTitle_;
    QWidget* progress_;
    ProjectPill* checkButton_;
    std::map<std::string, ProjectProposalCard*> byID_;
};

}  // namespace tessaloom
