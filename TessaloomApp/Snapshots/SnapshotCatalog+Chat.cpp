#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotComposer.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"

namespace tessaloom::SnapshotCatalog {

// The chat group: so far the connectors tab on its connector page.
std::vector<Snapshot> chat() {
    std::vector<Snapshot> entries{
        skillPinsShot(nullptr),
        window("CH-13",
               [](AppState& s) {
                   s.phase = AppPhase::ready;
                   s.status = readyStatus();
                   s.selectedTab = MainTab::connectors;
                   s.customizeSection = CustomizeSection::connectors;
               }),
    };
    for (Snapshot& s : chatFocus()) entries.push_back(std::move(s));
    return entries;
}

}  // namespace tessaloom::SnapshotCatalog
