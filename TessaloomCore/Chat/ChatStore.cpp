#include "TessaloomCore/Chat/ChatStore.hpp"

#include "TessaloomCore/Chat/ChatBlocks.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Storage/Migrations.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace tessaloom {
namespace {

constexpr int kPreviewCharacters = 240;
constexpr std::size_t kSnippetCharacters = 120;
constexpr std::size_t kSnippetLead = 20;

ChatConversation conversationFromRow(const Statement& q) {
    auto conversation = ChatConversation::fromJSON(q.text(0));
    conversation.projectID = q.optText(1);
    conversation.pinnedAt = q.optReal(2);
    return conversation;
}

}  // namespace

std::string likeEscaped(std::string_view text) {
    std::string out;
    for (char ch : text) {
        if (ch == '\\' || ch == '%' || ch == '_') out += '\\';
        out += ch;
    }
    return out;
}

std::vector<ChatConversation> ChatStore::conversations() const {
    return db_.read([](Connection& c) {
        auto q = c.prepare("SELECT payload, project_id, pinned_at FROM app_conversations ORDER BY updated_at DESC");
        std::vector<ChatConversation> out;
        while (q.step()) out.push_back(conversationFromRow(q));
        return out;
    });
}

std::vector<ChatConversation> ChatStore::conversationsPage(const std::optional<ConversationPageEnd>& after,
                                                           int limit) const {
    return db_.read([&](Connection& c) {
        auto q = after ? c.prepare("SELECT payload, project_id, pinned_at, id, updated_at FROM app_conversations "
                                   "WHERE updated_at < ?1 OR (updated_at = ?1 AND id < ?2) "
                                   "ORDER BY updated_at DESC, id DESC LIMIT ?3")
                       : c.prepare("SELECT payload, project_id, pinned_at, id, updated_at FROM app_conversations "
                                   "ORDER BY updated_at DESC, id DESC LIMIT ?3");
        if (after) q.bindAll(after->updatedAt, after->id);
        q.bind(3, std::max(limit, 0));
        std::vector<ChatConversation> out;
        while (q.step()) {
            // The page's order is the columns': the next page starts from them.
            out.push_back(conversationFromRow(q));
            out.back().id = q.text(3);
            out.back().updatedAt = q.real(4);
        }
        return out;
    });
}

std::vector<ChatConversation> ChatStore::pinnedConversations() const {
    return db_.read([](Connection& c) {
        auto q = c.prepare("SELECT payload, project_id, pinned_at FROM app_conversations WHERE pinned_at IS NOT NULL "
                           "ORDER BY pinned_at DESC");
        std::vector<ChatConversation> out;
        while (q.step()) out.push_back(conversationFromRow(q));
        return out;
    });
}

namespace {

constexpr const char* kPreviewOf = R"SQL(
SELECT c.id, COALESCE((
    SELECT substr(json_extract(m.payload, '$.text'), 1, ?1) FROM app_messages m
    WHERE m.conversation_id = c.id AND json_extract(m.payload, '$.status') = 'complete'
      AND json_extract(m.payload, '$.text') != ''
    ORDER BY m.created_at DESC, m.rowid DESC LIMIT 1), '')
FROM app_conversations c)SQL";

}  // namespace

std::map<std::string, std::string> ChatStore::conversationPreviews() const {
    return db_.read([](Connection& c) {
        auto q = c.prepare(kPreviewOf);
        q.bind(1, kPreviewCharacters);
        std::map<std::string, std::string> out;
        while (q.step()) out[q.text(0)] = q.text(1);
        return out;
    });
}

std::map<std::string, std::string> ChatStore::conversationPreviews(const std::vector<std::string>& ids) const {
    return db_.read([&](Connection& c) {
        auto q = c.prepare(std::string(kPreviewOf) + " WHERE c.id = ?2");
        std::map<std::string, std::string> out;
        for (const auto& id : ids) {
            q.reset();
            q.bind(1, kPreviewCharacters);
            q.bind(2, id);
            if (q.step()) out[q.text(0)] = q.text(1);
        }
        return out;
    });
}

