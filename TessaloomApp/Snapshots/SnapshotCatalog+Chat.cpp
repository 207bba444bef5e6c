#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"

namespace tessaloom::SnapshotCatalog {

// The chat group: so far the connectors tab on its connector page.
std::vector<Snapshot> chat() {
    return {
        window("CH-13",
               [](AppState& s) {
                   s.phase = AppPhase::ready;
                   s.status = readyStatus();
                   s.selectedTab = MainTab::connectors;
                   s.customizeSection = CustomizeSection::connectors;
               }),
    };
}

}  // namespace tessaloom::SnapshotCatalog
