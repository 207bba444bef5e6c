#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/EraseState.hpp"
#include "TessaloomApp/State/ShownFailure.hpp"
#include "TessaloomApp/Views/Erase/EraseDialog.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/RenameDialog.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QDialog>
#include <QEventLoop>
#include <QTimer>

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

// The alert of a task's erase that met a store another program was writing:
// nothing was erased, and the reason says what to do. The erase waits out
// the store's patience.
Snapshot eraseFailed() {
    return {QStringLiteral("DLG-ERASE-FAILED"), std::nullopt, []() -> std::shared_ptr<QWidget> {
                // Declared in the order they are made, so they go the other
                // way: the holder first, the folder last.
                struct Held {
                    std::shared_ptr<void> cleanup;
                    std::shared_ptr<AppState> state;
                    std::shared_ptr<QWidget> host;
                    std::unique_ptr<Connection> holder;
                };
                auto held = std::make_shared<Held>();
                const auto folder = std::filesystem::temp_directory_path() / ("Ombrik-erase-" + Crypto::uuidString());
                held->cleanup = removedWhenReleased(folder);
                const auto path = (folder / "tessaloom.sqlite").string();
                std::unique_ptr<TLDatabase> db;
                try {
                    std::filesystem::create_directories(folder);
                    db = std::make_unique<TLDatabase>(path);
                    db->write([](Connection& c) {
                        GraphTx(c).upsertNode("Task", "report", std::nullopt, "3분기 실적 보고서", {}, 1);
                    });
                    held->holder = std::make_unique<Connection>(path, Connection::Mode::readWrite);
                    held->holder->exec("BEGIN IMMEDIATE");
                } catch (const std::exception&) {
                    return nullptr;
                }
                held->state = previewState(std::move(db), [](AppState& s) { s.phase = AppPhase::ready; });
                held->host = std::make_shared<QWidget>();
                auto* dialog = new EraseDialog(held->state->eraser(), held->host.get());
                QEventLoop erasing;
                QObject::connect(&held->state->eraser(), &EraseState::changed, &erasing, [&] {
                    if (!held->state->eraser().erasing) erasing.quit();
                });
                QTimer::singleShot(30000, &erasing, &QEventLoop::quit);
                held->state->eraser().erase({"Task", "report"}, false);
                if (held->state->eraser().erasing) erasing.exec();
                BrandAlert* alert = dialog->alert();
                if (!alert) return nullptr;
                // Opened as the user sees it; the runner shows it.
                alert->hide();
                return hold(alert, held);
            }};
}

}  // namespace

// The program's own alerts: renaming a library item, erasing a task that
// could go with its whole theme, an erase that failed and one whose files
// go later.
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
        eraseFailed(),
        // An erase whose pictures lie on a disk unplugged: the records went,
        // the files go when they can.
        dialogShot(QStringLiteral("DLG-ERASE-FILES-LEFT"),
                   [](QWidget& host, AppState& state) -> QDialog* {
                       state.eraser().eraseFilesLeft = QString::fromStdString(filesLeftNotice("기록은 지웠어요.", 12));
                       return (new EraseDialog(state.eraser(), &host))->filesLeftAlert();
                   }),
    };
}

}  // namespace tessaloom::SnapshotCatalog
