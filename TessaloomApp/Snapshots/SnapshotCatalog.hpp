#pragma once
#include "TessaloomApp/Snapshots/Snapshot.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace tessaloom {

class AppState;
class TLDatabase;
struct CollectorStatus;

// The fixed list of screens that the snapshot mode renders, each over a
// preview state filled with sample values (SnapshotSamples.hpp).
//
// Adding a screen's entries: each group below has one function in a file of
// its own (SnapshotCatalog+<Group>.cpp) that returns the group's entries in
// catalogue order, and `all()` joins the groups in this order:
//
//   menus       OUT-W2 OUT-W7 OUT-W6 OUT-06 OUT-06-keyring OUT-06-long (tray panel)
//   dialogs     DLG-RENAME DLG-ERASE DLG-ERASE-FAILED
//   windows     OUT-01 OUT-02 OUT-02-signed-in OUT-03 OUT-04 OUT-05 OUT-W1 OUT-W3 OUT-W4
//               TK-01 TK-02 TK-02-WIDE OUT-W5 FL-PAGES ST-GENERAL ST-GNOME-WAIT ST-GNOME-ABSENT
//               ST-GNOME-ON ST-GNOME-OFF ST-GNOME-SILENT ST-SWAY ST-ACCESSIBILITY-OFF
//               ST-SWAY-ACCESSIBILITY-OFF ST-AI ST-AI-usage
//               ST-AI-CHECK-SUCCESS ST-AI-CHECK-FAILURE ST-AI-CHECK-RUNNING ST-AI-SERVER-CHECKED ST-AI-FAIL
//               ST-AI-JUDGE-SERVER ST-AI-KEYRING LG-01
//   batch log   LG-W3 LG-W4 LG-W7
//   chat        CH-01 CH-SKILL-PINS CH-13 CH-59 CH-DELETE-FAILED CH-FOCUS CH-FOCUS-HEADER CH-TABLE
//               CH-FOCUS-PICKER
//   projects    PJ-LIST PJ-OVERVIEW PJ-SOURCES PJ-EDITOR PJ-PROPOSALS PJ-PROPOSALS-JOINED DLG-CHATS-DELETE
//               DLG-PROJECT-DELETE
//   web pages   GR-01 (the graph tab) CAL-01 (the calendar page)
//   library     LB-home-few LB-home-many LB-home LB-all LB-recording LB-upload LB-generated
//               LB-note LB-upload-data LB-note-data LB-PICKER
//   storage     ST-STORAGE ST-STORAGE-ADVANCED ST-CLEANUP-CONSENT TK-DIGEST TK-MATERIALS
//   math        CH-math
//   recording   REC-01 REC-02 REC-03 REC-06 REC-07 (tray panel) REC-04 REC-05
//
// A screen adds its entries at their place in its group (a group that does
// not exist yet gets its file and its line in `all()`); an entry whose
// screen is not built is left out. Names are unique: each is a file name.
namespace SnapshotCatalog {

std::vector<Snapshot> all();

std::vector<Snapshot> menus();
std::vector<Snapshot> dialogs();
std::vector<Snapshot> windows();
std::vector<Snapshot> batchLog();
std::vector<Snapshot> chat();
std::vector<Snapshot> projects();
std::vector<Snapshot> webPages();
std::vector<Snapshot> library();
std::vector<Snapshot> storage();
std::vector<Snapshot> math();
std::vector<Snapshot> recording();

// Main-window entries render at the window's width but 716 high.
inline constexpr QSize kWindowSize{1180, 716};

// A preview state over `database` (none: no database) filled by `setup`.
std::shared_ptr<AppState> previewState(std::unique_ptr<TLDatabase> database,
                                       const std::function<void(AppState&)>& setup);
// The view as a snapshot's view: deleting it first deletes the widget, then
// releases `keep` (the state and whatever else it reads).
std::shared_ptr<QWidget> hold(QWidget* view, std::shared_ptr<void> keep);
// Removes `folder` with all it holds once the last holder lets go, so that
// the files a scene writes (an in-memory database's library folder) do not
// outlive its snapshot.
std::shared_ptr<void> removedWhenReleased(std::filesystem::path folder);
// The usual entry: `screen` made over a fresh preview state without a
// database that `setup` filled.
Snapshot entry(const QString& name, std::optional<QSize> size, std::function<void(AppState&)> setup,
               std::function<QWidget*(AppState&)> screen);
// Entries of the main window and of the tray panel.
Snapshot window(const QString& name, std::function<void(AppState&)> setup, QSize size = kWindowSize);
Snapshot trayPanel(const QString& name, std::function<void(AppState&)> setup);
// The graph tab over the demo graph's database (five tasks and
// their theme), which the tab's web page draws; with `detailOpen` the first
// task's detail is open beside it.
Snapshot graphWindow(const QString& name, bool detailOpen, QSize size = kWindowSize);

}  // namespace SnapshotCatalog
}  // namespace tessaloom
