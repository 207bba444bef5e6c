#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomApp/Views/Tasks/TasksView.hpp"
#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QUrl>

namespace tessaloom::SnapshotCatalog {
namespace {

// The tasks page over a scene written into an in-memory database: `rows`
// writes it and answers the selected task.
Snapshot tasksScene(const QString& name, TasksView::Tab tab,
                    std::function<std::int64_t(GraphTx&, Connection&)> rows) {
    return {name, kWindowSize, [tab, rows = std::move(rows)] {
                std::optional<std::int64_t> selected;
                std::unique_ptr<TLDatabase> db;
                try {
                    db = TLDatabase::inMemory();
                    db->write([&](Connection& c) {
                        GraphTx tx(c);
                        const auto id = rows(tx, c);
                        selected = id;
                    });
                } catch (const std::exception&) {
                    // The page shows what was written, or its empty state.
                }
                auto state = previewState(std::move(db), [](AppState& s) {
                    s.phase = AppPhase::ready;
                    s.status = readyStatus();
                });
                state->refreshTasksNow();
                auto* view = new TasksView(*state, selected, tab, true);
                return hold(view, state);
            }};
}

Snapshot digestShot(const QString& name) {
    return tasksScene(name, TasksView::Tab::digests, [](GraphTx& tx, Connection& c) {
        const double at = todayAt(14, 32);
        const auto task = tx.upsertNode(NodeLabel::task, "flask", std::nullopt, "Flask 웹앱 개발",
                                        {{"active_seconds", 9600}, {"last_active", at}}, at);
        const auto session = tx.upsertNode(NodeLabel::session, "s_flask", std::nullopt, "세션",
                                           {{"start", todayAt(13, 0)},
                                            {"end", at},
                                            {"active_seconds", 5400},
                                            {"summaries", JSONValue::Array{"로그인 흐름을 구현했다."}}},
                                           at);
        tx.upsertEdge(session, task, EdgeType::partOf, {}, 0, at, true);
        for (Digest d : sampleDigests()) {
            d.id.reset();
            DigestStore::save(c, d);
        }
        return task;
    });
}

Snapshot materialsShot(const QString& name) {
    return tasksScene(name, TasksView::Tab::materials, [](GraphTx& tx, Connection&) {
        const double at = todayAt(14, 32);
        const auto node = [&](std::string_view label, const std::string& key, std::optional<std::string_view> subtype,
                              std::string_view title, JSONValue::Object props = {}) {
            return tx.upsertNode(label, key, subtype, title, props, at);
        };
        const auto edge = [&](std::int64_t src, std::int64_t dst, std::string_view type) {
            tx.upsertEdge(src, dst, type, {}, 0, at, true);
        };
        const auto flask = node(NodeLabel::task, "flask", std::nullopt, "Flask 웹앱 개발",
                                {{"active_seconds", 9600}, {"last_active", at}});
        const auto report = node(NodeLabel::task, "report", std::nullopt, "분기 성과 보고서");
        const auto s1 = node(NodeLabel::session, "s1", std::nullopt, "로그인 흐름 구현",
                             {{"start", todayAt(13, 0)}, {"end", at}});
        const auto s2 = node(NodeLabel::session, "s2", std::nullopt, "보고서 초안", {{"start", todayAt(11, 0)}});
        edge(s1, flask, EdgeType::partOf);
        edge(s2, report, EdgeType::partOf);
        const auto file = [](const char* path) {
            return QUrl::fromLocalFile(QString::fromUtf8(path)).toString().toStdString();
        };
        const std::string question = "https://stackoverflow.com/questions/37227200/flask-session-cookie-not-set";
        const struct {
            std::string key;
            const char* subtype;
            const char* title;
        } resources[] = {{file("/home/me/flask/app.py"), "CodeFile", "app.py"},
                         {file("/home/me/flask/auth.py"), "CodeFile", "auth.py"},
                         {kSampleDocumentation, "WebPage", "Flask 공식 문서"},
                         {question, "WebPage", "세션 쿠키가 저장되지 않을 때"}};
        for (const auto& r : resources) edge(s1, node(NodeLabel::resource, r.key, r.subtype, r.title), EdgeType::touched);
        edge(s2, node(NodeLabel::resource, kSampleDocumentation, "WebPage", "Flask 공식 문서"), EdgeType::touched);
        edge(s1, node(NodeLabel::app, "com.microsoft.VSCode", std::nullopt, "Code"), EdgeType::used);
        edge(s1, node(NodeLabel::app, "com.google.Chrome", std::nullopt, "Google Chrome"), EdgeType::used);
        edge(flask, node(NodeLabel::topic, "topic:login", std::nullopt, "로그인 흐름"), EdgeType::about);
        edge(s1, node(NodeLabel::problem, "problem:csrf", std::nullopt, "CSRF 토큰 누락"), EdgeType::hit);
        edge(node(NodeLabel::laterItem, "later:deploy", std::nullopt, "배포 환경 변수 정리"), flask, EdgeType::forTask);
        return flask;
    });
}

}  // namespace

// The storage screens and the digest and materials scenes of the tasks page;
// the storage screens join when they are built.
std::vector<Snapshot> storage() {
    return {digestShot(QStringLiteral("TK-DIGEST")), materialsShot(QStringLiteral("TK-MATERIALS"))};
}

}  // namespace tessaloom::SnapshotCatalog