void ChatStore::upsertConversation(Connection& c, const ChatConversation& conversation, const std::string& payload) {
    // The project column is the authority once the row exists: later moves
    // go through the project store, never through a payload.
    c.run("INSERT INTO app_conversations (id, updated_at, payload, project_id) VALUES (?, ?, ?, ?) "
          "ON CONFLICT(id) DO UPDATE SET updated_at = excluded.updated_at, payload = excluded.payload",
          conversation.id, conversation.updatedAt, payload, conversation.projectID);
}

void ChatStore::save(const ChatConversation& conversation) const {
    const auto payload = conversation.toJSON();
    db_.write([&](Connection& c) { upsertConversation(c, conversation, payload); });
}

void ChatStore::setPinned(const std::string& id, bool pinned, double at) const {
    db_.write([&](Connection& c) {
        c.run("UPDATE app_conversations SET pinned_at = ? WHERE id = ?",
              pinned ? std::optional<double>(at) : std::nullopt, id);
    });
}

std::vector<ChatSearchHit> ChatStore::searchConversations(const std::string& query, int limit) const {
    const auto needle = Text::trimmed(query);
    if (needle.empty()) return {};
    const auto pattern = "%" + likeEscaped(needle) + "%";
    // A complete message whose text holds the query is always in the trigram
    // index of complete messages, so for three characters or more the index
    // narrows the messages first and the LIKE test decides as before.
    const bool indexed = Text::graphemeCount(needle) >= 3;
    std::string phrase = "\"";
    for (char ch : needle) phrase += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    phrase += "\"";
    return db_.read([&](Connection& c) {
        struct Row {
            std::string id, title;
            double updatedAt;
        };
        std::vector<Row> rows;
        {
            auto q = c.prepare(std::string(R"SQL(
SELECT c.id, json_extract(c.payload, '$.title'), c.updated_at FROM app_conversations c
WHERE json_extract(c.payload, '$.title') LIKE ?1 ESCAPE '\'
   OR )SQL") + (indexed ? R"SQL(c.id IN (SELECT m.conversation_id FROM app_messages m
       WHERE m.id IN (SELECT message_id FROM app_messages_fts WHERE app_messages_fts MATCH ?3)
         AND json_extract(m.payload, '$.status') = 'complete'
         AND json_extract(m.payload, '$.text') LIKE ?1 ESCAPE '\'))SQL"
                                                 : R"SQL(EXISTS (SELECT 1 FROM app_messages m WHERE m.conversation_id = c.id
       AND json_extract(m.payload, '$.status') = 'complete'
       AND json_extract(m.payload, '$.text') LIKE ?1 ESCAPE '\'))SQL") +
                               "\nORDER BY c.updated_at DESC LIMIT ?2");
            q.bind(1, pattern);
            q.bind(2, limit);
            if (indexed) q.bind(3, phrase);
            while (q.step()) rows.push_back({q.text(0), q.optText(1).value_or(""), q.real(2)});
        }
        auto matching = c.prepare(R"SQL(
SELECT json_extract(payload, '$.text') FROM app_messages
WHERE conversation_id = ? AND json_extract(payload, '$.status') = 'complete'
  AND json_extract(payload, '$.text') LIKE ? ESCAPE '\'
ORDER BY created_at DESC, rowid DESC LIMIT 1)SQL");
        auto newest = c.prepare(R"SQL(
SELECT json_extract(payload, '$.text') FROM app_messages
WHERE conversation_id = ? AND json_extract(payload, '$.status') = 'complete'
  AND json_extract(payload, '$.text') != ''
ORDER BY created_at DESC, rowid DESC LIMIT 1)SQL");
        std::vector<ChatSearchHit> hits;
        for (const auto& row : rows) {
            std::string snippet;
            matching.reset();
            matching.bindAll(row.id, pattern);
            // The snippet quotes the answer's words, not its markdown or the
            // ids of its sources.
            if (matching.step()) {
                const auto text = ChatBlocks::plainText(matching.text(0));
                const auto at = Text::findCaseless(text, needle).value_or(0);
                snippet = Text::trimmed(Text::slice(text, at > kSnippetLead ? at - kSnippetLead : 0, kSnippetCharacters));
            } else {
                newest.reset();
                newest.bindAll(row.id);
                if (newest.step()) snippet = Text::prefix(ChatBlocks::plainText(newest.text(0)), kSnippetCharacters);
            }
            hits.push_back({row.id, row.title, std::move(snippet), row.updatedAt});
        }
        return hits;
    });
}

void ChatStore::deleteConversations(const std::vector<std::string>& ids) const {
    const std::set<std::string> distinct(ids.begin(), ids.end());
    if (distinct.empty()) return;
    db_.write([&](Connection& c) {
        for (const auto& id : distinct) {
            c.run("DELETE FROM app_conversations WHERE id = ?", id);
            ProjectStore::removeFromProposals("conversation:" + id, c);
            c.run("UPDATE app_automations SET payload = json_remove(payload, '$.lastConversationID') "
                  "WHERE json_extract(payload, '$.lastConversationID') = ?",
                  id);
        }
        // Merged now, the indexes let go of the conversation's words with
        // its rows.
        constexpr const char* kIndexes[] = {"app_messages_fts", "app_conversation_titles_fts", "app_messages_bigrams",
                                            "app_conversation_titles_bigrams"};
        Migrations::mergeSearchIndexes(c, kIndexes);
    });
    db_.scrubLog();
}

void ChatStore::renameConversation(const std::string& id, const std::string& title) const {
    db_.write([&](Connection& c) {
        c.run("UPDATE app_conversations SET payload = json_set(payload, '$.title', ?) WHERE id = ?", title, id);
    });
}

std::vector<ConversationMessage> ChatStore::messages(const std::string& conversationID) const {
    return db_.read([&](Connection& c) {
        auto q = c.prepare("SELECT payload FROM app_messages WHERE conversation_id = ? ORDER BY created_at, rowid");
        q.bind(1, conversationID);
        std::vector<ConversationMessage> out;
        while (q.step()) out.push_back(ConversationMessage::fromJSON(q.text(0)));
        return out;
    });
}

void ChatStore::save(const ConversationMessage& message) const {
    const auto payload = message.toJSON();
    db_.write([&](Connection& c) {
        c.run("INSERT INTO app_messages VALUES (?, ?, ?, ?) ON CONFLICT(id) DO UPDATE SET payload = excluded.payload",
              message.id, message.conversationID, message.createdAt, payload);
    });
}

std::vector<ChatAutomation> ChatStore::automations() const {
    return db_.read([](Connection& c) {
        auto q = c.prepare("SELECT payload FROM app_automations ORDER BY rowid DESC");
        std::vector<ChatAutomation> out;
        while (q.step()) out.push_back(ChatAutomation::fromJSON(q.text(0)));
        return out;
    });
}

void ChatStore::save(const ChatAutomation& automation) const {
    const auto payload = automation.toJSON();
    db_.write([&](Connection& c) {
        c.run("INSERT INTO app_automations VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET payload = excluded.payload",
              automation.id, payload);
    });
}

void ChatStore::deleteAutomation(const std::string& id) const {
    db_.write([&](Connection& c) {
        c.run("DELETE FROM app_automations WHERE id = ?", id);
        c.run("UPDATE app_messages SET payload = json_remove(payload, '$.approvedAutomationID') "
              "WHERE json_extract(payload, '$.approvedAutomationID') = ?",
              id);
    });
}

void ChatStore::recoverInterruptedRuns(std::optional<double> startedBefore) const {
    // An answer cut off mid-stream keeps the text it had; only its state
    // changes, so it reads as ended rather than as still running.
    db_.write([&](Connection& c) {
        c.run("UPDATE app_messages SET payload = json_set(payload, '$.status', 'interrupted') "
              "WHERE json_extract(payload, '$.status') = 'running' AND (?1 IS NULL OR created_at < ?1)",
              startedBefore);
    });
    for (auto automation : automations()) {
        if (automation.lastStatus != "실행 중") continue;
        automation.lastStatus = "앱 종료로 중단됨";
        save(automation);
    }
}

void ChatStore::startTurn(const ChatConversation& conversation, const ConversationMessage& user,
                          const ConversationMessage& answer) const {
    const auto conversationPayload = conversation.toJSON();
    const auto userPayload = user.toJSON();
    const auto answerPayload = answer.toJSON();
    db_.write([&](Connection& c) {
        upsertConversation(c, conversation, conversationPayload);
        c.run("INSERT INTO app_messages VALUES (?, ?, ?, ?)", user.id, user.conversationID, user.createdAt,
              userPayload);
        c.run("INSERT INTO app_messages VALUES (?, ?, ?, ?)", answer.id, answer.conversationID, answer.createdAt,
              answerPayload);
    });
}

void ChatStore::approve(const ChatAutomation& automation, const ConversationMessage& message) const {
    const auto automationPayload = automation.toJSON();
    const auto messagePayload = message.toJSON();
    db_.write([&](Connection& c) {
        c.run("INSERT INTO app_automations VALUES (?, ?)", automation.id, automationPayload);
        c.run("UPDATE app_messages SET payload = ? WHERE id = ?", messagePayload, message.id);
    });
}

std::vector<ChatSkill> ChatStore::skills() const {
    const auto catalogue = ChatSkill::load(catalogue_);
    const auto [deleted, stored] = db_.read([](Connection& c) {
        std::set<std::string> deleted;
        auto d = c.prepare("SELECT id FROM app_deleted_skills");
        while (d.step()) deleted.insert(d.text(0));
        std::vector<ChatSkill> stored;
        auto s = c.prepare("SELECT payload FROM app_chat_skills ORDER BY rowid");
        while (s.step()) stored.push_back(ChatSkill::fromJSON(s.text(0)));
        return std::pair{deleted, stored};
    });
    std::vector<ChatSkill> out;
    std::set<std::string> catalogueIDs;
    for (const auto& skill : catalogue) {
        catalogueIDs.insert(skill.id);
        if (deleted.contains(skill.id)) continue;
        const auto edit = std::find_if(stored.begin(), stored.end(), [&](const auto& s) { return s.id == skill.id; });
        out.push_back(edit != stored.end() ? *edit : skill);
    }
    for (const auto& skill : stored)
        if (!catalogueIDs.contains(skill.id)) out.push_back(skill);
    return out;
}

std::vector<std::string> ChatStore::pinnedSkillIDs() const {
    std::set<std::string> visible;
    for (const auto& skill : skills()) visible.insert(skill.id);
    return db_.read([&](Connection& c) {
        auto q = c.prepare("SELECT id FROM app_chat_skill_pins ORDER BY position");
        std::vector<std::string> out;
        while (q.step())
            if (visible.contains(q.text(0))) out.push_back(q.text(0));
        return out;
    });
}

void ChatStore::setPinnedSkills(const std::vector<std::string>& ids) const {
    std::set<std::string> visible;
    for (const auto& skill : skills()) visible.insert(skill.id);
    const std::set<std::string> distinct(ids.begin(), ids.end());
    if (ids.size() > 6 || distinct.size() != ids.size() ||
        std::any_of(ids.begin(), ids.end(), [&](const auto& id) { return !visible.contains(id); }))
        throw ChatToolError::unavailable("목록에 있는 스킬을 최대 6개까지 표시할 수 있어요.");
    db_.write([&](Connection& c) {
        c.exec("DELETE FROM app_chat_skill_pins");
        for (std::size_t i = 0; i < ids.size(); ++i)
            c.run("INSERT INTO app_chat_skill_pins VALUES (?, ?)", ids[i], static_cast<std::int64_t>(i));
    });
}

ChatSkill ChatStore::storeSkill(const ChatSkill& skill, const std::string& title, const std::string& instructions,
                                const std::string& summary, bool isEdit) const {
    ChatSkill stored = skill;
    stored.title = Text::trimmed(title);
    stored.summary = Text::trimmed(summary);
    stored.customInstructions = Text::trimmed(instructions);
    const auto titleLength = Text::graphemeCount(stored.title);
    const auto instructionLength = Text::graphemeCount(*stored.customInstructions);
    if (titleLength == 0 || titleLength > 80 || instructionLength == 0 || instructionLength > 12000 ||
        Text::graphemeCount(stored.summary) > 200)
        throw ChatToolError::unavailable("스킬 이름은 80자, 설명은 200자, 지침은 12,000자까지 입력할 수 있어요.");
    const auto payload = stored.toJSON();
    db_.write([&](Connection& c) {
        if (isEdit) {
            const bool deleted = c.scalarInt("SELECT EXISTS(SELECT 1 FROM app_deleted_skills WHERE id = ?)", stored.id).value_or(0) == 1;
            const bool exists = c.scalarInt("SELECT EXISTS(SELECT 1 FROM app_chat_skills WHERE id = ?)", stored.id).value_or(0) == 1;
            if (deleted || (!exists && !stored.instructionFile)) throw ChatToolError::unavailable("이 스킬이 이미 삭제됐어요.");
        }
        c.run("INSERT INTO app_chat_skills (id, payload) VALUES (?, ?) ON CONFLICT(id) DO UPDATE SET payload = excluded.payload",
              stored.id, payload);
    });
    return stored;
}

ChatSkill ChatStore::addSkill(const std::string& title, const std::string& instructions,
                              const std::string& summary) const {
    return storeSkill(ChatSkill(title, instructions, summary), title, instructions, summary, false);
}

ChatSkill ChatStore::updateSkill(const ChatSkill& skill, const std::string& title, const std::string& instructions,
                                 const std::string& summary) const {
    return storeSkill(skill, title, instructions, summary, true);
}

void ChatStore::deleteSkill(const ChatSkill& skill) const {
    db_.write([&](Connection& c) {
        c.run("DELETE FROM app_chat_skills WHERE id = ?", skill.id);
        c.run("DELETE FROM app_chat_skill_pins WHERE id = ?", skill.id);
        if (skill.instructionFile) c.run("INSERT OR IGNORE INTO app_deleted_skills VALUES (?)", skill.id);
    });
}

void ChatStore::moveFocus(const std::vector<std::string>& from, const std::string& to, const std::string& title,
                          Connection& c) {
    std::set<std::string> keys(from.begin(), from.end());
    keys.insert(to);
    for (const char* table : {"app_conversations", "app_automations"}) {
        std::vector<std::pair<std::string, std::string>> rows;
        {
            auto q = c.prepare(std::string("SELECT id, payload FROM ") + table +
                               " WHERE json_type(payload, '$.scope.focuses') = 'array'");
            while (q.step()) rows.emplace_back(q.text(0), q.text(1));
        }
        for (const auto& [id, text] : rows) {
            auto payload = nlohmann::json::parse(text);
            if (!payload.is_object()) continue;
            auto scope = payload.find("scope");
            if (scope == payload.end() || !scope->is_object() || scope->empty()) continue;
            auto focuses = scope->find("focuses");
            if (focuses == scope->end() || !focuses->is_array() || focuses->empty()) continue;
            bool allObjects = true;
            for (const auto& entry : *focuses) allObjects = allObjects && entry.is_object();
            if (!allObjects) continue;

            const auto text_of = [](const nlohmann::json& entry, const char* key) {
                auto it = entry.find(key);
                return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
            };
            bool changed = false;
            std::set<std::string> seen;
            auto kept = nlohmann::json::array();
            for (auto entry : *focuses) {
                const auto key = entry.find("key");
                if (text_of(entry, "kind") == "task" && key != entry.end() && key->is_string() &&
                    keys.contains(key->get<std::string>())) {
                    const auto titleIt = entry.find("title");
                    const bool same = key->get<std::string>() == to && titleIt != entry.end() &&
                                      titleIt->is_string() && titleIt->get<std::string>() == title;
                    entry["key"] = to;
                    entry["title"] = title;
                    if (!same) changed = true;
                }
                if (seen.insert(text_of(entry, "kind") + ":" + text_of(entry, "key")).second) kept.push_back(entry);
                else changed = true;
            }
            if (!changed) continue;
            (*scope)["focuses"] = std::move(kept);
            c.run(std::string("UPDATE ") + table + " SET payload = ? WHERE id = ?", payload.dump(), id);
        }
    }
}

}  // namespace tessaloom
