#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomApp/Snapshots/SnapshotScenes.hpp"
#include "TessaloomApp/Views/Tasks/TasksView.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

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
                state->refreshTasksNow();
                return hold(new TasksView(*state, written.selectedTask, tab, true), state);
            }};
}

}  // namespace

// The storage screens and the digest and materials scenes of the tasks page;
// the storage screens join when they are built.
std::vector<Snapshot> storage() {
    return {tasksScene(QStringLiteral("TK-DIGEST"), TasksView::Tab::digests, digestScene),
            tasksScene(QStringLiteral("TK-MATERIALS"), TasksView::Tab::materials, materialsScene)};
}

}  // namespace tessaloom::SnapshotCatalog
