#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/EraseState.hpp"
#include "TessaloomApp/Views/Erase/EraseDialog.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/RenameDialog.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QDialog>

namespace tessaloom::SnapshotCatalog {

namespace {

// A dialog drawn as the window it is, at its own size: the window it opened
// over stays with it, off screen.
Snapshot dialogShot(const QString& name, std::function<QDialog*(QWidget& host, AppState& state)> open) {
    return {name, std::nullopt, [open = std::move(open)]() -> std::shared_ptr<QWidget> {
                auto state = previewState(nullptr, [](AppState& s) { s.phase = AppPhase::ready; });
                auto host = std::make_shared<QWidget>();
                QDialog* dialog = open(*host, *state);
                if (!dialog) return nullptr;
                // Opened as the user opens it; the runner shows it.
                dialog->hide();
                return hold(dialog, std::make_shared<std::pair<std::shared_ptr<AppState>, std::shared_ptr<QWidget>>>(state, host));
            }};
}

}  // namespace

// The program's own alerts: renaming a library item, and erasing a task
// that could go with its whole theme.
std::vector<Snapshot> dialogs() {
    return {
        dialogShot(QStringLiteral("DLG-RENAME"),
                   [](QWidget& host, AppState&) {
                       return openRenameDialog(&host, QStringLiteral("제목 바꾸기"), QStringLiteral("제목"),
                                               QStringLiteral("3분기 실적 보고서 초안"), [](const QString&) {});
                   }),
        dialogShot(QStringLiteral("DLG-ERASE"),
                   [](QWidget& host, AppState& state) -> QDialog* {
                       EraseAsk ask;
                       ask.ref = {"Task", "report"};
                       ask.report.title = "3분기 실적 보고서";
                       ask.report.observations = 42;
                       ask.report.cards = 3;
                       ask.report.recordings = 1;
                       ask.theme = EraseAsk::Theme{"학업", "theme-study", 3};
                       state.eraser().eraseAsk = ask;
                       return (new EraseDialog(state.eraser(), &host))->confirmation();
                   }),
    };
}

}  // namespace tessaloom::SnapshotCatalog
