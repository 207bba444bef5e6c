#include "TessaloomApp/State/StorageState.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomApp/Snapshots/SnapshotScenes.hpp"
#include "TessaloomApp/Views/Settings/CleanupPreviewSheet.hpp"
#include "TessaloomApp/Views/Settings/SettingsView.hpp"
#include "TessaloomApp/Views/Settings/StorageSettingsView.hpp"
#include "TessaloomApp/Views/Tasks/TasksView.hpp"
#include "TessaloomApp/Views/Review/ReviewSheet.hpp"
#include "TessaloomApp/State/ReviewState.hpp"
#include "TessaloomApp/Views/Kit/ScreenParts.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tessaloom::SnapshotCatalog {
namespace {

// The tasks page over a scene's database with its task selected.
Snapshot tasksScene(const QString& name, TasksView::Tab tab, std::function<SceneDatabase()> scene) {
    return {name, kWindowSize, [tab, scene = std::move(scene)] {
                SceneDatabase written = scene();
                auto state = previewState(std::move(written.database), [](AppState& s) {
                    s.phase = AppPhase::ready;
                    s.status = readyStatus();
                });
                state->tasks().refreshTasksNow();
                return hold(new TasksView(*state, written.selectedTask, tab, true), state);
            }};
}

// The tidy-up proposals of a week, each saying in a sentence what stays.
std::vector<ReviewProposal> sampleProposals() {
    using Kind = ReviewProposal::Kind;
    const auto names = [](std::map<std::string, std::string> n) { return std::optional(std::move(n)); };
    ReviewProposal::Payload merge;
    merge.keep = "q3";
    merge.merge = {"sales"};
    merge.names = names({{"q3", "3분기 실적"}, {"sales", "매출 보고서"}});
    ReviewProposal::Payload renamed;
    renamed.keep = "app";
    renamed.merge = {"design"};
    renamed.title = "앱 출시 준비";
    renamed.names = names({{"app", "앱 개발"}, {"design", "앱 디자인"}});
    ReviewProposal::Payload retire;
    retire.key = "game";
    retire.names = names({{"game", "게임"}});
    ReviewProposal::Payload topics;
    topics.keep = "graph";
    topics.merge = {"graph3d"};
    topics.names = names({{"graph", "그래프 시각화"}, {"graph3d", "3D 그래프 시각화"}});
    ReviewProposal::Payload join;
    join.moves = {{"s1", "s2"}, {"s3", "s4"}};
    std::vector<ReviewProposal> out{ReviewProposal::make(Kind::mergeTasks, merge),
                                    ReviewProposal::make(Kind::mergeTasks, renamed),
                                    ReviewProposal::make(Kind::retireTask, retire),
                                    ReviewProposal::make(Kind::mergeTopics, topics),
                                    ReviewProposal::make(Kind::joinSessions, join)};
    for (std::size_t i = 0; i < out.size(); ++i) out[i].id = static_cast<std::int64_t>(i + 1);
    return out;
}

}  // namespace

// The storage screens, then the digest and materials scenes of the tasks page.
std::vector<Snapshot> storage() {
    return {
        entry("ST-STORAGE", kWindowSize,
              [](AppState& s) {
                  storageState(s);
                  s.settingsSection = SettingsSection::general;
              },
              [](AppState& s) { return new SettingsView(s); }),
        entry("ST-STORAGE-ADVANCED", QSize(946, 1500), storageState,
              [](AppState& s) {
                  auto* scroll = new QScrollArea;
                  scroll->setFrameShape(QFrame::NoFrame);
                  scroll->setWidgetResizable(true);
                  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                  auto* page = new QWidget(scroll);
                  ScreenParts::fill(page, Qt::white);
                  auto* column = new QVBoxLayout(page);
                  column->setContentsMargins(34, 0, 34, 40);
                  column->addWidget(new StorageSettingsView(s, true, page));
                  column->addStretch();
                  scroll->setWidget(page);
                  return scroll;
              }),
        entry("ST-CLEANUP-CONSENT", std::nullopt, storageState,
              [](AppState& s) { return new CleanupPreviewSheet(s.storage(), sampleCleanup()); }),
        tasksScene(QStringLiteral("TK-DIGEST"), TasksView::Tab::digests, digestScene),
        tasksScene(QStringLiteral("TK-SESSIONS"), TasksView::Tab::sessions, sessionsScene),
        tasksScene(QStringLiteral("TK-MATERIALS"), TasksView::Tab::materials, materialsScene),
        entry("TK-REVIEW", std::nullopt, [](AppState& s) { s.review().reviewProposals = sampleProposals(); },
              [](AppState& s) { return new ReviewSheet(s.review()); }),
    };
}

}  // namespace tessaloom::SnapshotCatalog
