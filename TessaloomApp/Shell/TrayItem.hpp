#pragma once
#include <QObject>
#include <QWidget>

class QLabel;
class QSystemTrayIcon;

namespace tessaloom {

class AppState;

// The small window under the tray icon: today's status and the two actions
// of the tray, open and quit.
class TrayPanel : public QWidget {
    Q_OBJECT
public:
    explicit TrayPanel(AppState& state, QWidget* parent = nullptr);
    void apply();

signals:
    void openRequested();
    void quitRequested();

private:
    AppState& state_;
    QLabel* status_;
    QLabel* batch_;
};

// The status icon: two tall marks when idle, flat ones while a batch runs,
// a pause symbol while the collectors are paused. A left click toggles the
// panel near the icon.
class TrayItem : public QObject {
    Q_OBJECT
public:
    TrayItem(AppState& state, QObject* parent = nullptr);
    ~TrayItem() override;
    static bool available();
    void show();
    TrayPanel* panel() const { return panel_; }
    static QImage icon(bool paused, bool recording, bool tidying);

signals:
    void openRequested();
    void quitRequested();

private:
    void apply();
    void togglePanel();

    AppState& state_;
    QSystemTrayIcon* tray_;
    TrayPanel* panel_;
};

}  // namespace tessaloom
