#include "TessaloomCore/Chat/ProjectStore.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <map>

namespace tessaloom {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

constexpr std::size_t kSummaryCharacters = 1600;
constexpr std::size_t kTitleCharacters = 120;
constexpr std::size_t kGoalCharacters = 1000;

const json& required(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) throw json::out_of_range::create(403, std::string("key '") + key + "' not found", &j);
    return *it;
}

json parseObject(std::string_view text) {
    json j = json::parse(text);
    if (!j.is_object()) throw json::type_error::create(302, "a project record must be a JSON object", &j);
    return j;
}

ojson itemJSON(const ProjectItem& item) {
    ojson j{{"id", item.id}, {"title", item.title}, {"summary", item.summary}};
    if (item.projectID) j["projectID"] = *item.projectID;
    j["paths"] = item.paths;
    return j;
}

ProjectItem itemFrom(const json& j) {
    ProjectItem item;
    item.id = required(j, "id").get<std::string>();
    item.title = required(j, "title").get<std::string>();
    item.summary = required(j, "summary").get<std::string>();
    if (auto it = j.find("projectID"); it != j.end() && !it->is_null()) item.projectID = it->get<std::string>();
    item.paths = required(j, "paths").get<std::vector<std::string>>();
    return item;
}

void upsertDecision(Connection& c, const std::string& itemID, const std::string& decision) {
    c.run("INSERT INTO project_reviewed VALUES (?, ?) ON CONFLICT(item_id) DO UPDATE SET decision = excluded.decision",
          itemID, decision);
}

std::optional<std::string> decision(Connection& c, const std::string& itemID) {
    auto q = c.prepare("SELECT decision FROM project_reviewed WHERE item_id = ?");
    q.bind(1, itemID);
    if (!q.step()) return std::nullopt;
    return q.text(0);
}

std::optional<std::int64_t> decimalID(std::string_view text) {
    std::int64_t n = 0;
    if (text.starts_with('+')) text.remove_prefix(1);
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, n);
    if (text.empty() || ec != std::errc() || ptr != end) return std::nullopt;
    return n;
}

