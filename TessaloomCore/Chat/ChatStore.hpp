#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"
#include "TessaloomCore/Chat/ChatSkill.hpp"

#include <filesystem>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessaloom {

class TLDatabase;
class Connection;

// Conversations, their messages and the scheduled automations. Every call is
// one transaction; the store keeps nothing between calls.
class ChatStore {
public:
    explicit ChatStore(TLDatabase& db) : db_(db) {}

    std::vector<ChatConversation> conversations() const;
    // Where a page of conversations ends: its last conversation's time and id.
    struct ConversationPageEnd {
        double updatedAt = 0;
        std::string id;
        bool operator==(const ConversationPageEnd&) const = default;
    };
    // A page of `conversations()`, newest first: at most `limit`, those
    // after `after` (the end of the previous page; none: from the newest).
    // A page costs the same however many conversations the store holds.
    std::vector<ChatConversation> conversationsPage(const std::optional<ConversationPageEnd>& after, int limit) const;
    // Every pinned conversation, newest pin first.
    std::vector<ChatConversation> pinnedConversations() const;
    // The newest complete, non-empty answer or question of each conversation,
    // cut to 240 characters; "" for a conversation without one.
    std::map<std::string, std::string> conversationPreviews() const;
    // The same for the conversations named.
    std::map<std::string, std::string> conversationPreviews(const std::vector<std::string>& ids) const;
    void save(const ChatConversation& conversation) const;
    void setPinned(const std::string& id, bool pinned, double at) const;
    std::vector<ChatSearchHit> searchConversations(const std::string& query, int limit) const;
    void deleteConversations(const std::vector<std::string>& ids) const;
    void deleteConversation(const std::string& id) const { deleteConversations({id}); }
    void renameConversation(const std::string& id, const std::string& title) const;

    std::vector<ConversationMessage> messages(const std::string& conversationID) const;
    void save(const ConversationMessage& message) const;

    std::vector<ChatAutomation> automations() const;
    void save(const ChatAutomation& automation) const;
    void deleteAutomation(const std::string& id) const;

    // Answers and automation runs that the end of the application cut short;
    // with `startedBefore`, only answers begun before that time (the answers
    // of this process, begun after it, are running).
    void recoverInterruptedRuns(std::optional<double> startedBefore = std::nullopt) const;
    // The conversation, the question and its running answer, all or nothing.
    void startTurn(const ChatConversation& conversation, const ConversationMessage& user,
                   const ConversationMessage& answer) const;
    void approve(const ChatAutomation& automation, const ConversationMessage& message) const;

    // Skills: the catalogue's, with stored edits in place and deleted ones
    // gone, then the user's own. `catalogue` is the shipped one by default.
    std::vector<ChatSkill> skills() const;
    std::vector<std::string> pinnedSkillIDs() const;
    // At most six visible skills, each once; anything else is refused whole.
    void setPinnedSkills(const std::vector<std::string>& ids) const;
    ChatSkill addSkill(const std::string& title, const std::string& instructions, const std::string& summary) const;
    ChatSkill updateSkill(const ChatSkill& skill, const std::string& title, const std::string& instructions,
                          const std::string& summary) const;
    void deleteSkill(const ChatSkill& skill) const;
    void setSkillCatalogue(std::filesystem::path catalogue) { catalogue_ = std::move(catalogue); }

    // Inside the task merge's own write: focus entries of conversations and
    // automations that name a merged task now name the surviving task `to`,
    // titled `title`; an entry that would repeat an earlier one goes.
    static void moveFocus(const std::vector<std::string>& from, const std::string& to, const std::string& title,
                          Connection& c);

private:
    static void upsertConversation(Connection& c, const ChatConversation& conversation, const std::string& payload);
    ChatSkill storeSkill(const ChatSkill& skill, const std::string& title, const std::string& instructions,
                         const std::string& summary, bool isEdit) const;
    TLDatabase& db_;
    std::filesystem::path catalogue_ = ChatSkill::folder() / "catalog.json";
};

// "a\%b": the text escaped for a LIKE pattern with ESCAPE '\'.
std::string likeEscaped(std::string_view text);

}  // namespace tessaloom
