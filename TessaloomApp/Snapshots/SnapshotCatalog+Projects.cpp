#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomApp/Views/Chat/ChatScreenState.hpp"
#include "TessaloomApp/Views/Chat/ChatSidebar.hpp"
#include "TessaloomApp/Views/Chat/ChatView.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Projects/ProjectEditor.hpp"
#include "TessaloomApp/Views/Projects/ProjectOverview.hpp"
#include "TessaloomApp/Views/Projects/ProjectControls.hpp"
#include "TessaloomApp/Views/Projects/ProjectProposalsSheet.hpp"
#include "TessaloomCore/Chat/ChatBackend.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>

namespace tessaloom::SnapshotCatalog {
namespace {

// Two projects over an in-memory database: "분기 보고" with two chats, a
// linked task, an uploaded file, a saved answer and a connected folder, and
// "여행" with one chat. Declared so the controller goes before the database
// it reads.
struct ProjectScene {
    std::shared_ptr<TLDatabase> db;
    std::shared_ptr<ChatState> chat;
    std::string report;  // the id of "분기 보고"
};

std::shared_ptr<ProjectScene> projectScene() {
    std::shared_ptr<TLDatabase> db;
    try {
        db = TLDatabase::inMemory();
    } catch (const std::exception&) {
        return nullptr;
    }
    ChatProject report("분기 보고", "3분기 실적을 정리해 임원 보고서를 쓴다");
    report.paths = {"/home/me/문서/분기 원본"};
    ChatProject trip("제주 여행", "");
    try {
        ProjectStore projects(*db);
        projects.save(report);
        projects.save(trip);
        ChatStore chats(*db);
        struct Row { const char* title; const ChatProject* project; double at; const char* answer; };
        const Row rows[] = {{"매출 요약", &report, todayAt(11, 20), "3분기 매출은 전 분기보다 12% 늘었어요."},
                            {"표 다듬기", &report, todayAt(9, 40), "표의 단위를 백만 원으로 맞췄어요."},
                            {"숙소 고르기", &trip, todayAt(8, 5), "바다가 보이는 숙소 세 곳을 골랐어요."}};
        for (const Row& r : rows) {
            ChatConversation conversation;
            conversation.title = r.title;
            conversation.projectID = r.project->id;
            conversation.updatedAt = r.at;
            chats.save(conversation);
            ConversationMessage answer(conversation.id, "assistant", r.answer, "complete");
            answer.createdAt = r.at;
            chats.save(answer);
            projects.move("conversation:" + conversation.id, r.project->id);
        }
        db->write([&](Connection& c) {
            c.run("INSERT INTO nodes (label, key, title, created_at, updated_at) VALUES ('Task', 'report-draft', "
                  "'보고서 초안 쓰기', ?, ?)",
                  todayAt(10, 0), todayAt(10, 0));
            ProjectStore::move("task:" + std::to_string(c.lastInsertRowid()), report.id, c);
        });
        LibraryStore library(*db);
        const std::tuple<const char*, const char*, const char*, double> items[] = {
            {"3분기 실적표", "실적표.pdf", "upload", todayAt(9, 0)},
            {"매출 요약 답변", "매출 요약.md", "note", todayAt(11, 25)}};
        for (const auto& [title, file, kind, at] : items) {
            ChatLibraryItem item(title, file, kind);
            item.createdAt = at;
            db->write([&](Connection& c) {
                c.prepare("INSERT INTO app_library (id, created_at, payload, text) VALUES (?, ?, ?, '')")
                    .bind(1, item.id)
                    .bind(2, item.createdAt)
                    .bind(3, item.toJSON())
                    .step();
            });
            library.attachToProject(item.id, report.id);
        }
    } catch (const std::exception&) {
        // The screens show what was stored.
    }
    // One client for both factories; it is never asked.
    auto client = std::make_shared<OpenAICompatClient>(AppSettings().llmBaseURL, "preview", std::nullopt, 180);
    auto chat = std::make_shared<ChatState>(*db, [client] { return ChatBackend::ofModel(client); },
                                            [client] { return std::shared_ptr<LLMClient>(client); });
    chat->library().reload();
    return std::make_shared<ProjectScene>(ProjectScene{std::move(db), std::move(chat), report.id});
}

// The chat screen over the scene on `pane`, and the preview state it reads.
std::pair<std::shared_ptr<AppState>, ChatView*> chatScreen(const std::shared_ptr<ProjectScene>& scene, const ChatPane& pane) {
    auto state = previewState(nullptr, [scene](AppState& s) {
        s.phase = AppPhase::ready;
        s.status = readyStatus();
        s.selectedTab = MainTab::chat;
        s.setPreviewChat(scene->chat);
    });
    auto* view = new ChatView(*state, *scene->chat);
    view->screen().setPane(pane);
    return {std::move(state), view};
}

// The chat screen on a pane of the scene: the projects page, or a project's
// page on one of its tabs.
Snapshot chatPane(const QString& name, std::shared_ptr<ProjectScene> scene, ChatPane pane, bool sources = false) {
    return {name, kWindowSize, [scene, pane, sources] {
                auto [state, view] = chatScreen(scene, pane);
                if (sources && view->projectPage()) view->projectPage()->sourcesTab()->click();
                return hold(view, state);
            }};
}

// A question the chat screen asks on a pane of the scene, drawn as the
// window it is, at its own size: the screen stays with it, off screen.
Snapshot chatQuestion(const QString& name, std::shared_ptr<ProjectScene> scene, ChatPane pane,
                      std::function<QDialog*(ChatView&)> ask) {
    return {name, std::nullopt, [scene, pane, ask = std::move(ask)]() -> std::shared_ptr<QWidget> {
                auto [state, view] = chatScreen(scene, pane);
                std::shared_ptr<QWidget> host(view);
                QDialog* dialog = ask(*view);
                if (!dialog) return nullptr;
                // Opened as the user opens it; the runner shows it.
                dialog->hide();
                return hold(dialog, std::make_shared<std::pair<std::shared_ptr<AppState>, std::shared_ptr<QWidget>>>(
                                        state, std::move(host)));
            }};
}

// The organizer's project proposals as the tidy-up sheet shows them: one
// named as the project "3분기 결산" already there, which joins it, and one for
// a new project; with `acceptFirst` the first is carried out and the sheet
// says where its items went.
Snapshot proposalsSheet(const QString& name, bool acceptFirst) {
    return {name, std::nullopt, [acceptFirst]() -> std::shared_ptr<QWidget> {
                std::shared_ptr<TLDatabase> db;
                try {
                    db = TLDatabase::inMemory();
                    ProjectStore store(*db);
                    store.save(ChatProject("3분기 결산", "3분기 실적을 정리해 보고한다"));
                    std::vector<std::string> tasks;
                    db->write([&](Connection& c) {
                        for (const char* title : {"결산 자료 모으기", "실적표 검토", "항공권 예약", "숙소 고르기"}) {
                            c.run("INSERT INTO nodes (label, key, title, created_at, updated_at) VALUES ('Task', ?, ?, ?, ?)",
                                  std::string("proposal-") + title, title, todayAt(9, 0), todayAt(9, 0));
                            tasks.push_back("task:" + std::to_string(c.lastInsertRowid()));
                        }
                    });
                    store.record({{"", "3분기 결산", "3분기 실적 보고", "같은 결산 문서를 다룹니다", {tasks[0], tasks[1]}},
                                  {"", "제주 여행", "12월 휴가 준비", "같은 여행을 준비합니다", {tasks[2], tasks[3]}}},
                                 store.review(50));
                } catch (const std::exception&) {
                    return nullptr;
                }
                // The client is never asked: nothing here checks again.
                auto client = std::make_shared<OpenAICompatClient>(AppSettings().llmBaseURL, "preview", std::nullopt, 180);
                auto projects = std::make_shared<ProjectState>(*db, [client] { return std::shared_ptr<LLMClient>(client); });
                auto* sheet = new ProjectProposalsSheet(*projects, nullptr);
                if (acceptFirst && !projects->proposals().empty())
                    if (auto* card = sheet->card(projects->proposals().front().id)) card->acceptButton()->click();
                // The sheet, then the state it reads, then the database.
                return hold(sheet, std::make_shared<std::pair<std::shared_ptr<TLDatabase>, std::shared_ptr<ProjectState>>>(
                                       db, projects));
            }};
}

}  // namespace

// The projects of the chat screen: the projects page, a project's chats and
// sources, the editor of a project, and the questions before the sidebar's
// chosen chats or a project are deleted.
std::vector<Snapshot> projects() {
    auto scene = projectScene();
    if (!scene) return {};
    return {
        chatPane(QStringLiteral("PJ-LIST"), scene, ChatPane::projects()),
        chatPane(QStringLiteral("PJ-OVERVIEW"), scene, ChatPane::project(scene->report)),
        chatPane(QStringLiteral("PJ-SOURCES"), scene, ChatPane::project(scene->report), true),
        {QStringLiteral("PJ-EDITOR"), std::nullopt,
         [scene] {
             const auto& all = scene->chat->projects().projects();
             const auto it = std::ranges::find(all, scene->report, &ChatProject::id);
             std::optional<ChatProject> shown;
             if (it != all.end()) shown = *it;
             auto* editor = new ProjectEditor(scene->chat->projects(), shown, [](const ChatProject&) {});
             return hold(editor, scene);
         }},
        proposalsSheet(QStringLiteral("PJ-PROPOSALS"), false),
        proposalsSheet(QStringLiteral("PJ-PROPOSALS-JOINED"), true),
        chatQuestion(QStringLiteral("DLG-CHATS-DELETE"), scene, ChatPane::projects(),
                     [](ChatView& view) -> QDialog* {
                         ChatSidebar* sidebar = view.sidebar();
                         sidebar->selectionToggle()->click();
                         sidebar->selectAllButton()->click();
                         sidebar->deleteButton()->click();
                         return sidebar->deleteAlert();
                     }),
        chatQuestion(QStringLiteral("DLG-PROJECT-DELETE"), scene, ChatPane::project(scene->report),
                     [](ChatView& view) -> QDialog* {
                         ProjectOverview* page = view.projectPage();
                         if (!page) return nullptr;
                         page->deleteAction()->trigger();
                         return page->deleteDialog();
                     }),
    };
}

}  // namespace tessaloom::SnapshotCatalog
