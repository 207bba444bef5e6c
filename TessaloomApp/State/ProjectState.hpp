#pragma once
#include "TessaloomApp/Model/BackgroundJobs.hpp"
#include "TessaloomApp/State/ListReads.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tessaloom {

class LLMClient;
class TLDatabase;

// The model behind every projects screen: the projects, the organizer's
// pending proposals and the items that can belong to a project, as the
// store gives them, plus the LLM project check and every change the user
// makes. Lives on the GUI thread; only the organizer's passes run on a
// worker. Operations never throw: a failure lands in `error()`.
class ProjectState : public QObject {
    Q_OBJECT
public:
    using ClientFactory = std::function<std::shared_ptr<LLMClient>()>;

    // Reads the projects, proposals and items now, or on a worker (`items()`
    // stays empty and `listsRead()` false until they arrive), held by
    // `firstReads` until it lets them start.
    ProjectState(TLDatabase& db, ClientFactory makeClient, FirstRead firstRead = FirstRead::now,
                 FirstReads* firstReads = nullptr, QObject* parent = nullptr);
    ~ProjectState() override;

    const std::vector<ChatProject>& projects() const { return projects_; }
    const std::vector<ProjectProposal>& proposals() const { return proposals_; }
    const std::vector<ProjectItem>& items() const { return items_; }
    bool listsRead() const { return listsRead_; }
    bool checking() const { return checking_; }
    const std::optional<std::string>& error() const { return error_; }

    // Open to the project editor, which saves a new project itself and then
    // follows the same pattern: setError, reload, onChange.
    const ProjectStore& store() const { return store_; }
    void setError(std::optional<std::string> error);
    std::function<void()> onChange;
    // One organizer pass, run on a worker: the number of new items examined.
    std::function<int(TLDatabase&, LLMClient&, std::stop_token)> organize;
    struct Lists {
        std::vector<ChatProject> projects;
        std::vector<ProjectProposal> proposals;
        std::vector<ProjectItem> items;
    };
    // Reads the lists on a worker, the items page by page, and ends early
    // once the stop is asked for (a newer read is waiting).
    std::function<Lists(const ProjectStore&, std::stop_token)> readLists;

    // Reads the projects and proposals again now, and the items too; a state
    // that reads on workers (the program's) reads the items on one and hands
    // them over when read: a year's items take seconds.
    void reload();
    // Reads the lists again on a worker and hands them over when read; what
    // is shown stays until then. For changes made elsewhere (the library),
    // which a year of projects' items would otherwise hold the screen for.
    // Reads asked for in a burst are one read at a time (`ListReads`).
    void readOnWorker();
    void check();
    void stop();
    // Where an accepted proposal's items went: the project, whether it was
    // there before (a proposal for it, or a new one named as it is), and how
    // many items joined it.
    struct Accepted {
        ChatProject project;
        bool joined = false;
        std::size_t items = 0;
    };
    // None when the store refused: the reason is in `error()`.
    std::optional<Accepted> accept(const ProjectProposal& proposal, const std::string& title);
    void dismiss(const ProjectProposal& proposal);
    void move(const std::string& itemID, const std::optional<std::string>& projectID);
    void rename(const ChatProject& project, const std::string& title);
    bool update(const ChatProject& project, const std::string& title, const std::string& goal,
                const std::string& instructions, ProjectMemoryMode memoryMode);
    // Deletes the project (its tasks stay, its conversations become general chats).
    void remove(const ChatProject& project);
    // Adds the folders the user chose (the screen asks) to the project's
    // sources.
    void connectFolders(const ChatProject& project, const std::vector<std::string>& chosen);
    using QObject::disconnect;
    void disconnect(const std::string& path, const ChatProject& project);

    // The project the item belongs to; none when it belongs to none or is unknown.
    std::optional<std::string> projectOf(const std::string& itemID) const;

signals:
    void projectsChanged();
    void proposalsChanged();
    void itemsChanged();
    void checkingChanged();
    void errorChanged();

private:
    // Runs one store change with the shared outcome: error, or clear error,
    // reload and onChange. Whether it succeeded.
    bool change(const std::function<void()>& call);
    void setChecking(bool checking);
    void runPass(std::uint64_t review, std::shared_ptr<LLMClient> llm, std::stop_token stop);
    void finishPass(std::uint64_t review, std::shared_ptr<LLMClient> llm, std::stop_token stop, int examined,
                    const std::optional<std::string>& failure, bool cancelled);
    void endCheck(std::uint64_t review);
    // Hands over what a worker read: the projects and proposals when they
    // changed, the items always.
    void take(Lists lists);

    TLDatabase& db_;
    ProjectStore store_;
    ClientFactory makeClient_;
    std::vector<ChatProject> projects_;
    std::vector<ProjectProposal> proposals_;
    std::vector<ProjectItem> items_;
    const FirstRead firstRead_;
    bool listsRead_ = true;
    bool checking_ = false;
    std::optional<std::string> error_;
    std::optional<std::stop_source> reviewTask_;
    std::optional<std::uint64_t> reviewID_;
    std::uint64_t lastReview_ = 0;
    bool reviewRequested_ = false;
    BackgroundJobs workers_;  // stopped and joined before the rest goes
    ListReads reads_{*this};
};

}  // namespace tessaloom
