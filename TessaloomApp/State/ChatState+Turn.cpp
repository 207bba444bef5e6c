#include "TessaloomApp/State/ChatState.hpp"

#include "TessaloomApp/State/ShownFailure.hpp"
#include "TessaloomCore/Chat/ChatRunner.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Connectors/ConnectorAuth.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/NameText.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <QMetaObject>

#include <algorithm>

namespace tessaloom {

// What a finished run hands back to the GUI thread.
struct ChatState::RunOutcome {
    std::uint64_t generation = 0;
    std::optional<ChatRunResult> result;
    bool cancelled = false;
    std::string failure;
    std::optional<std::string> automationID;
    bool firstTurn = false;
    ChatBackend backend;
    std::string question;
    std::string conversationID;
};

namespace {

// The OpenAI API's own host: only a chat on it lends its key to web search.
constexpr const char* kOpenAIHost = "api.openai.com";

}  // namespace

std::pair<std::string, std::string> ChatState::webSearchAccess(const ChatBackend& backend, const ChatScope& scope) {
    if (!scope.useWeb || backend.isCodex() || !backend.model) return {};
    const auto* client = dynamic_cast<const OpenAICompatClient*>(backend.model.get());
    if (!client) return {};
    const auto url = URLParts::parse(client->baseURL());
    if (!url || url->host != kOpenAIHost) return {};
    return {client->apiKey().value_or(""), client->model()};
}

bool ChatState::send() {
    const auto text = Text::trimmed(draft_);
    if (text.empty() || activeMessage_) return false;
    if (!begin(text, current_, std::nullopt, draftConnectors_)) return false;
    setDraft("");
    setDraftConnectors({});
    return true;
}

bool ChatState::begin(const std::string& text, ChatConversation conversation,
                      const std::optional<std::string>& automationID, const std::vector<std::string>& draftConnectors) {
    if (activeMessage_) return false;
    const bool onScreen = conversation.id == current_.id;

    ChatScope scope;
    std::vector<ConversationMessage> history;
    bool firstTurn = false;
    ConversationMessage question;
    ConversationMessage answer;
    ChatBackend backend;
    try {
        // A focus on a task or theme that was erased or merged meanwhile: the
        // stored copy may already name the survivors.
        auto focus = conversation.scope.focus;
        const auto exists = [&](const ChatFocus& f) { return ContextSearch::exists(f, db_); };
        if (!focus.empty() && !std::ranges::all_of(focus, exists)) {
            for (const auto& storedCopy : store_->conversations()) {
                if (storedCopy.id != conversation.id) continue;
                const auto& other = storedCopy.scope.focus;
                if (other != focus && !other.empty() && std::ranges::all_of(other, exists)) focus = other;
            }
        }
        std::vector<ChatFocus> missing;
        std::ranges::copy_if(focus, std::back_inserter(missing), [&](const ChatFocus& f) { return !exists(f); });
        if (!missing.empty()) {
            std::vector<std::string> names;
            for (const auto& f : missing) names.push_back("'" + NameText::inSentence(f.title) + "'");
            const auto quoted = Text::joined(names, ", ");
            if (automationID) {
                setErrorText(quoted + " 범위를 찾을 수 없어 예약을 실행하지 못했어요.");
                return false;
            }
            std::vector<ChatFocus> remaining;
            std::ranges::copy_if(focus, std::back_inserter(remaining),
                                 [&](const ChatFocus& f) { return std::ranges::find(missing, f) == missing.end(); });
            if (onScreen) {
                current_.scope.focus = remaining;
                emit currentChanged();
            }
            setErrorText(quoted + " 범위를 찾을 수 없어 " +
                         (remaining.empty() ? "모든 기록으로 바꿨어요" : "빼고 남은 범위로 바꿨어요") + ". 다시 보내 주세요.");
            return false;
        }
        conversation.scope.focus = focus;
        if (onScreen && current_.scope.focus != focus) {
            current_.scope.focus = focus;
            emit currentChanged();
        }

        scope = ProjectStore(db_).scope(conversation);
        for (const auto& id : draftConnectors) {
            if (id == "github") scope.useGitHub = true;
            else if (std::ranges::find(scope.connectors, id) == scope.connectors.end()) scope.connectors.push_back(id);
        }
        conversation.projectID = scope.projectID;
        history = store_->messages(conversation.id);
        firstTurn = history.empty() && !automationID && conversation.title == "새 대화";
        conversation.updatedAt = now();
        question = ConversationMessage(conversation.id, "user", text, "complete");
        answer = ConversationMessage(conversation.id, "assistant", "", "running");
        question.createdAt = conversation.updatedAt;
        answer.createdAt = conversation.updatedAt;
        backend = makeClient_();
        store_->startTurn(conversation, question, answer);
    } catch (const std::exception& e) {
        showFailure(e, "질문 저장 실패");
        return false;
    }

    const auto [searchKey, searchModel] = webSearchAccess(backend, scope);
    std::vector<ChatSkill> skills;
    std::optional<ChatProject> runProject;
    try {
        if (automationID) {
            // A scheduled run reads the library items of its automation that
            // still exist, attached to its own new conversation.
            const auto library = libraryStore();
            const auto items = library.items();
            for (const auto& id : conversation.scope.libraryIDs)
                if (std::ranges::any_of(items, [&](const ChatLibraryItem& i) { return i.id == id; }))
                    library.attachToConversation(id, conversation.id);
            scope.libraryIDs = library.sourceIDs(conversation.id, conversation.projectID);
        }
        skills = skills_;
        runProject = project(conversation.projectID);
        reload();
    } catch (const std::exception& e) {
        // The turn is stored already: its answer ends failed at once rather
        // than waiting as "running" for the next start to call it interrupted.
        const std::string failure = shownFailure(e, "응답 준비 실패");
        answer.status = "failed";
        answer.text = "응답을 완료하지 못했습니다: " + failure;
        try {
            store_->save(answer);
            reload();
        } catch (const std::exception&) {
            // The next start marks it interrupted.
        }
        setErrorText(failure);
        return false;
    }

    if (onScreen) {
        current_ = conversation;
        messages_ = history;
        messages_.push_back(question);
        messages_.push_back(answer);
        emit currentChanged();
        emit messagesChanged();
    }
    activeMessage_ = answer;
    emit activeMessageChanged();
    setError(std::nullopt);

    history.push_back(question);
    const auto generation = ++runGeneration_;
    {
        std::lock_guard lock(*eventsMutex_);
        pendingEvents_->clear();
    }

    // Everything the run reaches beyond the database is made for this run
    // alone: its stop, a fresh list of readable web addresses, the
    // connectors' tokens asked anew for every request.
    ChatToolAccess access;
    access.searchKey = searchKey;
    access.searchModel = searchModel;
    if (ConnectorAuth* auth = options_.connectors) access.connectorResource = auth->resourceSource();
    if (options_.prepareAccess) options_.prepareAccess(access);

    RunOutcome outcome;
    outcome.generation = generation;
    outcome.automationID = automationID;
    outcome.firstTurn = firstTurn;
    outcome.backend = backend;
    outcome.question = text;
    outcome.conversationID = conversation.id;

    const auto events = pendingEvents_;
    const auto eventsMutex = eventsMutex_;
    runStop_ = workers_.start([this, &db = db_, auth = options_.connectors, access = std::move(access), scope,
                               history = std::move(history), skillIDs = conversation.skillIDs,
                               skills = std::move(skills), runProject, outcome = std::move(outcome), events,
                               eventsMutex](std::stop_token stop) mutable {
        access.stop = stop;
        if (auth) {
            auto tokens = auth->tokenSource(stop);
            // GitHub reads public repositories without a sign-in as well.
            access.connectorToken = [tokens](const std::string& id) -> std::string {
                if (id != "github") return tokens(id);
                try {
                    return tokens(id);
                } catch (const CancellationError&) {
                    throw;
                } catch (const std::exception&) {
                    return "";
                }
            };
        }
        const auto onEvent = [this, events, eventsMutex, generation = outcome.generation](const ChatRunEvent& event) {
            bool first = false;
            {
                std::lock_guard lock(*eventsMutex);
                first = events->empty();
                events->push_back(event);
            }
            if (first)
                QMetaObject::invokeMethod(
                    this,
                    [this, generation] {
                        if (generation == runGeneration_ && !frameTimer_.isActive()) frameTimer_.start();
                    },
                    Qt::QueuedConnection);
        };
        try {
            // The keyring is asked here, off the screen; a keyring that cannot
            // answer fails the run with its reason.
            if (auth) access.remoteConnectors.merge(auth->remoteIDs());
            ChatTools tools(db, scope, access);
            ChatRunner runner(outcome.backend, tools);
            auto result = runner.run(history, skillIDs, skills, outcome.automationID.has_value(), runProject, onEvent,
                                     stop);
            if (stop.stop_requested()) outcome.cancelled = true;
            else outcome.result = std::move(result);
        } catch (const CancellationError&) {
            outcome.cancelled = true;
        } catch (const std::exception& e) {
            if (stop.stop_requested()) outcome.cancelled = true;
            else outcome.failure = shownFailure(e, "응답 실패");
        }
        QMetaObject::invokeMethod(
            this, [this, outcome = std::move(outcome)]() mutable { finishRun(std::move(outcome)); },
            Qt::QueuedConnection);
    });
    return true;
}

bool ChatState::apply(ConversationMessage& answer, const ChatRunEvent& event) {
    switch (event.kind) {
    case ChatRunEvent::Kind::text: answer.text += event.text; return false;
    case ChatRunEvent::Kind::textReset: answer.text.clear(); return false;
    case ChatRunEvent::Kind::step: answer.steps.push_back(event.text); break;
    case ChatRunEvent::Kind::source:
        if (event.source) {
            std::erase_if(answer.sources, [&](const ChatSource& s) { return s.id == event.source->id; });
            answer.sources.push_back(*event.source);
        }
        break;
    case ChatRunEvent::Kind::artifact:
        if (event.artifact) answer.artifacts.push_back(*event.artifact);
        break;
    case ChatRunEvent::Kind::automation: answer.automation = event.automation; break;
    }
    return true;
}

void ChatState::receive(const ChatRunEvent& event) {
    if (!activeMessage_ || !apply(*activeMessage_, event)) return;
    try {
        store_->save(*activeMessage_);
    } catch (const std::exception& e) {
        setErrorText("진행 기록 저장 실패: " + shownFailure(e, "진행 기록 저장 실패"));
    }
}

void ChatState::flushEvents() {
    std::vector<ChatRunEvent> events;
    {
        std::lock_guard lock(*eventsMutex_);
        events.swap(*pendingEvents_);
    }
    if (events.empty() || !activeMessage_) return;
    for (const auto& event : events) receive(event);
    replaceShown(*activeMessage_);
    emit activeMessageChanged();
}

void ChatState::finishRun(RunOutcome outcome) {
    if (outcome.generation != runGeneration_) return;
    frameTimer_.stop();
    flushEvents();

    bool successful = outcome.result.has_value();
    if (activeMessage_) {
        auto answer = *activeMessage_;
        if (outcome.result) {
            answer.text = outcome.result->text;
            answer.sources = outcome.result->sources;
            answer.artifacts = outcome.result->artifacts;
            answer.automation = outcome.result->automation;
            answer.status = "complete";
        } else {
            answer.status = outcome.cancelled ? "cancelled" : "failed";
            if (!outcome.cancelled) answer.text += "\n\n응답을 완료하지 못했습니다: " + outcome.failure;
        }
        activeMessage_ = answer;
        replaceVisible(answer);
        try {
            store_->save(answer);
            if (successful) collectAnswer(answer);
        } catch (const std::exception& e) {
            successful = false;
            setErrorText("응답 저장 실패: " + shownFailure(e, "응답 저장 실패"));
        }
    }

    if (outcome.automationID) {
        auto it = std::ranges::find(automations_, *outcome.automationID, &ChatAutomation::id);
        if (it != automations_.end()) {
            auto automation = *it;
            automation.lastStatus = successful ? "완료" : "실패 또는 중단 — 다음 예약에 실행";
            try {
                store_->save(automation);
            } catch (const std::exception& e) {
                showFailure(e, "예약 작업 저장 실패");
            }
        }
    }

    activeMessage_.reset();
    runStop_.reset();
    emit activeMessageChanged();
    try {
        reload();
    } catch (const std::exception& e) {
        showFailure(e, "채팅 목록 읽기 실패");
    }

    if (outcome.firstTurn && !outcome.cancelled)
        requestTitle(std::move(outcome.backend), std::move(outcome.question), std::move(outcome.conversationID));
}

void ChatState::requestTitle(ChatBackend backend, std::string question, std::string conversationID) {
    workers_.start([this, backend = std::move(backend), question = std::move(question),
                    conversationID = std::move(conversationID)](std::stop_token stop) {
        std::optional<std::string> title;
        std::string failure;
        try {
            title = backend.conversationTitle(question, stop);
        } catch (const std::exception& e) {
            failure = shownFailure(e, "대화 제목 생성 실패");
        }
        if (stop.stop_requested()) return;
        QMetaObject::invokeMethod(
            this,
            [this, title, failure, conversationID] {
                if (title) applyTitle(*title, conversationID, "새 대화");
                else setErrorText("대화 제목 생성 실패: " + failure);
            },
            Qt::QueuedConnection);
    });
}

void ChatState::applyTitle(const std::string& title, const std::string& conversationID, const std::string& replacing) {
    const auto it = std::ranges::find(conversations_, conversationID, &ChatConversation::id);
    if (it == conversations_.end() || it->title != replacing) return;
    try {
        store_->renameConversation(conversationID, title);
        if (current_.id == conversationID) {
            current_.title = title;
            emit currentChanged();
        }
        reload();
    } catch (const std::exception& e) {
        showFailure(e, "대화 이름 바꾸기 실패");
    }
}

}  // namespace tessaloom