// Titles that differ only in spacing or case name the same project.
std::string titleKey(const std::string& text) {
    const icu::UnicodeString title = icu::UnicodeString::fromUTF8(text);
    icu::UnicodeString kept;
    for (int32_t i = 0; i < title.length();) {
        const UChar32 ch = title.char32At(i);
        if (!u_hasBinaryProperty(ch, UCHAR_WHITE_SPACE)) kept.append(ch);
        i += U16_LENGTH(ch);
    }
    std::string out;
    kept.toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string groupKey(const ProjectProposal& p) {
    if (p.projectID) return "project:" + *p.projectID;
    return "title:" + titleKey(p.title);
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

ChatToolError refusal(const char* message) { return ChatToolError::unavailable(message); }

}  // namespace

std::string_view toString(ProjectMemoryMode mode) {
    return mode == ProjectMemoryMode::projectOnly ? "projectOnly" : "allRecords";
}

std::string_view title(ProjectMemoryMode mode) {
    return mode == ProjectMemoryMode::projectOnly ? "프로젝트 전용" : "전체 기록 참고";
}

ChatProject::ChatProject(std::string title, std::string goal)
    : id(Crypto::uuidString()), title(std::move(title)), goal(std::move(goal)), updatedAt(systemNow()) {}

std::string ChatProject::toJSON() const {
    return ojson{{"id", id},
                 {"title", title},
                 {"goal", goal},
                 {"paths", paths},
                 {"instructions", instructions},
                 {"memoryMode", toString(memoryMode)},
                 {"updatedAt", updatedAt}}
        .dump();
}

ChatProject ChatProject::fromJSON(std::string_view text) {
    const json j = parseObject(text);
    ChatProject p;
    p.id = required(j, "id").get<std::string>();
    p.title = required(j, "title").get<std::string>();
    p.goal = required(j, "goal").get<std::string>();
    p.updatedAt = required(j, "updatedAt").get<double>();
    if (auto it = j.find("paths"); it != j.end() && !it->is_null()) p.paths = it->get<std::vector<std::string>>();
    if (auto it = j.find("instructions"); it != j.end() && !it->is_null()) p.instructions = it->get<std::string>();
    if (auto it = j.find("memoryMode"); it != j.end() && !it->is_null()) {
        const auto mode = it->get<std::string>();
        if (mode == "projectOnly") p.memoryMode = ProjectMemoryMode::projectOnly;
        else if (mode != "allRecords") throw json::type_error::create(302, "unknown memory mode " + mode, &j);
    }
    return p;
}

std::string ProjectProposal::toJSON() const {
    ojson j{{"id", id}};
    if (projectID) j["projectID"] = *projectID;
    j["title"] = title;
    j["goal"] = goal;
    j["reason"] = reason;
    j["items"] = ojson::array();
    for (const auto& item : items) j["items"].push_back(itemJSON(item));
    return j.dump();
}

ProjectProposal ProjectProposal::fromJSON(std::string_view text) {
    const json j = parseObject(text);
    ProjectProposal p;
    p.id = required(j, "id").get<std::string>();
    if (auto it = j.find("projectID"); it != j.end() && !it->is_null()) p.projectID = it->get<std::string>();
    p.title = required(j, "title").get<std::string>();
    p.goal = required(j, "goal").get<std::string>();
    p.reason = required(j, "reason").get<std::string>();
    const auto& items = required(j, "items");
    if (!items.is_array()) throw json::type_error::create(302, "items must be an array", &items);
    for (const auto& item : items) p.items.push_back(itemFrom(item));
    return p;
}

// Instance operations, one transaction each.

std::vector<ChatProject> ProjectStore::projects() const {
    return db_.read([](Connection& c) { return projects(c); });
}

std::vector<ProjectItem> ProjectStore::items() const {
    return db_.read([](Connection& c) { return items(c); });
}

void ProjectStore::save(const ChatProject& project) const {
    db_.write([&](Connection& c) { save(project, c); });
}

void ProjectStore::move(const std::vector<std::string>& itemIDs, const std::optional<std::string>& projectID) const {
    const std::set<std::string> distinct(itemIDs.begin(), itemIDs.end());
    db_.write([&](Connection& c) {
        for (const auto& id : distinct) {
            move(id, projectID, c);
            upsertDecision(c, id, "manual");
            removeFromProposals(id, c);
        }
    });
}

void ProjectStore::remove(const std::string& projectID) const {
    db_.write([&](Connection& c) {
        for (const auto& item : items(c))
            if (item.projectID == projectID) upsertDecision(c, item.id, "manual");
        for (const auto& proposal : proposals(c))
            if (proposal.projectID == projectID) c.run("DELETE FROM project_proposals WHERE id = ?", proposal.id);
        c.run("UPDATE app_automations SET payload = json_remove(payload, '$.scope.projectID') "
              "WHERE json_extract(payload, '$.scope.projectID') = ?",
              projectID);
        c.run("DELETE FROM app_projects WHERE id = ?", projectID);
    });
}

ChatScope ProjectStore::scope(const ChatConversation& conversation) const {
    return db_.read([&](Connection& c) {
        ChatScope scope = conversation.scope;
        scope.conversationID = conversation.id;
        std::optional<std::string> projectID = conversation.projectID;
        {
            auto q = c.prepare("SELECT project_id FROM app_conversations WHERE id = ?");
            q.bind(1, conversation.id);
            if (q.step()) projectID = q.optText(0);
        }
        scope.projectID = projectID;
        scope.libraryIDs = LibraryStore::sourceIDs(conversation.id, projectID, c);
        if (!projectID) return scope;
        const auto all = projects(c);
        const auto project = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.id == *projectID; });
        if (project == all.end()) throw refusal("프로젝트가 삭제되었습니다.");
        std::set<std::string> paths(scope.paths.begin(), scope.paths.end());
        paths.insert(project->paths.begin(), project->paths.end());
        scope.paths.assign(paths.begin(), paths.end());
        return scope;
    });
}

