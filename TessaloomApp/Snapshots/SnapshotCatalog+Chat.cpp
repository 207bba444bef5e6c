#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotComposer.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/Views/Chat/AnswerTextFactory.hpp"
#include "TessaloomApp/Views/Chat/ChatScreenState.hpp"
#include "TessaloomApp/Views/Chat/SearchPanel.hpp"
#include "TessaloomApp/Views/Connectors/ConnectorCatalogView.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/Chat/ChatBackend.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>

namespace tessaloom::SnapshotCatalog {

namespace {

// The chat controller the chat entries share, over an in-memory database of
// its own; its model is never asked. Declared so the controller goes before
// the database it reads.
struct SharedChat {
    std::shared_ptr<TLDatabase> db;
    std::shared_ptr<ChatState> chat;
};

std::shared_ptr<SharedChat> sharedChat() {
    std::shared_ptr<TLDatabase> db = TLDatabase::inMemory();
    if (!db) return nullptr;
    // One client for both factories.
    auto client = std::make_shared<OpenAICompatClient>(AppSettings().llmBaseURL, "preview", std::nullopt, 180);
    auto chat = std::make_shared<ChatState>(*db, [client] { return ChatBackend::ofModel(client); },
                                            [client] { return std::shared_ptr<LLMClient>(client); });
    return std::make_shared<SharedChat>(SharedChat{std::move(db), std::move(chat)});
}

// The customize tab on one of its sections, showing the shared controller.
Snapshot customize(const QString& name, CustomizeSection section, std::shared_ptr<SharedChat> shared) {
    return window(name, [section, shared](AppState& s) {
        s.phase = AppPhase::ready;
        s.status = readyStatus();
        s.selectedTab = MainTab::connectors;
        s.customizeSection = section;
        s.setPreviewChat(shared->chat);
    });
}

// One of the connectors page's sheets, drawn as the dialog it is: the page
// that opened it stays with it, off screen.
Snapshot connectorSheet(const QString& name, std::function<QDialog*(ConnectorCatalogView&)> open) {
    return {name, std::nullopt, [open = std::move(open)]() -> std::shared_ptr<QWidget> {
                auto state = previewState(nullptr, [](AppState& s) { s.phase = AppPhase::ready; });
                auto page = std::make_shared<ConnectorCatalogView>(*state);
                QDialog* sheet = open(*page);
                if (!sheet) return nullptr;
                // Opened by the page as the user would; the runner shows it.
                sheet->hide();
                return hold(sheet, std::make_shared<std::pair<std::shared_ptr<AppState>, std::shared_ptr<ConnectorCatalogView>>>(
                                       state, page));
            }};
}

// An answer that cites one vim window seen twice (its title changed while
// the file was edited) and a file by its path, with its source list open:
// the paragraph's chip counts the window once, as the list does.
Snapshot answerSources() {
    return {QStringLiteral("CH-SOURCES"), QSize(688, 360), [] {
                auto screen = std::make_shared<ChatScreenState>();
                auto* page = new QWidget;
                ScreenParts::fill(page, Qt::white);
                auto* column = new QVBoxLayout(page);
                column->setContentsMargins(24, 24, 24, 24);
                auto* view = new ChatAnswerView(*screen, answerTextFactory(), page);
                ConversationMessage answer("preview", "assistant",
                                           "어제는 **주간 보고서**를 고쳤어요 [observation:11][observation:13]. 회의록도 정리했어요 "
                                           "[observation:12].",
                                           "complete");
                const std::string report = (Paths::home() / "Documents/work/주간보고.md").string();
                const std::string minutes = (Paths::home() / "Documents/회의록.txt").string();
                answer.sources = {
                    {"observation:11", "xterm · 주간보고.md (~/Documents/work) - VIM", report, "주간 보고서 초안"},
                    {"observation:13", "xterm · 주간보고.md + (~/Documents/work) - VIM", report, "주간 보고서 수정"},
                    {"observation:12", "Mousepad · " + minutes + " - Mousepad", minutes, "회의록"},
                };
                view->apply(answer, {});
                screen->toggleSources(answer.id);
                column->addWidget(view);
                column->addStretch(1);
                return hold(page, screen);
            }};
}

// Search results over stored answers written in markdown with citations:
// the snippets quote the words.
Snapshot searchResults() {
    return {QStringLiteral("CH-SEARCH"), QSize(ChatSearchPanel::kWidth, 220), [] {
                std::shared_ptr<TLDatabase> db = TLDatabase::inMemory();
                std::vector<ChatSearchHit> hits;
                if (db) {
                    try {
                        ChatStore store(*db);
                        ChatConversation conversation;
                        conversation.title = "지난주 정리";
                        const ConversationMessage question(conversation.id, "user", "지난주에 뭐 했지?", "complete");
                        const ConversationMessage answer(
                            conversation.id, "assistant",
                            "## 지난주\n월요일 회의가 길었어요 [node:71]. 다음은 남은 일이에요.\n1. **보고서** 초안 쓰기 [card:4]\n"
                            "2. `slides_v2` 고치기",
                            "complete");
                        store.startTurn(conversation, question, answer);
                        hits = store.searchConversations("보고서", 30);
                    } catch (const std::exception&) {
                        // No results to show.
                    }
                }
                auto* page = new QWidget;
                ScreenParts::fill(page, Qt::white);
                auto* column = new QVBoxLayout(page);
                column->setContentsMargins(12, 12, 12, 12);
                for (const auto& hit : hits) {
                    auto* row = new SearchResultRow(hit, page);
                    row->setQuery(QStringLiteral("보고서"));
                    column->addWidget(row);
                }
                column->addStretch(1);
                return hold(page, db);
            }};
}

// The chat's start page after a conversation's delete met a store another
// program was writing: the failure says what to do, at the foot of the page,
// clear of the window's edge. The delete waits out the store's patience.
Snapshot deleteFailed() {
    return {QStringLiteral("CH-DELETE-FAILED"), kWindowSize, []() -> std::shared_ptr<QWidget> {
                // Declared in the order they are made, so they go the other
                // way: the holder first, the folder last.
                struct Held {
                    std::shared_ptr<void> cleanup;
                    std::unique_ptr<TLDatabase> db;
                    std::shared_ptr<ChatState> chat;
                    std::shared_ptr<AppState> state;
                    std::unique_ptr<Connection> holder;
                };
                auto held = std::make_shared<Held>();
                const auto folder =
                    std::filesystem::temp_directory_path() / ("Ombrik-chat-delete-" + Crypto::uuidString());
                held->cleanup = removedWhenReleased(folder);
                const auto path = (folder / "tessaloom.sqlite").string();
                std::optional<ChatConversation> gone;
                try {
                    std::filesystem::create_directories(folder);
                    held->db = std::make_unique<TLDatabase>(path);
                    for (const char* title : {"지난주 회의 정리", "보고서 초안 다듬기"}) {
                        ChatConversation conversation;
                        conversation.title = title;
                        ChatStore(*held->db).startTurn(
                            conversation, ConversationMessage(conversation.id, "user", "정리해 줘", "complete"),
                            ConversationMessage(conversation.id, "assistant", "정리했어요.", "complete"));
                        gone = conversation;
                    }
                    auto client =
                        std::make_shared<OpenAICompatClient>(AppSettings().llmBaseURL, "preview", std::nullopt, 180);
                    held->chat = std::make_shared<ChatState>(
                        *held->db, [client] { return ChatBackend::ofModel(client); },
                        [client] { return std::shared_ptr<LLMClient>(client); });
                    held->holder = std::make_unique<Connection>(path, Connection::Mode::readWrite);
                    held->holder->exec("BEGIN IMMEDIATE");
                } catch (const std::exception&) {
                    return hold(new QWidget, held);
                }
                held->state = previewState(nullptr, [chat = held->chat](AppState& s) {
                    s.phase = AppPhase::ready;
                    s.status = readyStatus();
                    s.selectedTab = MainTab::chat;
                    s.setPreviewChat(chat);
                });
                QEventLoop deleting;
                QObject::connect(held->chat.get(), &ChatState::errorChanged, &deleting, &QEventLoop::quit);
                QTimer::singleShot(30000, &deleting, &QEventLoop::quit);
                held->chat->deleteConversation(*gone);
                if (!held->chat->error()) deleting.exec();
                return hold(new MainWindow(*held->state), held);
            }};
}

}  // namespace

// The chat group: the chat tab with its start page, the pinned-skill picker,
// the customize tab's connectors and skills, and the focus scenes.
std::vector<Snapshot> chat() {
    auto shared = sharedChat();
    if (!shared) return {};
    std::vector<Snapshot> entries{
        window("CH-01",
               [shared](AppState& s) {
                   s.phase = AppPhase::ready;
                   s.status = readyStatus();
                   s.selectedTab = MainTab::chat;
                   s.settings.chatProvider = "codex";
                   s.settings.chatCodexModel = "gpt-6-luna";
                   s.settings.chatSameAsOrganize = false;
                   s.connection().codexStatus = {true, std::nullopt, "plus", std::nullopt};
                   s.connection().chatCodexModels = {{"gpt-6-luna", "GPT-6 Luna", std::nullopt},
                                                     {"gpt-6", "GPT-6", std::nullopt}};
                   s.setPreviewChat(shared->chat);
               }),
        skillPinsShot(shared->chat),
        customize(QStringLiteral("CH-13"), CustomizeSection::connectors, shared),
        // A service reached with pasted credentials, and the choice of
        // Google connectors.
        connectorSheet(QStringLiteral("CH-13-CREDENTIALS"),
                       [](ConnectorCatalogView& page) -> QDialog* {
                           for (const ConnectorEntry& e : ConnectorEntry::all())
                               if (e.id == "canva") page.prepareCredentials(e);
                           return page.externalSheet();
                       }),
        connectorSheet(QStringLiteral("CH-13-GOOGLE"),
                       [](ConnectorCatalogView& page) -> QDialog* {
                           for (const ConnectorEntry& e : ConnectorEntry::all())
                               if (e.id == "gmail") page.install(e);
                           return page.googleSheet();
                       }),
        customize(QStringLiteral("CH-59"), CustomizeSection::skills, shared),
        answerSources(),
        searchResults(),
        deleteFailed(),
    };
    for (Snapshot& s : chatFocus()) entries.push_back(std::move(s));
    return entries;
}

}  // namespace tessaloom::SnapshotCatalog
