#include "TessaloomApp/Snapshots/SnapshotComposer.hpp"

#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotScenes.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/Views/Chat/FocusPicker.hpp"
#include "TessaloomApp/Views/Chat/PinnedSkillPicker.hpp"
#include "TessaloomApp/Views/ScreenParts.hpp"
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomCore/Chat/ChatBackend.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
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
        {QStringLiteral("CH-FOCUS-PICKER"), std::nullopt,
         [] {
             std::shared_ptr<TLDatabase> db = chatFocusScene();
             if (!db) db = TLDatabase::inMemory();
             auto chat = previewChat(*db);
             chat->newConversation(std::nullopt, {{ChatFocus::Kind::task, "flask", "Flask 웹앱 개발"},
                                                  {ChatFocus::Kind::theme, "학업", "학업"}});
             // The chat controller goes before the database it reads.
             auto keep = std::make_shared<std::pair<std::shared_ptr<TLDatabase>, std::shared_ptr<ChatState>>>(db, chat);
             return hold(onWhite(new ChatFocusPicker(*chat)), keep);
         }},
    };
}

}  // namespace tessaloom::SnapshotCatalog
