#include "TessaloomCore/Models/BatchRecord.hpp"
#include "TessaloomCore/Models/ChatMessage.hpp"
#include "TessaloomCore/Models/FileEvent.hpp"
#include "TessaloomCore/Models/IdleSpan.hpp"
#include "TessaloomCore/Models/Observation.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Support/URLCredentials.hpp"

namespace tessaloom {

std::string Observation::contextKey() const {
    static constexpr char sep = '\x1F';
    std::string key = appBundle;
    key += sep;
    key += windowTitle.value_or("");
    key += sep;
    key += url.value_or("");
    key += sep;
    key += docPath.value_or("");
    return key;
}

Observation Observation::fromRow(const Statement& r) {
    Observation o;
    o.id = r.optInt64("id");
    o.ts = r.requiredReal("ts");
    o.trigger = r.requiredText("trigger_kind");
    o.appBundle = r.requiredText("app_bundle");
    o.appName = r.requiredText("app_name");
    o.windowTitle = r.optText("window_title");
    o.url = r.optText("url");
    o.docPath = r.optText("doc_path");
    o.textId = r.optInt64("text_id");
    o.screenshotPath = r.optText("screenshot_path");
    o.batchId = r.optInt64("batch_id");
    o.taskId = r.optInt64("task_id");
    o.resourceRelevant = r.requiredBool("resource_relevant");
    o.offTask = r.requiredBool("off_task");
    o.taskReason = r.optText("task_reason");
    o.screenHash = r.optInt64("screen_hash");
    o.cardId = r.optInt64("card_id");
    return o;
}

const std::map<std::string, std::string>& ChatMessage::toolNames() {
    static const std::map<std::string, std::string> names = {
        {"claude-code", "Claude Code"},
        {"codex-cli", "Codex CLI"},
    };
    return names;
}

std::string ChatMessage::toolName() const {
    const auto& names = toolNames();
    auto it = names.find(tool);
    return it == names.end() ? tool : it->second;
}

ChatMessage ChatMessage::fromRow(const Statement& r) {
    ChatMessage m;
    m.id = r.optInt64("id");
    m.ts = r.requiredReal("ts");
    m.tool = r.requiredText("tool");
    m.sessionId = r.requiredText("session_id");
    m.cwd = r.optText("cwd");
    m.text = r.requiredText("text");
    m.ingestedAt = r.requiredReal("ingested_at");
    m.batchId = r.optInt64("batch_id");
    m.taskId = r.optInt64("task_id");
    return m;
}

FileEvent FileEvent::fromRow(const Statement& r) {
    FileEvent e;
    e.id = r.optInt64("id");
    e.ts = r.requiredReal("ts");
    e.path = r.requiredText("path");
    e.kind = r.requiredText("kind");
    e.originUrl = r.optText("origin_url");
    e.observationId = r.optInt64("observation_id");
    return e;
}

IdleSpan IdleSpan::fromRow(const Statement& r) {
    IdleSpan s;
    s.id = r.optInt64("id");
    s.startTs = r.requiredReal("start_ts");
    s.endTs = r.optReal("end_ts");
    return s;
}

BatchRecord BatchRecord::fromRow(const Statement& r) {
    BatchRecord b;
    b.id = r.optInt64("id");
    b.startedAt = r.requiredReal("started_at");
    b.finishedAt = r.optReal("finished_at");
    b.fromObs = r.optInt64("from_obs");
    b.toObs = r.optInt64("to_obs");
    b.rowCount = r.requiredInt64("row_count");
    b.status = r.requiredText("status");
    b.model = r.optText("model");
    b.promptTokens = r.requiredInt64("prompt_tokens");
    b.completionTokens = r.requiredInt64("completion_tokens");
    b.error = r.optText("error");
    b.rawResponse = r.optText("raw_response");
    b.stats = r.optText("stats");
    b.systemPrompt = r.optText("system_prompt");
    b.userPrompt = r.optText("user_prompt");
    b.llmPatch = r.optText("llm_patch");
    b.appliedPatch = r.optText("applied_patch");
    b.systemPromptHash = r.optText("system_prompt_hash");
    return b;
}

void Observation::insert(Connection& c) {
    // Whoever reads the row later (prompts, chat tools, exports) must find no
    // sign-in code or token in it.
    url = URLCredentials::strippedOptional(url);
    c.run("INSERT INTO observations(id, ts, trigger_kind, app_bundle, app_name, window_title, url, doc_path, text_id, "
          "screenshot_path, batch_id, task_id, resource_relevant, off_task, task_reason, screen_hash, card_id) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          id, ts, trigger, appBundle, appName, windowTitle, url, docPath, textId, screenshotPath, batchId, taskId,
          resourceRelevant, offTask, taskReason, screenHash, cardId);
    id = c.lastInsertRowid();
}

void ChatMessage::insert(Connection& c) {
    c.run("INSERT INTO chat_messages(id, ts, tool, session_id, cwd, text, ingested_at, batch_id, task_id) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
          id, ts, tool, sessionId, cwd, text, ingestedAt, batchId, taskId);
    id = c.lastInsertRowid();
}

void FileEvent::insert(Connection& c) {
    originUrl = URLCredentials::strippedOptional(originUrl);
    c.run("INSERT INTO file_events(id, ts, path, kind, origin_url, observation_id) VALUES (?, ?, ?, ?, ?, ?)", id, ts,
          path, kind, originUrl, observationId);
    id = c.lastInsertRowid();
}

void IdleSpan::insert(Connection& c) {
    c.run("INSERT INTO idle_spans(id, start_ts, end_ts) VALUES (?, ?, ?)", id, startTs, endTs);
    id = c.lastInsertRowid();
}

void BatchRecord::insert(Connection& c) {
    c.run("INSERT INTO batches(id, started_at, finished_at, from_obs, to_obs, row_count, status, model, prompt_tokens, "
          "completion_tokens, error, raw_response, stats, system_prompt, user_prompt, llm_patch, applied_patch, "
          "system_prompt_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
          id, startedAt, finishedAt, fromObs, toObs, rowCount, status, model, promptTokens, completionTokens, error,
          rawResponse, stats, systemPrompt, userPrompt, llmPatch, appliedPatch, systemPromptHash);
    id = c.lastInsertRowid();
}

}  // namespace tessaloom
