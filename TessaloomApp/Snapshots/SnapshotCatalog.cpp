#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/Shell/TrayItem.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QWidget>

namespace tessaloom::SnapshotCatalog {

std::vector<Snapshot> all() {
    std::vector<Snapshot> out;
    for (auto group : {menus, dialogs, windows, batchLog, chat, projects, webPages, library, storage, math, recording}) {
        auto entries = group();
        out.insert(out.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
    }
    return out;
}

std::shared_ptr<AppState> previewState(std::unique_ptr<TLDatabase> database,
                                       const std::function<void(AppState&)>& setup) {
    return std::make_shared<AppState>(AppState::Preview{}, std::move(database), setup);
}

std::shared_ptr<QWidget> hold(QWidget* view, std::shared_ptr<void> keep) {
    return std::shared_ptr<QWidget>(view, [keep = std::move(keep)](QWidget* w) mutable {
        delete w;
        keep.reset();
    });
}

std::shared_ptr<void> removedWhenReleased(std::filesystem::path folder) {
    return std::shared_ptr<void>(nullptr, [folder = std::move(folder)](void*) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
}

Snapshot entry(const QString& name, std::optional<QSize> size, std::function<void(AppState&)> setup,
               std::function<QWidget*(AppState&)> screen) {
    return {name, size, [setup = std::move(setup), screen = std::move(screen)] {
                auto state = previewState(nullptr, setup);
                return hold(screen(*state), state);
            }};
}

Snapshot window(const QString& name, std::function<void(AppState&)> setup, QSize size) {
    return entry(name, size, std::move(setup), [](AppState& state) { return new MainWindow(state); });
}

Snapshot trayPanel(const QString& name, std::function<void(AppState&)> setup) {
    return entry(name, std::nullopt, std::move(setup), [](AppState& state) { return new TrayPanel(state); });
}

}  // namespace tessaloom::SnapshotCatalog