// Static operations inside the caller's transaction.

std::vector<ChatProject> ProjectStore::projects(Connection& c) {
    auto q = c.prepare("SELECT payload FROM app_projects ORDER BY updated_at DESC");
    std::vector<ChatProject> out;
    while (q.step()) out.push_back(ChatProject::fromJSON(q.text(0)));
    return out;
}

namespace {

// A task as an item: its title, project, and a summary of its newest three
// sessions and the resources its sessions touched. `where` narrows the
// tasks and orders them; `?` of it are bound by the caller. A task's
// sessions are reached through its links (CROSS JOIN keeps that order):
// going through every session by time instead, as SQLite chooses for a store
// it has no statistics of, visits a year's sixty thousand sessions for each
// task and keeps the program from starting for minutes.
std::string taskItems(std::string_view where) {
    return std::string(R"SQL(
SELECT t.id, t.title, pt.project_id,
  (SELECT group_concat(props, char(10)) FROM (
      SELECT s.props FROM edges e CROSS JOIN nodes s ON s.id = e.src
      WHERE e.dst = t.id AND e.type = 'PART_OF' AND s.label = 'Session' ORDER BY s.updated_at DESC LIMIT 3)),
  (SELECT group_concat(r.title, ', ') FROM edges p
      JOIN edges tt ON tt.src = p.src AND tt.type = 'TOUCHED'
      JOIN nodes r ON r.id = tt.dst AND r.label = 'Resource'
      WHERE p.dst = t.id AND p.type = 'PART_OF'),
  t.updated_at
FROM nodes t LEFT JOIN project_tasks pt ON pt.task_id = t.id
WHERE t.label = 'Task')SQL") + std::string(where);
}

ProjectItem taskItem(const Statement& q) {
    ProjectItem item;
    item.id = "task:" + std::to_string(q.int64(0));
    item.title = q.text(1);
    item.projectID = q.optText(2);
    item.summary = Text::prefix(q.optText(3).value_or("") + "\n자료: " + q.optText(4).value_or(""), kSummaryCharacters);
    return item;
}

// Columns of a conversation row that conversationItem reads: id, payload,
// project, time.
constexpr const char* kConversationColumns = "SELECT id, payload, project_id, updated_at FROM app_conversations";

// The last four complete messages of a conversation, oldest first.
Statement recentMessages(Connection& c) {
    return c.prepare(R"SQL(
SELECT json_extract(payload, '$.text') FROM app_messages
WHERE conversation_id = ? AND json_extract(payload, '$.status') = 'complete'
ORDER BY created_at DESC, rowid DESC LIMIT 4)SQL");
}

// A conversation as an item, summarised by its last four complete messages
// (`recent`: recentMessages); none when it has none with text.
std::optional<ProjectItem> conversationItem(Statement& recent, const Statement& row) {
    recent.reset();
    recent.bindAll(row.text(0));
    std::vector<std::string> texts;
    while (recent.step()) texts.push_back(recent.optText(0).value_or(""));
    std::reverse(texts.begin(), texts.end());
    const auto joined = Text::joined(texts, "\n");
    if (joined.empty()) return std::nullopt;
    const auto conversation = ChatConversation::fromJSON(row.text(1));
    return ProjectItem{"conversation:" + row.text(0), conversation.title, Text::prefix(joined, kSummaryCharacters),
                       row.optText(2), conversation.scope.paths};
}

}  // namespace

