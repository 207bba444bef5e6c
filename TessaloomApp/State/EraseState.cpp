#include "TessaloomApp/State/EraseState.hpp"

#include "TessaloomApp/State/ShownFailure.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Upkeep/NodeEraser.hpp"

#include <QTimer>
#include <algorithm>

namespace tessaloom {
namespace {

constexpr int kBatchPollMs = 200;

}  // namespace

EraseState::EraseState(EraseStateOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

std::optional<TaskEraser::Report> EraseState::erasePreview(const NodeRef& ref) const {
    TLDatabase* db = options_.database();
    if (!db) return std::nullopt;
    const double now = systemNow();
    const std::string home = Paths::home().string();
    try {
        return db->read([&](Connection& c) { return NodeEraser::erase(ref.label, ref.key, c, now, home, true); });
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void EraseState::askErase(const NodeRef& ref) {
    auto report = erasePreview(ref);
    if (!report || report->title.empty() || !report->erasable) {
        eraseAsk.reset();
        publish();
        return;
    }
    std::optional<EraseAsk::Theme> theme;
    if (ref.label == NodeLabel::task) {
        const std::vector<TaskSummary>& taskList = options_.tasks();
        if (taskList.empty()) options_.refreshTasksNow();
        const auto task =
            std::ranges::find_if(taskList, [&](const TaskSummary& t) { return t.key == ref.key; });
        if (task != taskList.end()) {
            // The theme is the one the task belongs to in the graph, found by
            // the task's own key: two themes may share a title.
            struct Found {
                std::string key;
                std::string title;
                std::vector<std::string> members;
            };
            std::optional<Found> found;
            try {
                found = options_.database()->read([&](Connection& c) -> std::optional<Found> {
                    auto q = c.prepare(
                        "SELECT th.id, th.key, th.title FROM nodes k\n"
                        "JOIN edges e ON e.src = k.id AND e.type = 'PART_OF'\n"
                        "JOIN nodes th ON th.id = e.dst AND th.label = ?\n"
                        "WHERE k.label = ? AND k.key = ? ORDER BY e.weight DESC, th.id LIMIT 1");
                    q.bindAll(NodeLabel::theme, NodeLabel::task, ref.key);
                    if (!q.step()) return std::nullopt;
                    Found f{q.text(1), q.text(2), {}};
                    auto m = c.prepare(
                        "SELECT k.key FROM edges e JOIN nodes k ON k.id = e.src\n"
                        "WHERE e.dst = ? AND e.type = 'PART_OF' AND k.label = ?");
                    m.bindAll(q.int64(0), NodeLabel::task);
                    while (m.step()) f.members.push_back(m.text(0));
                    return f;
                });
            } catch (const std::exception&) {
                // No theme offer then; the task alone can still go.
            }
            if (found) {
                const auto tasks = std::ranges::count_if(taskList, [&](const TaskSummary& t) {
                    return std::ranges::find(found->members, t.key) != found->members.end();
                });
                if (tasks >= 2) theme = EraseAsk::Theme{found->title, found->key, tasks};
            }
        }
    }
    eraseAsk = EraseAsk{ref, std::move(*report), std::move(theme)};
    publish();
}

void EraseState::erase(const NodeRef& ref, bool excludeApp) {
    if (!options_.database() || erasing) return;
    erasing = true;
    eraseAsk.reset();
    eraseError.reset();
    eraseFilesLeft.reset();
    publish();
    eraseOnceIdle(ref, excludeApp);
}

void EraseState::eraseOnceIdle(const NodeRef& ref, bool excludeApp) {
    // A batch assigns rows to the very tasks being erased; the write waits
    // until it has ended (and a new one does not start while `erasing`).
    if (options_.batchRunning()) {
        QTimer::singleShot(kBatchPollMs, this, [this, ref, excludeApp] { eraseOnceIdle(ref, excludeApp); });
        return;
    }
    TLDatabase* db = options_.database();
    const double now = systemNow();
    const std::string home = Paths::home().string();
    options_.startWorker([this, db, ref, excludeApp, now, home](std::stop_token) {
        std::optional<TaskEraser::Report> report;
        std::string failure;
        try {
            report = NodeEraser::erase(*db, ref.label, ref.key, now, home);
        } catch (const std::exception& e) {
            failure = shownFailure(e, "지우기 실패");
        }
        QMetaObject::invokeMethod(
            this,
            [this, ref, excludeApp, report = std::move(report), failure] {
                if (!report) {
                    eraseError = QStringLiteral("지우는 중 문제가 생겨 아무것도 지우지 않았어요. 다시 해도 안 되면 알려 주세요.\n(") +
                                 QString::fromStdString(failure) + ")";
                    erasing = false;
                    publish();
                    return;
                }
                finishErase(ref, excludeApp, *report);
            },
            Qt::QueuedConnection);
    });
}

void EraseState::finishErase(const NodeRef& ref, bool excludeApp, const TaskEraser::Report& report) {
    // By kind and row, never by title or key: the log outlives what it names.
    const std::string node = report.node ? " #" + std::to_string(*report.node) : std::string();
    AppLog::write("지움: " + ref.label + node + " (원시 행 " + std::to_string(report.observations) + ", 화면 카드 " +
                  std::to_string(report.cards) + ", 노드 " + std::to_string(report.nodes) + ")");
    if (excludeApp && ref.label == NodeLabel::app) options_.excludeApp(ref.key);
    if (!report.filesLeft.empty())
        eraseFilesLeft = QString::fromStdString(filesLeftNotice("기록은 지웠어요.", report.filesLeft.size()));
    options_.erased(ref);
    publish();

    // Finishing the search indexes' merges and emptying the log is what
    // takes the erased words out of the files on disk; it runs off this
    // thread, the records staying erased whatever it does.
    TLDatabase* db = options_.database();
    options_.startWorker([this, db](std::stop_token) {
        std::optional<std::string> failure;
        try {
            db->scrubLog();
        } catch (const std::exception& e) {
            failure = e.what();
        }
        QMetaObject::invokeMethod(
            this,
            [this, failure] {
                if (failure) AppLog::write("지운 뒤 DB 정리 실패: " + *failure);
                erasing = false;
                publish();
            },
            Qt::QueuedConnection);
    });
}

void EraseState::clearEraseError() {
    if (!eraseError) return;
    eraseError.reset();
    publish();
}

}  // namespace tessaloom
