#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomApp/Views/Settings/CleanupPreviewSheet.hpp"
#include "TessaloomApp/Views/Settings/SettingsSectionsView.hpp"
#include "TessaloomApp/Views/Settings/StorageSettingsView.hpp"

#include <QScrollArea>
#include <QVBoxLayout>

namespace tessaloom::SnapshotCatalog {

std::vector<Snapshot> storage() {
    return {
        entry("ST-STORAGE", kWindowSize,
              [](AppState& s) {
                  storageState(s);
                  s.settingsSection = SettingsSection::general;
              },
              [](AppState& s) { return new SettingsSectionsView(s); }),
        entry("ST-STORAGE-ADVANCED", QSize(946, 1500), storageState,
              [](AppState& s) {
                  auto* scroll = new QScrollArea;
                  scroll->setFrameShape(QFrame::NoFrame);
                  scroll->setWidgetResizable(true);
                  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                  auto* page = new QWidget(scroll);
                  page->setAutoFillBackground(true);
                  QPalette white = page->palette();
                  white.setColor(QPalette::Window, Qt::white);
                  page->setPalette(white);
                  auto* column = new QVBoxLayout(page);
                  column->setContentsMargins(34, 0, 34, 40);
                  column->addWidget(new StorageSettingsView(s, true, page));
                  column->addStretch();
                  scroll->setWidget(page);
                  return scroll;
              }),
        entry("ST-CLEANUP-CONSENT", std::nullopt, storageState,
              [](AppState& s) { return new CleanupPreviewSheet(s, sampleCleanup()); }),
    };
}

}  // namespace tessaloom::SnapshotCatalog