std::vector<ProjectItem> ProjectStore::items(Connection& c) {
    std::vector<ProjectItem> out;
    {
        auto q = c.prepare(taskItems(" ORDER BY t.updated_at DESC"));
        while (q.step()) out.push_back(taskItem(q));
    }
    auto q = c.prepare(std::string(kConversationColumns) + " ORDER BY updated_at DESC");
    auto recent = recentMessages(c);
    while (q.step())
        if (auto item = conversationItem(recent, q)) out.push_back(std::move(*item));
    return out;
}

ProjectStore::ItemsPage ProjectStore::itemsPage(const std::optional<ItemsPageEnd>& after, int limit) const {
    return db_.read([&](Connection& c) {
        struct Dated {
            double at;
            ProjectItem item;
        };
        const auto limitRows = static_cast<std::size_t>(std::max(limit, 0));
        const auto bindAfter = [&](Statement& q) {
            if (after) q.bindAll(after->updatedAt, after->id);
            q.bind(3, static_cast<std::int64_t>(limitRows));
        };
        std::vector<Dated> tasks, conversations;
        {
            auto q = c.prepare(taskItems(std::string(after ? " AND (t.updated_at < ?1 OR (t.updated_at = ?1 AND "
                                                             "'task:' || t.id < ?2))"
                                                           : "") +
                                         " ORDER BY t.updated_at DESC, 'task:' || t.id DESC LIMIT ?3"));
            bindAfter(q);
            while (q.step()) tasks.push_back({q.real(5), taskItem(q)});
        }
        {
            // Conversations without a complete message are no items: read on
            // until the page is full or none are left.
            auto q = c.prepare(std::string(kConversationColumns) +
                               (after ? " WHERE updated_at < ?1 OR (updated_at = ?1 AND 'conversation:' || id < ?2)" : "") +
                               " ORDER BY updated_at DESC, 'conversation:' || id DESC");
            if (after) q.bindAll(after->updatedAt, after->id);
            auto recent = recentMessages(c);
            while (conversations.size() < limitRows && q.step())
                if (auto item = conversationItem(recent, q)) conversations.push_back({q.real(3), std::move(*item)});
        }
        const auto newer = [](const Dated& a, const Dated& b) {
            return a.at != b.at ? a.at > b.at : a.item.id > b.item.id;
        };
        std::vector<Dated> merged;
        std::merge(std::make_move_iterator(tasks.begin()), std::make_move_iterator(tasks.end()),
                   std::make_move_iterator(conversations.begin()), std::make_move_iterator(conversations.end()),
                   std::back_inserter(merged), newer);
        ItemsPage page;
        for (std::size_t i = 0; i < merged.size() && i < limitRows; ++i) page.items.push_back(std::move(merged[i].item));
        if (merged.size() >= limitRows && limitRows > 0)
            page.next = ItemsPageEnd{merged[limitRows - 1].at, page.items.back().id};
        return page;
    });
}

std::vector<ProjectItem> ProjectStore::items(const std::string& projectID) const {
    return db_.read([&](Connection& c) {
        std::vector<ProjectItem> out;
        {
            auto q = c.prepare(taskItems(" AND pt.project_id = ? ORDER BY t.updated_at DESC"));
            q.bindAll(projectID);
            while (q.step()) out.push_back(taskItem(q));
        }
        auto q = c.prepare(std::string(kConversationColumns) + " WHERE project_id = ? ORDER BY updated_at DESC");
        q.bindAll(projectID);
        auto recent = recentMessages(c);
        while (q.step())
            if (auto item = conversationItem(recent, q)) out.push_back(std::move(*item));
        return out;
    });
}

void ProjectStore::save(const ChatProject& project, Connection& c) {
    c.run("INSERT INTO app_projects VALUES (?, ?, ?) ON CONFLICT(id) DO UPDATE SET payload = excluded.payload, "
          "updated_at = excluded.updated_at",
          project.id, project.updatedAt, project.toJSON());
}

