#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessaloom {

class TLDatabase;
class Connection;

enum class ProjectMemoryMode { allRecords, projectOnly };
std::string_view toString(ProjectMemoryMode mode);
// "전체 기록 참고" or "프로젝트 전용".
std::string_view title(ProjectMemoryMode mode);

struct ChatProject {
    std::string id;
    std::string title;
    std::string goal;
    std::vector<std::string> paths;
    std::string instructions;
    ProjectMemoryMode memoryMode = ProjectMemoryMode::allRecords;
    double updatedAt = 0;

    ChatProject() = default;
    ChatProject(std::string title, std::string goal);  // a new project: fresh id, updated now
    bool operator==(const ChatProject&) const = default;
    std::string toJSON() const;
    static ChatProject fromJSON(std::string_view json);
};

// A task ("task:<node id>") or a conversation ("conversation:<id>") as a
// member or a candidate member of a project.
struct ProjectItem {
    std::string id;
    std::string title;
    std::string summary;
    std::optional<std::string> projectID;
    std::vector<std::string> paths;

    bool isTask() const { return id.starts_with("task:"); }
    bool operator==(const ProjectItem&) const = default;
};

struct ProjectProposal {
    std::string id;
    std::optional<std::string> projectID;  // none: a new project
    std::string title;
    std::string goal;
    std::string reason;
    std::vector<ProjectItem> items;

    bool operator==(const ProjectProposal&) const = default;
    std::string toJSON() const;
    static ProjectProposal fromJSON(std::string_view json);
};

// One group of the organizer's answer.
struct ProjectSuggestion {
    std::string target;  // empty: a new project; else "project:<id>" or "proposal:<id>"
    std::string title;
    std::string goal;
    std::string reason;
    std::vector<std::string> items;
};

struct ProjectReview {
    struct Destination {
        std::string id;  // "project:<id>" or "proposal:<id>"
        std::string title;
        std::string goal;
    };
    std::vector<ProjectItem> items;  // new items, then context items
    std::set<std::string> newIDs;
    std::vector<Destination> destinations;
};

// Projects and their members, and the organizer's pending proposals. Each
// instance call is one transaction; the static calls run inside the caller's.
class ProjectStore {
public:
    explicit ProjectStore(TLDatabase& db) : db_(db) {}

    std::vector<ChatProject> projects() const;
    // Every task, then every conversation with a complete message.
    std::vector<ProjectItem> items() const;
    // Where a page of items ends: its last item's time and id.
    struct ItemsPageEnd {
        double updatedAt = 0;
        std::string id;
        bool operator==(const ItemsPageEnd&) const = default;
    };
    struct ItemsPage {
        std::vector<ProjectItem> items;
        std::optional<ItemsPageEnd> next;  // none: this was the last page
    };
    // The items of `items()` newest first (tasks and conversations by their
    // last change), at most `limit` after `after` (none: from the newest).
    // A page costs the same however large the store grows.
    ItemsPage itemsPage(const std::optional<ItemsPageEnd>& after, int limit) const;
    // The tasks and conversations of one project, as `items()` gives them.
    std::vector<ProjectItem> items(const std::string& projectID) const;
    void save(const ChatProject& project) const;
    // Moves items by hand: each is recorded as placed by the user and leaves
    // every pending proposal. All or nothing.
    void move(const std::vector<std::string>& itemIDs, const std::optional<std::string>& projectID) const;
    void move(const std::string& itemID, const std::optional<std::string>& projectID) const {
        move(std::vector<std::string>{itemID}, projectID);
    }
    void remove(const std::string& projectID) const;
    // What a conversation may read, derived afresh from its project.
    ChatScope scope(const ChatConversation& conversation) const;

    ProjectReview review(int limit) const;
    void record(const std::vector<ProjectSuggestion>& suggestions, const ProjectReview& review) const;
    std::vector<ProjectProposal> proposals() const;
    ChatProject accept(const std::string& proposalID, const std::string& title) const;
    // The project among `projects` that a new project named `title` joins
    // instead of being made: titles that differ only in spacing or case name
    // the same project.
    static std::optional<ChatProject> namesake(const std::vector<ChatProject>& projects, const std::string& title);
    void dismiss(const std::string& proposalID) const;

    static std::vector<ChatProject> projects(Connection& c);
    static std::vector<ProjectItem> items(Connection& c);
    static void save(const ChatProject& project, Connection& c);
    static void save(const ProjectProposal& proposal, Connection& c);
    static void move(const std::string& itemID, const std::optional<std::string>& projectID, Connection& c);
    static void mergeTask(std::int64_t merged, std::int64_t surviving, Connection& c);
    static std::vector<ProjectProposal> proposals(Connection& c);
    static void mark(const std::string& itemID, const std::string& decision, Connection& c);
    static void removeFromProposals(const std::string& itemID, Connection& c);

private:
    using Group = std::pair<ProjectProposal, std::vector<std::string>>;
    static std::vector<Group> proposalGroups(Connection& c);
    TLDatabase& db_;
};

}  // namespace tessaloom
