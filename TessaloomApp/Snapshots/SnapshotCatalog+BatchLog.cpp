#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ActivityLogState.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomApp/Snapshots/SnapshotScenes.hpp"
#include "TessaloomApp/Views/ActivityLog/ActivityLogView.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QWidget>

namespace tessaloom::SnapshotCatalog {
namespace {

// The log over the forty sample batches, whose rows are stored so that a
// batch's detail reads its full row.
Snapshot batchShot(const QString& name, bool showReceived, bool failedFirst) {
    return {name, kWindowSize, [showReceived, failedFirst] {
                const auto batches = sampleBatches(failedFirst);
                auto state = previewState(batchScene(batches), [&](AppState& s) {
                    s.phase = AppPhase::ready;
                    s.activityLog().batches = batches;
                    // On X with accessibility off, as most users have it.
                    s.status = readyStatus();
                    s.status.accessibility = false;
                });
                return hold(new ActivityLogView(*state, showReceived), state);
            }};
}

}  // namespace

std::vector<Snapshot> batchLog() {
    return {
        batchShot("LG-W3", false, false),
        batchShot("LG-W4", true, false),
        batchShot("LG-W7", false, true),
    };
}

}  // namespace tessaloom::SnapshotCatalog