void ProjectStore::save(const ProjectProposal& proposal, Connection& c) {
    c.run("INSERT INTO project_proposals VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET payload = excluded.payload",
          proposal.id, proposal.toJSON());
}

void ProjectStore::move(const std::string& itemID, const std::optional<std::string>& projectID, Connection& c) {
    if (projectID) {
        const auto all = projects(c);
        if (std::none_of(all.begin(), all.end(), [&](const auto& p) { return p.id == *projectID; }))
            throw refusal("프로젝트를 찾을 수 없습니다.");
    }
    if (itemID.starts_with("task:")) {
        if (const auto n = decimalID(std::string_view(itemID).substr(5))) {
            if (c.scalarInt("SELECT EXISTS(SELECT 1 FROM nodes WHERE id = ? AND label = 'Task')", *n).value_or(0) != 1)
                throw refusal("업무를 찾을 수 없습니다.");
            c.run("DELETE FROM project_tasks WHERE task_id = ?", *n);
            if (projectID) c.run("INSERT INTO project_tasks VALUES (?, ?)", *n, *projectID);
            return;
        }
    } else if (itemID.starts_with("conversation:")) {
        const auto id = itemID.substr(13);
        if (c.scalarInt("SELECT EXISTS(SELECT 1 FROM app_conversations WHERE id = ?)", id).value_or(0) != 1)
            throw refusal("대화를 찾을 수 없습니다.");
        c.run("UPDATE app_conversations SET project_id = ? WHERE id = ?", projectID, id);
        return;
    }
    throw refusal("옮길 항목을 찾을 수 없습니다.");
}

void ProjectStore::mergeTask(std::int64_t merged, std::int64_t surviving, Connection& c) {
    const auto from = decision(c, "task:" + std::to_string(merged));
    if (!from) return;
    const auto into = decision(c, "task:" + std::to_string(surviving));
    if (into && *into != "seen") return;
    if (into && *from == "seen") return;
    mark("task:" + std::to_string(surviving), *from, c);
}

std::vector<ProjectProposal> ProjectStore::proposals(Connection& c) {
    auto q = c.prepare("SELECT payload FROM project_proposals ORDER BY rowid");
    std::vector<ProjectProposal> out;
    while (q.step()) out.push_back(ProjectProposal::fromJSON(q.text(0)));
    return out;
}

void ProjectStore::mark(const std::string& itemID, const std::string& decision, Connection& c) {
    upsertDecision(c, itemID, decision);
}

void ProjectStore::removeFromProposals(const std::string& itemID, Connection& c) {
    for (auto proposal : proposals(c)) {
        const auto before = proposal.items.size();
        std::erase_if(proposal.items, [&](const ProjectItem& item) { return item.id == itemID; });
        if (proposal.items.size() == before) continue;
        if (proposal.items.empty()) c.run("DELETE FROM project_proposals WHERE id = ?", proposal.id);
        else save(proposal, c);
    }
}

