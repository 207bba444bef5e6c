#pragma once
#include "TessaloomApp/State/Navigation.hpp"
#include "TessaloomApp/Views/MenuBar/MenuBarKit.hpp"
#include "TessaloomCore/Models/MenuBarModel.hpp"

#include <QObject>
#include <QWidget>

class QAbstractButton;
class QKeyEvent;
class QShowEvent;
class QLabel;
class QStackedWidget;
class QSystemTrayIcon;

namespace tessaloom {

class AppState;
class MenuBarRecordingRow;

// The panel under the tray icon: the AI connection and its usage, what is
// recorded today, what waits, the recent tasks, the voice-recording row and
// the quick actions; before the app is ready, what is missing and the way
// to it.
class TrayPanel : public QWidget {
    Q_OBJECT
public:
    explicit TrayPanel(AppState& state, QWidget* parent = nullptr);
    void apply();
    MenuBarMode mode() const;
    QString headerStatus() const;

signals:
    void openRequested();
    void quitRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildNotReady();
    void buildDashboard();
    void applyConnection();
    void applyRecent();
    MenuBarRecordingRow* recordingRow(bool allowStart, QWidget* parent);
    void applyRecording(MenuBarRecordingRow* row);
    void resume(std::int64_t taskId);
    void openAt(MainTab tab);
    void openMain();
    QAbstractButton* quitButton(QWidget* parent);

    AppState& state_;
    MenuBarHeader* header_;
    QStackedWidget* faces_;
    QWidget* notReady_;
    QLabel* notReadySymbol_;
    QLabel* notReadyMessage_;
    MenuFilledButton* notReadyButton_;
    MenuBarRecordingRow* notReadyRecording_;
    QWidget* dashboard_;
    MenuConnectionPill* pill_;
    QWidget* usage_;
    MenuUsageBar* usageBars_[2];
    QWidget* recent_;
    MenuRecentTask* recentRows_[3];
    QLabel* noTasks_;
    QLabel* today_;
    QLabel* pending_;
    QLabel* notice_;
    MenuAlertRow* permissionRow_;
    MenuAlertRow* fileRow_;
    MenuAlertRow* notificationRow_;
    MenuBarRecordingRow* recording_;
    MenuFilledButton* organize_;
    MenuTextButton* pause_;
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
    // Shows the panel at the tray icon, else near the pointer, on screen.
    static void place(QWidget* panel, QRect anchor);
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
