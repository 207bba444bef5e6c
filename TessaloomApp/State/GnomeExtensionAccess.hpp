#pragma once
#include "TessaloomApp/Desktop/GnomeExtensionDesktop.hpp"
#include "TessaloomApp/Model/BackgroundJobs.hpp"
#include "TessaloomCore/Models/RecordingReach.hpp"

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tessaloom {

// The program's GNOME Shell extension as the permissions page and the
// settings show it: whether this session needs it, what the desktop says of
// it, and the user's yes (install) or no (remove). Installing changes the
// user's desktop, so nothing here installs on its own. Each screen keeps one;
// it stores nothing. The desktop is read and changed on a worker (the Shell
// answers over the bus), and every answer comes back on the main thread with
// `changed()`. Once the extension is found to matter here, a watch reads it
// again at every change the Shell or its settings tell, so that the screens
// follow a switch turned in GNOME's Extensions while they are shown.
class GnomeExtensionAccess : public QObject {
    Q_OBJECT
public:
    using Status = Wayland::GnomeExtension::Status;
    // How the desktop is read and changed, off the main thread.
    using Desktop = GnomeExtensionDesktop;

    explicit GnomeExtensionAccess(QObject* parent = nullptr);
    GnomeExtensionAccess(Desktop desktop, QObject* parent = nullptr);
    ~GnomeExtensionAccess() override;

    // A fixed answer that no read replaces (previews and snapshots).
    void setFixed(bool applies, const Status& status);

    bool applies() const { return applies_; }
    // None before the first read.
    const std::optional<Status>& status() const { return status_; }
    bool busy() const { return busy_; }
    // The last install or removal that did not take, as the screens say it.
    const std::optional<QString>& failure() const { return failure_; }
    // Shown, with its switch, where the extension matters: on GNOME under
    // Wayland, or wherever it is installed (so that it can be removed).
    bool offered() const;
    bool installed() const;

    void refresh();
    void install();
    void remove();

    // What the screens say of it, from what the collectors found (or the
    // first-run page's look at the desktop): whether they picture windows
    // now, whether accessibility is on, which names the windows while the
    // extension does not, and the user's switches; `away`: the extension
    // has not answered the collectors for longer than a restart takes. What
    // the Shell says now (switched off, removed, refused) comes before what
    // the collectors last heard.
    struct Face {
        QString detail;       // what it is and what it does now
        QString warn;         // what is missing and what the user can do; empty when nothing is
        bool offerInstall = false;
        bool waiting = false;  // installed, loaded from the next login on
    };
    Face face(const RecordingReach::Facts& facts, bool away = false) const;

signals:
    void changed();

private:
    // Changes (when given) and then reads the desktop on a worker; only the
    // newest job's answer is taken.
    void run(std::function<bool()> change, QString failure);
    void take(std::uint64_t generation, bool applies, Status status, std::optional<QString> failure);
    void watch();

    Desktop desktop_;
    bool fixed_ = false;
    bool applies_ = false;
    std::optional<Status> status_;
    bool busy_ = false;
    std::optional<QString> failure_;
    std::uint64_t generation_ = 0;
    bool watching_ = false;
    BackgroundJobs jobs_;  // last: stopped before the rest goes
};

}  // namespace tessaloom