std::vector<ProjectStore::Group> ProjectStore::proposalGroups(Connection& c) {
    std::vector<Group> groups;
    std::map<std::string, std::size_t> byKey;
    for (const auto& proposal : proposals(c)) {
        const auto key = groupKey(proposal);
        auto found = byKey.find(key);
        if (found == byKey.end()) {
            byKey.emplace(key, groups.size());
            groups.push_back({proposal, {proposal.id}});
            continue;
        }
        auto& [merged, ids] = groups[found->second];
        ids.push_back(proposal.id);
        for (const auto& item : proposal.items)
            if (std::none_of(merged.items.begin(), merged.items.end(), [&](const auto& i) { return i.id == item.id; }))
                merged.items.push_back(item);
        std::vector<std::string> lines;
        for (std::size_t start = 0;;) {
            const auto end = merged.reason.find('\n', start);
            lines.push_back(merged.reason.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (!contains(lines, proposal.reason)) merged.reason += "\n" + proposal.reason;
    }
    return groups;
}

ProjectReview ProjectStore::review(int limit) const {
    return db_.read([&](Connection& c) {
        std::set<std::string> pending;
        const auto groups = proposalGroups(c);
        for (const auto& [proposal, ids] : groups)
            for (const auto& item : proposal.items) pending.insert(item.id);
        std::map<std::string, std::string> decisions;
        {
            auto q = c.prepare("SELECT * FROM project_reviewed");
            while (q.step()) decisions[q.text(0)] = q.text(1);
        }
        std::vector<ProjectItem> fresh, context;
        for (auto& item : items(c)) {
            if (item.projectID || pending.contains(item.id)) continue;
            const auto d = decisions.find(item.id);
            if (d == decisions.end()) {
                if (static_cast<int>(fresh.size()) < limit) fresh.push_back(std::move(item));
            } else if (d->second == "seen") {
                if (static_cast<int>(context.size()) < limit) context.push_back(std::move(item));
            }
        }
        ProjectReview review;
        for (const auto& item : fresh) review.newIDs.insert(item.id);
        review.items = std::move(fresh);
        review.items.insert(review.items.end(), context.begin(), context.end());
        for (const auto& project : projects(c))
            review.destinations.push_back({"project:" + project.id, project.title, project.goal});
        for (const auto& [proposal, ids] : groups)
            review.destinations.push_back({"proposal:" + proposal.id, proposal.title, proposal.goal});
        return review;
    });
}

void ProjectStore::record(const std::vector<ProjectSuggestion>& suggestions, const ProjectReview& review) const {
    db_.write([&](Connection& c) {
        std::map<std::string, ProjectItem> reviewed, current;
        for (const auto& item : review.items) reviewed.emplace(item.id, item);
        for (auto& item : items(c)) current.emplace(item.id, std::move(item));

        constexpr const char* kUnclear = "프로젝트 제안의 내용을 확인하지 못했습니다.";
        constexpr const char* kTaken = "제안에 중복되거나 이미 옮겨진 항목이 있습니다. 다시 확인하세요.";
        std::set<std::string> used;
        for (const auto& s : suggestions) {
            if (Text::trimmed(s.title).empty() || Text::trimmed(s.goal).empty() || Text::trimmed(s.reason).empty())
                throw refusal(kUnclear);
            if (s.items.empty() || (s.target.empty() && s.items.size() < 2)) throw refusal(kUnclear);
            if (std::none_of(s.items.begin(), s.items.end(), [&](const auto& id) { return review.newIDs.contains(id); }))
                throw refusal(kUnclear);
            if (!s.target.empty() && std::none_of(review.destinations.begin(), review.destinations.end(),
                                                  [&](const auto& d) { return d.id == s.target; }))
                throw refusal(kUnclear);
            for (const auto& id : s.items) {
                const auto now = current.find(id);
                const auto d = decision(c, id);
                if (!reviewed.contains(id) || now == current.end() || now->second.projectID ||
                    (d && *d != "seen") || !used.insert(id).second)
                    throw refusal(kTaken);
            }
        }

        for (const auto& s : suggestions) {
            std::vector<ProjectItem> resolved;
            for (const auto& id : s.items) resolved.push_back(current.at(id));
            if (s.target.starts_with("proposal:")) {
                const auto id = s.target.substr(9);
                auto stored = proposals(c);
                auto it = std::find_if(stored.begin(), stored.end(), [&](const auto& p) { return p.id == id; });
                if (it == stored.end()) throw refusal("대기 중인 제안이 변경되었습니다. 다시 확인하세요.");
                it->items.insert(it->items.end(), resolved.begin(), resolved.end());
                save(*it, c);
            } else if (!s.target.empty()) {
                const auto id = s.target.starts_with("project:") ? s.target.substr(8) : s.target;
                const auto all = projects(c);
                auto it = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.id == id; });
                if (it == all.end()) throw refusal("대상 프로젝트가 삭제되었습니다. 다시 확인하세요.");
                save(ProjectProposal{Crypto::uuidString(), it->id, it->title, it->goal,
                                     Text::prefix(s.reason, kGoalCharacters), std::move(resolved)},
                     c);
            } else {
                save(ProjectProposal{Crypto::uuidString(), std::nullopt, Text::prefix(s.title, kTitleCharacters),
                                     Text::prefix(s.goal, kGoalCharacters), Text::prefix(s.reason, kGoalCharacters),
                                     std::move(resolved)},
                     c);
            }
        }

        for (const auto& id : review.newIDs)
            if (!decision(c, id)) upsertDecision(c, id, "seen");

        for (const auto& [merged, ids] : proposalGroups(c)) {
            if (ids.size() < 2) continue;
            save(merged, c);
            for (std::size_t i = 1; i < ids.size(); ++i) c.run("DELETE FROM project_proposals WHERE id = ?", ids[i]);
        }
    });
}

