#include "TessaloomApp/Shell/AppState.hpp"

#include "TessaloomApp/Model/ClientFactory.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomCore/Chat/ChatBackend.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuthManager.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <memory>
#include <string>
#include <variant>

namespace tessaloom {

ChatBackend AppState::makeChatBackend() const {
    return std::visit(
        [](const auto& client) {
            using T = std::decay_t<decltype(client)>;
            if constexpr (std::is_same_v<T, std::shared_ptr<CodexAppServerClient>>) return ChatBackend::ofCodex(client);
            else return ChatBackend::ofModel(client);
        },
        ClientFactory::makeChatClient(settings, codexAuth_, HTTPClient::shared()));
}

void AppState::makeChat() {
    if (!db_) return;
    ChatStateOptions options;
    options.connectors = connectors_.get();
    if (options_.prepareChat) options_.prepareChat(options);
    // Each run and each title asks for a new backend: a settings change
    // reaches the next question without a restart.
    chat_ = std::make_unique<ChatState>(*db_, [this] { return makeChatBackend(); }, [this] { return makeClient(); },
                                        std::move(options));
    // The graph draws the user's projects with their tasks: it draws again
    // when a project or a task's project changes, not on every reload of
    // the lists (a batch reloads them without changing either).
    auto drawn = std::make_shared<std::string>();
    const auto redrawIfChanged = [this, drawn] {
        std::string now;
        for (const auto& p : chat_->projects().projects()) now += p.id + '\x1f' + p.title + '\x1e';
        now += '\x1d';
        for (const auto& item : chat_->projects().items())
            now += item.id + '\x1f' + item.projectID.value_or("") + '\x1e';
        if (now == *drawn) return;
        const bool first = drawn->empty();
        *drawn = std::move(now);
        if (first) return;
        ++graphVersion;
        publish();
    };
    redrawIfChanged();
    connect(&chat_->projects(), &ProjectState::projectsChanged, this, redrawIfChanged);
    connect(&chat_->projects(), &ProjectState::itemsChanged, this, redrawIfChanged);
}

void AppState::askAbout(const TaskSummary& task) {
    if (!chat_) return;
    chat_->newConversation(std::nullopt, {ChatFocus{ChatFocus::Kind::task, task.key, task.title}});
    setTaskDetailOpen(false);
    selectTab(MainTab::chat);
}

void AppState::askInChat(const std::string& text) {
    if (!chat_ || Text::trimmed(text).empty()) return;
    chat_->newConversation(std::nullopt, {});
    chat_->setDraft(text);
    setTaskDetailOpen(false);
    selectTab(MainTab::chat);
    chat_->send();
}

}  // namespace tessaloom
