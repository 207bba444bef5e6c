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
        tasksScene(QStringLiteral("TK-MATERIALS"), TasksView::Tab::materials, materialsScene),
    };
}

}  // namespace tessaloom::SnapshotCatalog