std::vector<ProjectProposal> ProjectStore::proposals() const {
    return db_.read([](Connection& c) {
        std::vector<ProjectProposal> out;
        for (auto& [proposal, ids] : proposalGroups(c)) out.push_back(std::move(proposal));
        return out;
    });
}

ChatProject ProjectStore::accept(const std::string& proposalID, const std::string& title) const {
    return db_.write([&](Connection& c) {
        const auto groups = proposalGroups(c);
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return contains(g.second, proposalID); });
        if (group == groups.end()) throw refusal("제안을 찾을 수 없습니다.");
        const auto& [proposal, ids] = *group;
        const auto current = items(c);
        for (const auto& item : proposal.items) {
            const auto now = std::find_if(current.begin(), current.end(), [&](const auto& i) { return i.id == item.id; });
            if (now == current.end() || now->projectID)
                throw refusal("제안의 항목이 변경되었습니다. 제안을 무시한 뒤 다시 확인하세요.");
        }
        ChatProject project;
        if (proposal.projectID) {
            const auto all = projects(c);
            const auto it = std::find_if(all.begin(), all.end(), [&](const auto& p) { return p.id == *proposal.projectID; });
            if (it == all.end()) throw refusal("프로젝트를 찾을 수 없습니다.");
            project = *it;
        } else {
            const auto trimmedTitle = Text::trimmed(title);
            if (trimmedTitle.empty()) throw refusal("프로젝트 이름을 입력하세요.");
            // A project of that name already there takes the items, as the
            // sidebar and the graph would otherwise show two of one name.
            if (auto same = namesake(projects(c), trimmedTitle))
                project = std::move(*same);
            else
                project = ChatProject(Text::prefix(trimmedTitle, kTitleCharacters), proposal.goal);
        }
        project.updatedAt = systemNow();
        save(project, c);
        for (const auto& item : proposal.items) move(item.id, project.id, c);
        for (const auto& id : ids) c.run("DELETE FROM project_proposals WHERE id = ?", id);
        return project;
    });
}

std::optional<ChatProject> ProjectStore::namesake(const std::vector<ChatProject>& projects, const std::string& title) {
    const std::string key = titleKey(Text::prefix(Text::trimmed(title), kTitleCharacters));
    if (key.empty()) return std::nullopt;
    const auto same = std::ranges::find_if(projects, [&](const ChatProject& p) { return titleKey(p.title) == key; });
    if (same == projects.end()) return std::nullopt;
    return *same;
}

void ProjectStore::dismiss(const std::string& proposalID) const {
    db_.write([&](Connection& c) {
        const auto groups = proposalGroups(c);
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return contains(g.second, proposalID); });
        if (group == groups.end()) return;
        for (const auto& item : group->first.items) upsertDecision(c, item.id, "dismissed");
        for (const auto& id : group->second) c.run("DELETE FROM project_proposals WHERE id = ?", id);
    });
}

}  // namespace tessaloom
