#include "TessaloomApp/Snapshots/SnapshotComposer.hpp"

#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomApp/Snapshots/SnapshotScenes.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/Views/Chat/FocusPicker.hpp"
#include "TessaloomApp/Views/Chat/PinnedSkillPicker.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/Chat/ChatBackend.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/Models/ChatRecords.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QVBoxLayout>

namespace tessaloom::SnapshotCatalog {

namespace {

// A chat controller over `db` whose model is never asked: the screens only
// show what is stored.
std::shared_ptr<ChatState> previewChat(TLDatabase& db) {
    auto client = std::make_shared<OpenAICompatClient>(AppSettings().llmBaseURL, "preview", std::nullopt, 180);
    return std::make_shared<ChatState>(db, [client] { return ChatBackend::ofModel(client); },
                                       [client] { return std::shared_ptr<LLMClient>(client); });
}

// `view` on a white page at its fitting size.
QWidget* onWhite(QWidget* view) {
    auto* page = new QWidget;
    ScreenParts::fill(page, Qt::white);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return page;
}

// The focus the scene's conversations start with.
std::vector<ChatFocus> sceneFocus() {
    return {{ChatFocus::Kind::task, "flask", "Flask 웹앱 개발"}, {ChatFocus::Kind::theme, "학업", "학업"}};
}

// The focus scene's main window: the chat tab over a chat controller of the
// scene's records; `storedExchange` first stores the finished exchange.
Snapshot focusWindow(const QString& name, bool storedExchange) {
    return {name, kWindowSize, [storedExchange] {
                struct Scene {
                    std::shared_ptr<TLDatabase> db;
                    std::shared_ptr<ChatState> chat;
                    std::shared_ptr<AppState> state;
                };
                auto scene = std::make_shared<Scene>();
                scene->db = chatFocusScene();
                if (!scene->db) scene->db = TLDatabase::inMemory();
                if (storedExchange) storeFocusExchange(*scene->db);
                scene->chat = previewChat(*scene->db);
                scene->chat->newConversation(std::nullopt, sceneFocus());
                scene->state = previewState(nullptr, [&](AppState& s) {
                    s.phase = AppPhase::ready;
                    s.status = readyStatus();
                    s.selectedTab = MainTab::chat;
                    if (!storedExchange) s.pendingCount = 12;
                    s.settings.chatProvider = "codex";
                    s.settings.chatCodexModel = "gpt-6-luna";
                    s.setPreviewChat(scene->chat);
                });
                return hold(new MainWindow(*scene->state), scene);
            }};
}

// The chat tab at the window's size on a finished conversation taller than
// the window, whose last answer is a table narrower than the answer column.
Snapshot tableWindow() {
    return {QStringLiteral("CH-TABLE"), kWindowSize, [] {
                struct Scene {
                    std::shared_ptr<TLDatabase> db;
                    std::shared_ptr<ChatState> chat;
                    std::shared_ptr<AppState> state;
                };
                auto scene = std::make_shared<Scene>();
                scene->db = TLDatabase::inMemory();
                const auto conversation = storeTableConversation(*scene->db);
                scene->chat = previewChat(*scene->db);
                if (conversation) scene->chat->select(*conversation);
                scene->state = previewState(nullptr, [&](AppState& s) {
                    s.phase = AppPhase::ready;
                    s.status = readyStatus();
                    s.selectedTab = MainTab::chat;
                    s.settings.chatProvider = "codex";
                    s.settings.chatCodexModel = "gpt-6-luna";
                    s.setPreviewChat(scene->chat);
                });
                return hold(new MainWindow(*scene->state), scene);
            }};
}

}  // namespace

Snapshot skillPinsShot(std::shared_ptr<ChatState> chat) {
    return {QStringLiteral("CH-SKILL-PINS"), std::nullopt, [chat] {
                std::shared_ptr<TLDatabase> db;
                std::shared_ptr<ChatState> controller = chat;
                if (!controller) {
                    db = TLDatabase::inMemory();
                    controller = previewChat(*db);
                }
                auto keep = std::make_shared<std::pair<std::shared_ptr<ChatState>, std::shared_ptr<TLDatabase>>>(
                    controller, db);
                return hold(onWhite(new PinnedSkillPicker(*controller, [] {})), keep);
            }};
}

std::vector<Snapshot> chatFocus() {
    return {
        focusWindow(QStringLiteral("CH-FOCUS"), false),
        focusWindow(QStringLiteral("CH-FOCUS-HEADER"), true),
        tableWindow(),
        {QStringLiteral("CH-FOCUS-PICKER"), std::nullopt,
         [] {
             std::shared_ptr<TLDatabase> db = chatFocusScene();
             if (!db) db = TLDatabase::inMemory();
             auto chat = previewChat(*db);
             chat->newConversation(std::nullopt, sceneFocus());
             // The chat controller goes before the database it reads.
             auto keep = std::make_shared<std::pair<std::shared_ptr<TLDatabase>, std::shared_ptr<ChatState>>>(db, chat);
             return hold(onWhite(new ChatFocusPicker(*chat)), keep);
         }},
    };
}

}  // namespace tessaloom::SnapshotCatalog
