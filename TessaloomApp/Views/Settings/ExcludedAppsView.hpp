#pragma once
#include "TessaloomApp/Model/BackgroundJobs.hpp"

#include <QDialog>
#include <QIcon>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QListWidget;
class QVBoxLayout;

namespace tessaloom {

class AppState;
class SettingCard;

// An application as the desktop names it: its desktop-file id, its name and
// its icon from the icon theme (null when it has none).
struct DesktopApp {
    std::string id;
    QString name;
    QIcon icon;
};

namespace DesktopApps {
// The installed application of that id; none when it is not installed.
std::optional<DesktopApp> installed(const std::string& id);
// Every application the desktop's menus list, sorted by name.
std::vector<DesktopApp> allInstalled();
// Applications with a window open now, by their identity as the collectors
// see it, without repeats and without icons. Waits on the display: never on
// the screen thread.
std::vector<DesktopApp> running();
}  // namespace DesktopApps

// The applications that are not recorded (the settings' `excludedBundles`):
// one row per application with its name, icon and "제거", then adding from
// the running applications or from the installed ones, and "기본값으로".
// It keeps no copy of the list: every action writes the settings, which are
// saved and handed to the collectors at once.
class ExcludedAppsView : public QWidget {
    Q_OBJECT
public:
    explicit ExcludedAppsView(AppState& state, QWidget* parent = nullptr);
    void apply();

    struct Entry {
        std::string id;
        QString name;
        QIcon icon;
    };
    // The list's rows, sorted by name.
    std::vector<Entry> entries() const;
    // Of the running applications given, those that may still be added,
    // sorted by name.
    std::vector<DesktopApp> runningCandidates(std::vector<DesktopApp> running) const;
    // The menu of running applications to add, under `anchor`.
    void offerRunning(QWidget* anchor);

    void add(const std::string& id);
    void remove(const std::string& id);
    void reset();
    // The dialog of installed applications; adds those the user chose.
    void pick();

    // Where running and installed applications come from; the desktop's by
    // default. The running ones are asked for on a worker.
    std::function<std::vector<DesktopApp>()> runningSource = DesktopApps::running;
    std::function<std::vector<DesktopApp>()> installedSource = DesktopApps::allInstalled;

private:
    AppState& state_;
    SettingCard* card_;
    QVBoxLayout* rows_;
    std::vector<std::string> shown_;
    BackgroundJobs jobs_;  // last: stopped before the rest goes
};

// The picker of installed applications: several may be chosen at once.
class InstalledAppsDialog : public QDialog {
    Q_OBJECT
public:
    InstalledAppsDialog(const std::vector<DesktopApp>& apps, QWidget* parent = nullptr);
    // The chosen ids in list order.
    std::vector<std::string> chosen() const;
    QListWidget* list() const { return list_; }

private:
    QListWidget* list_;
};

}  // namespace tessaloom
