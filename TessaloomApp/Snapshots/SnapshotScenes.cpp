#include "TessaloomApp/Snapshots/SnapshotScenes.hpp"

#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomCore/Models/ChatRecords.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/BundledResources.hpp"
#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Upkeep/ThemeGraph.hpp"

#include <cstdlib>
#include <fstream>

namespace tessaloom::SnapshotCatalog {
namespace {

std::unique_ptr<TLDatabase> openInMemory() {
    try {
        return TLDatabase::inMemory();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Writes the rows of `write` in one transaction; the id it returns, or none
// when anything failed (and nothing was kept).
template <class F>
std::optional<std::int64_t> writeAll(TLDatabase& db, F&& write) {
    try {
        return db.write([&](Connection& c) {
            GraphTx tx(c);
            return write(tx);
        });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::int64_t flaskTask(GraphTx& tx, double at) {
    return tx.upsertNode(NodeLabel::task, "flask", std::nullopt, "Flask 웹앱 개발",
                         {{"active_seconds", 9600}, {"last_active", at}}, at);
}

void link(GraphTx& tx, std::int64_t from, std::int64_t to, std::string_view type, double at) {
    tx.upsertEdge(from, to, type, {}, 0, at, true);
}

}  // namespace

SceneDatabase digestScene() {
    SceneDatabase scene{openInMemory(), std::nullopt};
    if (!scene.database) return scene;
    const double at = todayAt(14, 32);
    scene.selectedTask = writeAll(*scene.database, [&](GraphTx& tx) {
        const auto task = flaskTask(tx, at);
        const auto session = tx.upsertNode(NodeLabel::session, "s_flask", std::nullopt, "세션",
                                           {{"start", todayAt(13, 0)},
                                            {"end", at},
                                            {"active_seconds", 5400},
                                            {"summaries", JSONValue::Array{"로그인 흐름을 구현했다."}}},
                                           at);
        link(tx, session, task, EdgeType::partOf, at);
        for (auto digest : sampleDigests()) {
            digest.id.reset();
            DigestStore::save(tx.db, digest);
        }
        return task;
    });
    return scene;
}

SceneDatabase sessionsScene() {
    SceneDatabase scene{openInMemory(), std::nullopt};
    if (!scene.database) return scene;
    const double at = todayAt(14, 32);
    scene.selectedTask = writeAll(*scene.database, [&](GraphTx& tx) {
        const auto task = flaskTask(tx, at);
        const auto morning = tx.upsertNode(NodeLabel::session, "s_morning", std::nullopt, "세션",
                                           {{"start", todayAt(10, 10)},
                                            {"end", todayAt(11, 40)},
                                            {"active_seconds", 4200},
                                            {"summaries", JSONValue::Array{"회원가입 화면을 만들었다."}}},
                                           todayAt(11, 40));
        const auto afternoon = tx.upsertNode(NodeLabel::session, "s_afternoon", std::nullopt, "세션",
                                             {{"start", todayAt(13, 0)},
                                              {"end", at},
                                              {"active_seconds", 5400},
                                              {"summaries", JSONValue::Array{"로그인 흐름을 구현했다."}}},
                                             at);
        link(tx, morning, task, EdgeType::partOf, at);
        link(tx, afternoon, task, EdgeType::partOf, at);
        return task;
    });
    return scene;
}

SceneDatabase materialsScene() {
    SceneDatabase scene{openInMemory(), std::nullopt};
    if (!scene.database) return scene;
    const double at = todayAt(14, 32);
    scene.selectedTask = writeAll(*scene.database, [&](GraphTx& tx) {
        const auto flask = flaskTask(tx, at);
        const auto report = tx.upsertNode(NodeLabel::task, "report", std::nullopt, "분기 성과 보고서", {}, at);
        const auto s1 = tx.upsertNode(NodeLabel::session, "s1", std::nullopt, "로그인 흐름 구현",
                                      {{"start", todayAt(13, 0)}, {"end", at}}, at);
        const auto s2 = tx.upsertNode(NodeLabel::session, "s2", std::nullopt, "보고서 초안",
                                      {{"start", todayAt(11, 0)}}, at);
        link(tx, s1, flask, EdgeType::partOf, at);
        link(tx, s2, report, EdgeType::partOf, at);
        struct Page { const char* key; const char* subtype; const char* title; };
        const Page pages[] = {
            {"file:///Users/me/flask/app.py", "CodeFile", "app.py"},
            {"file:///Users/me/flask/auth.py", "CodeFile", "auth.py"},
            {kSampleDocumentation, "WebPage", "Flask 공식 문서"},
            {"https://stackoverflow.com/questions/37227780/flask-session-cookie-not-set", "WebPage",
             "세션 쿠키가 저장되지 않을 때"},
        };
        for (const Page& p : pages)
            link(tx, s1, tx.upsertNode(NodeLabel::resource, p.key, p.subtype, p.title, {}, at), EdgeType::touched, at);
        // The documentation page again, unchanged: one node touched by both sessions.
        link(tx, s2, tx.upsertNode(NodeLabel::resource, kSampleDocumentation, "WebPage", "Flask 공식 문서", {}, at),
             EdgeType::touched, at);
        link(tx, s1, tx.upsertNode(NodeLabel::app, "com.microsoft.VSCode", std::nullopt, "Code", {}, at),
             EdgeType::used, at);
        link(tx, s1, tx.upsertNode(NodeLabel::app, "com.google.Chrome", std::nullopt, "Google Chrome", {}, at),
             EdgeType::used, at);
        link(tx, flask, tx.upsertNode(NodeLabel::topic, "topic:login", std::nullopt, "로그인 흐름", {}, at),
             EdgeType::about, at);
        link(tx, s1, tx.upsertNode(NodeLabel::problem, "problem:csrf", std::nullopt, "CSRF 토큰 누락", {}, at),
             EdgeType::hit, at);
        link(tx, tx.upsertNode(NodeLabel::laterItem, "later:deploy", std::nullopt, "배포 환경 변수 정리", {}, at), flask,
             EdgeType::forTask, at);
        return flask;
    });
    return scene;
}

std::unique_ptr<TLDatabase> batchScene(const std::vector<BatchRecord>& batches) {
    auto db = openInMemory();
    if (!db) return db;
    try {
        db->write([&](Connection& c) {
            for (auto batch : batches) batch.insert(c);
        });
    } catch (const std::exception&) {
        // The log still lists the batches of its state.
    }
    return db;
}

std::unique_ptr<TLDatabase> chatFocusScene() {
    auto db = openInMemory();
    if (!db) return db;
    struct Row { const char* key; const char* title; const char* theme; };
    const Row rows[] = {{"flask", "Flask 웹앱 개발", "프로젝트"}, {"stats", "통계학 수업", "학업"},
                        {"algebra", "선형대수 과제", "학업"}};
    writeAll(*db, [&](GraphTx& tx) {
        int lastActive = 300;
        for (const Row& r : rows) {
            const auto task = tx.upsertNode(NodeLabel::task, r.key, std::nullopt, r.title,
                                            {{"last_active", lastActive--}}, 1);
            ThemeGraph::attach(task, r.theme, tx, 1);
            const auto session =
                tx.upsertNode(NodeLabel::session, std::string(r.key) + "-s", std::nullopt, r.title, {}, 1);
            link(tx, session, task, EdgeType::partOf, 1);
        }
        return std::int64_t(0);
    });
    return db;
}

void storeFocusExchange(TLDatabase& database) {
    ChatConversation conversation;
    conversation.title = "이번 주 학업 정리";
    conversation.scope.focus = {{ChatFocus::Kind::theme, "학업", "학업"}};
    const ConversationMessage user(conversation.id, "user", "이번 주 학업 진행 상황 정리해 줘", "complete");
    const ConversationMessage answer(conversation.id, "assistant", "이번 주에는 통계학 수업과 선형대수 과제를 진행했어요.",
                                     "complete");
    try {
        ChatStore(database).startTurn(conversation, user, answer);
    } catch (const std::exception&) {
        // The chat opens without the stored conversation.
    }
}

std::optional<ChatConversation> storeTableConversation(TLDatabase& database) {
    ChatConversation conversation;
    conversation.title = "분기 매출 비교";
    const std::pair<const char*, const char*> turns[] = {
        {"3분기 매출 보고서에서 지난 분기와 달라진 점을 알려 줘",
         "3분기 매출 보고서 초안을 보면 지난 분기보다 온라인 매출이 늘고 매장 매출이 줄었어요.\n\n"
         "- 온라인 주문은 신규 고객이 이끌었어요.\n- 매장은 9월 리모델링 기간에 문을 닫은 날이 있었어요.\n"
         "- 반품률은 비슷했어요.\n\n보고서 마지막 장에 다음 분기 계획이 정리돼 있어요."},
        {"채널별로 표로 비교해 줘",
         "| 채널 | 3분기 |\n|---|---|\n| 온라인 | 4억 2천만 원 (지난 분기보다 18% 늘었어요) |\n"
         "| 매장 | 2억 9천만 원 (리모델링으로 7% 줄었어요) |\n| 도매 | 1억 1천만 원 (거의 같아요) |\n\n"
         "온라인 비중이 처음으로 절반을 넘었어요."},
    };
    try {
        ChatStore store(database);
        double at = 1'760'000'000;
        for (const auto& [question, text] : turns) {
            ConversationMessage user(conversation.id, "user", question, "complete");
            ConversationMessage answer(conversation.id, "assistant", text, "complete");
            user.createdAt = at;
            answer.createdAt = at + 5;
            at += 60;
            store.startTurn(conversation, user, answer);
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return conversation;
}

std::unique_ptr<TLDatabase> recordingLibraryScene() {
    auto db = openInMemory();
    if (!db) return db;
    auto recording = sampleRecording(
        "/tmp/7.m4a", (Paths::home() / "Documents/학교/자료구조/2026-10-10 자료구조 3주차 강의.md").string());
    recording.id.reset();
    try {
        RecordingStore(*db).insert(recording);
    } catch (const std::exception&) {
        // The library lists no recording.
    }
    return db;
}

void saveLibrarySamples(const LibraryStore& store) {
    const auto attempt = [](const auto& save) {
        try {
            save();
        } catch (const std::exception&) {
            // The library shows what was saved.
        }
    };
    attempt([&] {
        store.saveArtifact(ChatArtifact("회의 요약", "html", "<h1>회의 요약</h1><p>확인한 내용과 다음 할 일</p>"));
    });
    attempt([&] {
        store.saveResponse(ConversationMessage("preview", "assistant", "검토한 변경 사항입니다.", "complete"), "검토 답변");
    });
    if (const auto icon = BundledResources::url("github", "png", "ConnectorIcons"))
        attempt([&] { store.importFile(*icon); });
}

RecordingFiles recordingDetailFiles() {
    RecordingFiles files;
    std::string pattern = (std::filesystem::temp_directory_path() / "ombrik-snapshot-recording-XXXXXX").string();
    // Without a folder of its own the scene writes nothing anywhere.
    if (!::mkdtemp(pattern.data())) return files;
    files.folder = pattern;
    files.audio = files.folder / "7.m4a";
    files.text = files.folder / "2026-10-10 자료구조 3주차 강의.md";
    std::ofstream(files.audio, std::ios::binary) << "a";
    std::ofstream(files.text, std::ios::binary) << "# 자료구조 3주차 강의";
    return files;
}

}  // namespace tessaloom::SnapshotCatalog
