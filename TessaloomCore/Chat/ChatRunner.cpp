#include "TessaloomCore/Chat/ChatRunner.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Support/NameText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <set>
#include <thread>

namespace tessaloom {
namespace {

constexpr std::size_t kHistoryMessages = 16;
constexpr std::size_t kMessageCharacters = 12000;
constexpr std::size_t kArtifactsResent = 2;
constexpr std::size_t kArtifactCharacters = 18000;
constexpr std::size_t kSourcesResent = 12;
constexpr std::size_t kSourceExcerpt = 500;
constexpr int kMainIterations = 10;
constexpr int kSubIterations = 6;
constexpr std::size_t kMaxCallsPerReply = 8;
constexpr std::size_t kResultCharacters = 28000;
constexpr std::size_t kArtifactBytes = 200000;

const std::vector<std::string> kRoles = {"context", "repository", "research", "review"};
const std::vector<std::string> kExternalServices = {"figma", "slack", "discord", "higgsfield", "canva", "lovable"};

std::set<std::string> roleTools(const std::string& role) {
    if (role == "context") return {"search_context", "read_context", "summarize_period"};
    if (role == "repository")
        return {"search_library", "read_library", "list_files",   "read_file",    "inspect_repository",
                "read_revision",  "github_search", "github_read", "github_list",  "drive_search",
                "drive_read",     "notion_search", "notion_read"};
    std::set<std::string> tools = {"search_context", "read_context", "summarize_period", "search_library",
                                   "read_library",   "list_files",   "read_file",        "web_search",
                                   "web_read",       "gmail_search", "gmail_read",       "drive_search",
                                   "drive_read",     "notion_search", "notion_read"};
    for (const auto& service : kExternalServices) {
        tools.insert(service + "_search");
        if (service != "slack") tools.insert(service + "_read");
    }
    return tools;
}

ChatToolError refusal(std::string message) { return ChatToolError::unavailable(std::move(message)); }

// What the model is told of a failed tool: our failures' own sentence, and
// of a file system's failure the path and the system's reason. The path
// stands as a name: it may be any file's, and a line break of its own would
// read as a line of the tool's answer.
std::string failureText(const std::exception& e) {
    if (const auto* ours = dynamic_cast<const Error*>(&e)) return ours->description();
    if (const auto* files = dynamic_cast<const std::filesystem::filesystem_error*>(&e)) {
        if (files->path1().empty()) return files->code().message();
        return NameText::inSentence(files->path1().string()) + ": " + files->code().message();
    }
    return e.what();
}

const nlohmann::json& requiredString(const nlohmann::json& j, const char* key) {
    const auto& value = j.at(key);
    if (!value.is_string()) throw nlohmann::json::type_error::create(302, std::string(key) + " must be a string", &value);
    return value;
}

ToolSpec delegateSpec() {
    JSONValue::Object item{
        {"type", "object"},
        {"properties", JSONValue(JSONValue::Object{
                           {"role", JSONValue(JSONValue::Object{
                                        {"type", "string"},
                                        {"enum", JSONValue(JSONValue::Array{"context", "repository", "research", "review"})}})},
                           {"task", JSONValue(JSONValue::Object{{"type", "string"}})}})},
        {"required", JSONValue(JSONValue::Array{"role", "task"})},
        {"additionalProperties", false}};
    return {"delegate",
            "복잡한 요청을 독립적인 조사·검토 에이전트에 위임한다. 각 작업에 필요한 질문, 경로, 출처 또는 검토할 초안을 "
            "포함한다. 최대 3개를 병렬 실행한다.",
            JSONValue(JSONValue::Object{
                {"type", "object"},
                {"properties",
                 JSONValue(JSONValue::Object{{"tasks", JSONValue(JSONValue::Object{{"type", "array"},
                                                                                   {"maxItems", 3},
                                                                                   {"items", JSONValue(item)}})}})},
                {"required", JSONValue(JSONValue::Array{"tasks"})},
                {"additionalProperties", false}})};
}

ToolSpec artifactSpec() {
    return {"create_artifact",
            "저장 가능한 결과물을 만든다. 요청에 맞는 형식을 선택한다. HTML은 스크립트나 외부 리소스 없이 자체 포함시킨다.",
            JSONValue(JSONValue::Object{
                {"type", "object"},
                {"properties",
                 JSONValue(JSONValue::Object{
                     {"title", JSONValue(JSONValue::Object{{"type", "string"}})},
                     {"format", JSONValue(JSONValue::Object{
                                    {"type", "string"},
                                    {"enum", JSONValue(JSONValue::Array{"markdown", "html", "csv", "json", "txt"})}})},
                     {"content", JSONValue(JSONValue::Object{{"type", "string"}})}})},
                {"required", JSONValue(JSONValue::Array{"title", "format", "content"})},
                {"additionalProperties", false}})};
}

ToolSpec automationSpec() {
    return {"propose_automation",
            "사용자가 반복 실행을 요청했을 때 예약안을 제안한다. 등록은 UI에서 사용자가 승인해야 한다. 읽기·문서 생성만 "
            "가능하다.",
            JSONValue(JSONValue::Object{
                {"type", "object"},
                {"properties", JSONValue(JSONValue::Object{
                                   {"title", JSONValue(JSONValue::Object{{"type", "string"}})},
                                   {"prompt", JSONValue(JSONValue::Object{{"type", "string"}})},
                                   {"intervalHours", JSONValue(JSONValue::Object{
                                                         {"type", "integer"}, {"minimum", 1}, {"maximum", 8760}})}})},
                {"required", JSONValue(JSONValue::Array{"title", "prompt", "intervalHours"})},
                {"additionalProperties", false}})};
}

}  // namespace

// Ledger

void ChatRunLedger::record(const std::vector<ChatSource>& sources) {
    std::lock_guard lock(mutex_);
    for (const auto& s : sources) sources_[s.id] = s;
}

void ChatRunLedger::append(const ChatArtifact& artifact) {
    std::lock_guard lock(mutex_);
    artifacts_.push_back(artifact);
}

void ChatRunLedger::propose(const ChatAutomationProposal& proposal) {
    std::lock_guard lock(mutex_);
    automation_ = proposal;
}

bool ChatRunLedger::countCall() {
    std::lock_guard lock(mutex_);
    if (calls_ >= kMaxCalls) return false;
    ++calls_;
    return true;
}

int ChatRunLedger::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

ChatRunResult ChatRunLedger::result(std::string text) const {
    std::lock_guard lock(mutex_);
    ChatRunResult r{std::move(text), {}, artifacts_, automation_};
    for (const auto& [id, source] : sources_) r.sources.push_back(source);
    return r;
}

// One agent of a run: its role, tools, prompt and the run's shared state.
struct ChatRunner::Agent {
    std::optional<std::string> role;
    std::string title;
    std::vector<ToolSpec> tools;
    const ChatSystemPrompt* prompt;
    ChatRunLedger* ledger;
    const ChatRunEventHandler* onEvent;
};

// Titles

std::string ChatRunner::roleTitle(const std::string& role) {
    if (role == "context") return "활동 조사";
    if (role == "repository") return "코드·문서 조사";
    if (role == "research") return "자료 조사";
    if (role == "review") return "근거 검토";
    return role;
}

std::string ChatRunner::toolTitle(const std::string& name) {
    if (const auto underscore = name.rfind('_'); underscore != std::string::npos) {
        static const std::map<std::string, std::string> services = {
            {"figma", "Figma"}, {"slack", "Slack"}, {"discord", "Discord"},
            {"higgsfield", "Higgsfield"}, {"canva", "Canva"}, {"lovable", "Lovable"}};
        if (const auto it = services.find(name.substr(0, underscore)); it != services.end())
            return it->second + (name.ends_with("_read") ? " 읽기" : " 검색");
    }
    static const std::map<std::string, std::string> titles = {
        {"search_context", "기록 검색"},      {"read_context", "기록 상세 확인"},  {"summarize_period", "기간 집계"},
        {"search_library", "보관 자료 검색"}, {"read_library", "보관 자료 읽기"},  {"list_files", "파일 찾기"},
        {"read_file", "파일 읽기"},           {"inspect_repository", "Git 이력 확인"}, {"read_revision", "커밋 파일 확인"},
        {"github_search", "GitHub 저장소 검색"}, {"github_read", "GitHub 확인"},  {"github_list", "GitHub 파일 목록"},
        {"gmail_search", "메일 검색"},        {"gmail_read", "메일 읽기"},         {"drive_search", "Drive 검색"},
        {"drive_read", "Drive 읽기"},         {"notion_search", "Notion 검색"},    {"notion_read", "Notion 읽기"},
        {"web_search", "웹 검색"},            {"web_read", "웹 원문 확인"},        {"delegate", "작업 분담"},
        {"create_artifact", "결과물 생성"},   {"propose_automation", "예약안 작성"}};
    const auto it = titles.find(name);
    return it == titles.end() ? name : it->second;
}

std::vector<ToolSpec> ChatRunner::availableTools(const std::optional<std::string>& role, bool allowAutomation) const {
    auto tools = tools_.specs();
    // The app-server searches and reads the web itself when a turn allows it.
    if (backend_.isCodex())
        std::erase_if(tools, [](const ToolSpec& t) { return t.name == "web_search" || t.name == "web_read"; });
    if (role && (*role == "context" || *role == "repository" || *role == "research")) {
        const auto allowed = roleTools(*role);
        std::erase_if(tools, [&](const ToolSpec& t) { return !allowed.contains(t.name); });
        return tools;
    }
    if (role) return tools;
    tools.push_back(delegateSpec());
    tools.push_back(artifactSpec());
    if (allowAutomation) tools.push_back(automationSpec());
    return tools;
}

ChatModelMessage ChatRunner::modelMessage(const ConversationMessage& message) {
    std::string text = Text::prefix(message.text, kMessageCharacters);
    const auto& artifacts = message.artifacts;
    for (std::size_t i = artifacts.size() > kArtifactsResent ? artifacts.size() - kArtifactsResent : 0;
         i < artifacts.size(); ++i)
        text += "\n<previous_artifact title=\"" + artifacts[i].title + "\">\n" +
                Text::prefix(artifacts[i].content, kArtifactCharacters) + "\n</previous_artifact>";
    if (!message.sources.empty()) {
        text += "\n이전 조회 출처:\n";
        for (std::size_t i = 0; i < message.sources.size() && i < kSourcesResent; ++i) {
            const auto& s = message.sources[i];
            if (i) text += "\n";
            text += "[" + s.id + "] " + s.title + " " + s.location + "\n" + Text::prefix(s.excerpt, kSourceExcerpt);
        }
    }
    return {message.role, std::move(text)};
}

// Run

ChatRunResult ChatRunner::run(const std::vector<ConversationMessage>& history, const std::vector<std::string>& skillIDs,
                              const std::optional<std::vector<ChatSkill>>& skillCatalog, bool scheduled,
                              const std::optional<ChatProject>& project, const ChatRunEventHandler& onEvent,
                              std::stop_token stop) const {
    std::string skillInstructions;
    if (!skillIDs.empty()) {
        const auto catalogue = skillCatalog ? *skillCatalog : ChatSkill::load();
        std::vector<std::string> blocks;
        for (const auto& skill : catalogue)
            if (std::find(skillIDs.begin(), skillIDs.end(), skill.id) != skillIDs.end())
                blocks.push_back("## " + skill.title + "\n" + skill.instructions());
        skillInstructions = Text::joined(blocks, "\n\n");
    }

    ChatSystemPrompt prompt;
    prompt.templateText = ChatSystemPrompt::loadTemplate();
    prompt.scope = tools_.scope();
    prompt.chatModel = backend_.modelName();
    prompt.scheduled = scheduled;
    prompt.skillInstructions = std::move(skillInstructions);
    prompt.project = project;
    if (prompt.scope.useActivity) {
        try {
            prompt.rawRecordsSince = tools_.search().rawRecordsSince();
        } catch (const std::exception&) {
            // Without the day the prompt simply says that every record is kept.
        }
        prompt.focus = tools_.search().focusOutline();
    }

    // web_read may fetch what the user wrote; a scheduled run's request is
    // the user's own words as well.
    if (const auto& allowed = tools_.access().webAllowList)
        for (const auto& m : history)
            if (m.role == "user") allowed->addAddressesIn(m.text);

    ChatRunLedger ledger;
    const auto remembered = tools_.rememberedSources(history);
    if (!remembered.empty()) {
        prompt.rememberedSources = ChatRecordsJSON::sources(remembered);
        ledger.record(remembered);
        for (const auto& s : remembered) onEvent(ChatRunEvent::sourceEvent(s));
    }

    std::vector<const ConversationMessage*> qualifying;
    for (const auto& m : history)
        if (m.role == "user" || (m.role == "assistant" && m.status == "complete")) qualifying.push_back(&m);
    std::vector<ChatModelMessage> messages;
    for (std::size_t i = qualifying.size() > kHistoryMessages ? qualifying.size() - kHistoryMessages : 0;
         i < qualifying.size(); ++i)
        messages.push_back(modelMessage(*qualifying[i]));

    auto text = loop(std::move(messages), prompt, std::nullopt, !scheduled, ledger, onEvent, stop);
    return ledger.result(std::move(text));
}

std::string ChatRunner::loop(std::vector<ChatModelMessage> messages, const ChatSystemPrompt& prompt,
                             const std::optional<std::string>& role, bool allowAutomation, ChatRunLedger& ledger,
                             const ChatRunEventHandler& onEvent, std::stop_token stop) const {
    Agent agent{role, role ? roleTitle(*role) : "답변 작성", availableTools(role, allowAutomation), &prompt, &ledger,
                &onEvent};
    const auto system = prompt.render(role, systemNow(), DateText::currentTimeZoneId());
    const bool main = !role;

    if (backend_.isCodex()) {
        if (!ledger.countCall()) throw refusal("조사 단계 한도에 도달했습니다. 요청 범위를 좁혀 다시 시도하세요.");
        const bool web = tools_.scope().useWeb && !(role && (*role == "context" || *role == "repository"));
        return backend_.codex->run(
            system, messages, agent.tools, web,
            [&](const ChatToolCall& call, std::stop_token callStop) {
                return execute(agent, call, stop.stop_requested() ? stop : callStop);
            },
            [&](const ChatRunEvent& event) {
                if (!main && (event.kind == ChatRunEvent::Kind::text || event.kind == ChatRunEvent::Kind::textReset)) return;
                onEvent(event);
            },
            stop);
    }

    throwIfCancelled(stop);
    const int maxIterations = main ? kMainIterations : kSubIterations;
    for (int iteration = 0;; ++iteration) {
        if (!ledger.countCall()) throw refusal("조사 단계 한도에 도달했습니다. 요청 범위를 좁혀 다시 시도하세요.");
        if (main) onEvent(ChatRunEvent::textReset());
        auto reply = backend_.model->respond(
            system, messages, agent.tools,
            [&](std::string_view piece) {
                if (main) onEvent(ChatRunEvent::textPiece(std::string(piece)));
            },
            stop);
        throwIfCancelled(stop);
        messages.emplace_back("assistant", reply.text, reply.calls, std::nullopt, reply.responseItems);
        if (reply.calls.empty()) {
            if (Text::trimmed(reply.text).empty()) throw refusal("모델이 빈 응답을 반환했습니다.");
            return reply.text;
        }
        if (reply.calls.size() > kMaxCallsPerReply) throw refusal("한 번에 요청한 도구가 너무 많습니다.");
        for (const auto& call : reply.calls) {
            auto result = execute(agent, call, stop);
            messages.emplace_back("tool", std::move(result), std::vector<ChatToolCall>{}, call.id);
        }
        if (iteration == maxIterations - 1)
            throw refusal("조사 단계 한도에 도달했습니다. 범위를 좁혀 다시 요청하세요.");
        throwIfCancelled(stop);
    }
}

std::string ChatRunner::execute(const Agent& agent, const ChatToolCall& call, std::stop_token stop) const {
    throwIfCancelled(stop);
    if (std::none_of(agent.tools.begin(), agent.tools.end(), [&](const ToolSpec& t) { return t.name == call.name; }))
        throw refusal("허용되지 않은 도구 호출입니다.");
    const auto step = agent.title + " · " + toolTitle(call.name);
    (*agent.onEvent)(ChatRunEvent::step(step));
    try {
        return Text::prefix(runTool(agent, call, stop), kResultCharacters);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        if (stop.stop_requested()) throw CancellationError();
        (*agent.onEvent)(ChatRunEvent::step(step + " 실패"));
        return Text::prefix("도구 실행 실패: " + Text::withFullStop(failureText(e)) +
                                " 같은 인자로 자동 재시도하지 말고 원인을 설명하거나 다른 자료를 사용하세요.",
                            kResultCharacters);
    }
}

std::string ChatRunner::runTool(const Agent& agent, const ChatToolCall& call, std::stop_token stop) const {
    if (call.name == "delegate") return delegate(agent, call.arguments, stop);
    if (call.name == "create_artifact") {
        const auto j = nlohmann::json::parse(call.arguments);
        const auto title = requiredString(j, "title").get<std::string>();
        const auto format = requiredString(j, "format").get<std::string>();
        const auto content = requiredString(j, "content").get<std::string>();
        static const std::set<std::string> formats = {"markdown", "html", "csv", "json", "txt"};
        if (!formats.contains(format) || content.empty() || content.size() > kArtifactBytes)
            throw refusal("결과물은 내용이 있는 200KB 이하 Markdown, HTML, CSV, JSON 또는 TXT여야 합니다.");
        ChatArtifact artifact(Text::prefix(title, 160), format, content);
        agent.ledger->append(artifact);
        (*agent.onEvent)(ChatRunEvent::artifactEvent(artifact));
        return "결과물 생성됨: " + artifact.title + ". 사용자가 미리보기·파일 저장·PDF 내보내기를 할 수 있다.";
    }
    if (call.name == "propose_automation") {
        const auto proposal = ChatRecordsJSON::proposal(call.arguments);
        if (proposal.intervalHours < 1 || proposal.intervalHours > 8760 || proposal.title.empty() ||
            proposal.prompt.empty())
            throw refusal("예약 이름·실행 요청과 1~8760시간 간격이 필요합니다.");
        agent.ledger->propose(proposal);
        (*agent.onEvent)(ChatRunEvent::automationEvent(proposal));
        return "예약안이 표시됨. 아직 등록되지 않았으며 사용자의 버튼 승인이 필요하다.";
    }
    auto output = tools_.execute(call);
    if (const auto& allowed = tools_.access().webAllowList) {
        allowed->addAddressesIn(output.text);
        for (const auto& s : output.sources) {
            allowed->add(s.id);
            allowed->add(s.location);
        }
    }
    agent.ledger->record(output.sources);
    for (const auto& s : output.sources) (*agent.onEvent)(ChatRunEvent::sourceEvent(s));
    return output.text;
}

std::string ChatRunner::delegate(const Agent& agent, const std::string& arguments, std::stop_token stop) const {
    const auto j = nlohmann::json::parse(arguments);
    const auto& list = j.at("tasks");
    if (!list.is_array()) throw nlohmann::json::type_error::create(302, "tasks must be an array", &list);
    std::vector<std::pair<std::string, std::string>> assignments;
    for (const auto& item : list)
        assignments.emplace_back(requiredString(item, "role").get<std::string>(),
                                 requiredString(item, "task").get<std::string>());
    if (assignments.empty() || assignments.size() > 3 ||
        std::any_of(assignments.begin(), assignments.end(), [](const auto& a) {
            return std::find(kRoles.begin(), kRoles.end(), a.first) == kRoles.end() || a.second.empty();
        }))
        throw refusal("1~3개의 독립적인 조사·검토 작업을 지정하세요.");

    struct Slot {
        std::optional<std::string> text;
        std::exception_ptr error;
        bool done = false;
    };
    std::vector<Slot> slots(assignments.size());
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::stop_source> stops(assignments.size());
    std::optional<std::stop_callback<std::function<void()>>> forward;
    forward.emplace(stop, std::function<void()>([&] {
                        for (auto& s : stops) s.request_stop();
                    }));
    std::vector<std::jthread> children;
    for (std::size_t i = 0; i < assignments.size(); ++i) {
        children.emplace_back([&, i] {
            const auto& [role, task] = assignments[i];
            Slot result;
            try {
                (*agent.onEvent)(ChatRunEvent::step(roleTitle(role) + " 시작"));
                auto answer = loop({ChatModelMessage("user", task)}, *agent.prompt, role, false, *agent.ledger,
                                   *agent.onEvent, stops[i].get_token());
                (*agent.onEvent)(ChatRunEvent::step(roleTitle(role) + " 완료"));
                result.text = roleTitle(role) + ":\n" + answer;
            } catch (...) {
                result.error = std::current_exception();
            }
            std::lock_guard lock(mutex);
            result.done = true;
            slots[i] = std::move(result);
            changed.notify_all();
        });
    }

    std::exception_ptr failure;
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] {
            std::size_t finished = 0;
            for (const auto& s : slots) {
                if (!s.done) continue;
                ++finished;
                if (s.error && !failure) failure = s.error;
            }
            return failure || finished == slots.size();
        });
    }
    if (failure)
        for (auto& s : stops) s.request_stop();
    for (auto& child : children) child.join();
    forward.reset();
    if (stop.stop_requested()) throw CancellationError();
    if (failure) std::rethrow_exception(failure);
    std::vector<std::string> texts;
    for (auto& s : slots) texts.push_back(*s.text);
    return Text::joined(texts, "\n\n");
}

}  // namespace tessaloom
