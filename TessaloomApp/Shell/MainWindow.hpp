#pragma once
#include "TessaloomApp/Shell/WindowPlacement.hpp"
#include "TessaloomApp/State/Navigation.hpp"

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <map>
#include <cstdint>
#include <optional>

class QLabel;
class QTimer;
class QStackedWidget;
class QAbstractButton;

namespace tessaloom {

class AppState;
class BrandButton;
class BrandPageHeader;
class OnboardingSheet;
class RecordingTitleControl;
class ReviewSheet;
class AccountPopover;
class ResumeSheet;

class TasksPanel;

// The start-up failure screen: a warning, "시작하지 못했어요" and the reason.
class StartupErrorView : public QWidget {
    Q_OBJECT
public:
    explicit StartupErrorView(QWidget* parent = nullptr);
    void apply(const QString& message);

private:
    QLabel* message_;
};

// The splash while the sign-in status is read.
class LoadingView : public QWidget {
    Q_OBJECT
public:
    explicit LoadingView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Shown in the login phase after a device-code sign-in was refused because
// device-code login is off for the account.
class LoginBlockedView : public QWidget {
    Q_OBJECT
public:
    explicit LoginBlockedView(AppState& state, QWidget* parent = nullptr);
};

// The left rail: one button per visible tab.
class NavRail : public QWidget {
    Q_OBJECT
public:
    explicit NavRail(AppState& state, QWidget* parent = nullptr);
    void apply();
    // The account popover's way to the AI connection.
    AccountPopover* popover();

signals:
    void connectRequested();

private:
    AppState& state_;
    std::map<MainTab, QAbstractButton*> buttons_;
    QLabel* account_;
    AccountPopover* popover_ = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The title row: wordmark, the chat's AI connection and the organize button;
// on its trailing side the recording control.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(AppState& state, QWidget* parent = nullptr);
    void apply();

    // "gpt-5.6-luna" → "GPT-5.6 Luna".
    static QString modelTitle(const QString& model);
    // The connection pill's label and whether its dot shows connected.
    static QString connectionLabel(const AppState& state);
    // The organize button: the run under way, the last forced run's outcome,
    // or the activity waiting to be organized.
    static QString organizeText(bool running, std::optional<bool> result, std::int64_t pending);
    static bool connected(const AppState& state);
    RecordingTitleControl* recordingControl() const { return recording_; }
    // Where the desktop has no tray: a button before the recording control
    // that opens the tray's panel below it.
    void offerPanel(QWidget* panel);

private:
    AppState& state_;
    QLabel* connection_;
    QLabel* model_;
    QLabel* dot_;
    QAbstractButton* organize_;
    QLabel* failure_;
    RecordingTitleControl* recording_;
};

// The root of the main window: routes between the start-up failure, the
// splash, the blocked sign-in screen and the tabbed workspace.
class GraphCanvas;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(AppState& state, QWidget* parent = nullptr);
    ~MainWindow() override;
    void apply();
    TasksPanel* tasksPanel() const { return tasksPanel_; }
    ResumeSheet* resumeSheet() const;
    TitleBar* titleBar() const { return titleBar_; }
    // Made when the graph tab is shown; none before, and none again once
    // the window has been out of sight for `graphReleaseDelay`. The web view
    // itself, or the notice that stands in for it without the web module.
    QWidget* graphView() const { return graphView_; }
    // How long a hidden or minimised window keeps the graph's web view (and
    // the web engine's processes behind it). Three minutes unless set.
    void setGraphReleaseDelay(std::chrono::milliseconds delay);

    static constexpr QSize kDefaultSize{1180, 760};
    static constexpr QSize kMinimumSize{1064, 560};

    enum class Route { startupError, loading, loginBlocked, workspace };
    Route route() const { return route_; }
    static Route routeFor(const AppState& state);

    // Brings the window to the front (raise, activate; Qt sends the EWMH
    // active-window request under X11).
    void bringForward();
    void setVisible(bool visible) override;

signals:
    // The window's first frame since it was shown is on screen, or the
    // window was hidden before it got there: what waited for it can go on.
    void firstFrameDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void placeOverlay();
    // The width of the task detail beside the 277-point task list.
    double detailWidth() const;
    // Shows the resume sheet of the pending request, a new sheet for a new one.
    void presentResume();
    // The task bar entry follows the settings once the window is shown.
    void applyTaskbarEntry();
    void applyReviewSheet();
    void applyGraph();
    // While the first-run sheet shows, the window keeps the sheet's own size
    // (the window's default, or the screen when that is smaller): a tiling
    // desktop floats a window that cannot be resized instead of squeezing
    // the sheet into a column of its layout.
    void applySheetSize();
    bool sheetSized_ = false;
    // The window opens where it stood when it was last shown, maximized if
    // it was, and anywhere on the screens there are now.
    void restorePlacement();
    void notePlacement();
    void savePlacement();
    WindowPlacement::Frame placement_;
    WindowPlacement::Frame savedPlacement_;
    QTimer* placementSave_ = nullptr;  // none for a preview
    // Asked of the window manager as the window is first shown.
    bool openMaximized_ = false;
    // From the window's mapping until it is first exposed the window
    // manager is still placing it: what it passes through on the way is
    // not the user's placement.
    bool beingPlaced_ = false;

    AppState& state_;
    ReviewSheet* reviewSheet_ = nullptr;
    Route route_ = Route::loading;
    QStackedWidget* routes_;
    StartupErrorView* error_;
    QWidget* workspace_;
    NavRail* rail_;
    TitleBar* titleBar_;
    QStackedWidget* pages_;
    std::map<MainTab, int> pageIndex_;
    OnboardingSheet* onboarding_;
    QWidget* scrim_;
    TasksPanel* tasksPanel_ = nullptr;
    QPointer<ResumeSheet> resumeSheet_;
    std::optional<bool> taskbarShown_;
    // The chat tab holds its screen only while it is on screen, so the
    // screen's view state starts afresh each time the tab is chosen.
    void applyChatTab();
    QWidget* chatPage_ = nullptr;
    QPointer<QWidget> chatView_;
    QWidget* graphHost_ = nullptr;
    QWidget* graphView_ = nullptr;
    GraphCanvas* graphCanvas_ = nullptr;
    // Runs out while the window is out of sight and lets the web view go.
    QTimer* graphRelease_ = nullptr;
    void releaseGraph();
    // Whether the window has drawn its first frame on screen since it was
    // last shown: the graph's web engine starts only after it.
    bool framePresented() const;
    bool presented_ = false;
    bool presentPending_ = false;
    void prepareComposition();
};

}  // namespace tessaloom
