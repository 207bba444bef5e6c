#pragma once
#include "TessaloomApp/Model/BackgroundJobs.hpp"

#include <QWidget>
#include <map>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace tessaloom {

namespace CalendarFeed {
struct Source;
}
namespace CollectorAccess {
enum class Session;
}
class ActivityLogView;
class AppState;
class BrandSwitch;
class ConnectionSection;
class ExcludedAppsView;
class GnomeExtensionAccess;
class PermissionTile;
class TextTabs;

// The settings tab: text tabs over its three sections ("일반", "AI 연결",
// "활동 로그") and the chosen section below. The section lives in the app
// state, so other screens can open the page at a section. Every control
// writes one field of the app state's settings, which are saved and applied
// at once; the page keeps only the login item's state and the desktop's
// answer about notifications.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsView(AppState& state, QWidget* parent = nullptr);
    ~SettingsView() override;

    void apply();

    // The collection and launch switches, by title.
    BrandSwitch* switchTitled(const QString& title) const;
    TextTabs* tabs() const { return tabs_; }
    ConnectionSection* connection() const { return connection_; }
    ExcludedAppsView* excludedApps() const { return excluded_; }
    PermissionTile* tile(int index) const;
    QLabel* launchError() const { return launchError_; }
    // What the keyring did not let the API keys do, atop the general section.
    QLabel* keyStorage() const { return keyStorage_; }
    // "화면 기록은 허용한 뒤 앱을 다시 실행해 주세요.", shown only where that is so.
    QLabel* restartHint() const { return restartHint_; }
    // Why the screenshot and screen memory switches are off, right under the
    // first, shown only where no window can be pictured.
    QLabel* picturesNote() const { return picturesNote_; }
    // Where the storage settings and the activity log go.
    QWidget* storageSlot() const { return storageSlot_; }
    QWidget* activitySlot() const { return activitySlot_; }
    // The activity log, while its section is shown.
    ActivityLogView* activityLog() const { return log_; }
    bool launchStatusLoaded() const { return launchStatusLoaded_; }
    // The program's GNOME Shell extension: its switch and what it says, shown
    // on GNOME under Wayland or wherever the extension is installed.
    GnomeExtensionAccess& gnomeExtension() const { return *gnome_; }
    BrandSwitch* gnomeSwitch() const { return gnomeSwitch_; }
    QLabel* gnomeNote() const { return gnomeNote_; }
    QWidget* gnomeBox() const { return gnomeBox_; }

    // The desktop session the page describes, in place of this one's
    // (previews and snapshots).
    void setSession(CollectorAccess::Session session);

    // The user's change of the login item: only the user's choice writes it.
    void setLaunchAtLogin(bool on);

    // The calendar tile's sentence: where suggestions are registered (the
    // chosen calendar with its account, or the program's own), or what is
    // missing without access.
    static QString calendarDetail(bool granted, const CalendarFeed::Source* target);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildGeneral();
    QWidget* buildPermissions();
    QScrollArea* scrolled(QWidget* content, int sidePadding);
    void readDesktop();
    void requestPermission(int tile);
    void askAccessibility();

    AppState& state_;
    TextTabs* tabs_;
    QStackedWidget* sections_;
    ConnectionSection* connection_;
    ExcludedAppsView* excluded_;
    QWidget* storageSlot_;
    QWidget* activitySlot_;
    ActivityLogView* log_ = nullptr;
    std::map<QString, BrandSwitch*> switches_;
    std::vector<PermissionTile*> tiles_;
    QLabel* launchError_;
    QLabel* keyStorage_;
    GnomeExtensionAccess* gnome_;
    QWidget* gnomeBox_;
    BrandSwitch* gnomeSwitch_;
    QLabel* gnomeNote_;
    QLabel* restartHint_;
    QLabel* picturesNote_;
    // While apply() sets the switches to what the state holds: what it
    // shows is never written back as the user's choice.
    bool applying_ = false;
    bool launchAtLogin_ = false;
    bool launchStatusLoaded_ = false;
    // A refusal is the only "off": unknown counts as on until read.
    bool notificationsOn_ = true;
    // While the accessibility bus is asked to switch on, and why it did not.
    bool askingAccessibility_ = false;
    std::optional<QString> accessibilityFailure_;
    std::optional<CollectorAccess::Session> session_;
    BackgroundJobs jobs_;
};

// One permission of the permissions panel: symbol and title, "허용됨" or
// "꺼짐", what the program does with it, and "허용하기" while it is off.
class PermissionTile : public QWidget {
    Q_OBJECT
public:
    PermissionTile(const QString& symbol, const QString& title, QWidget* parent = nullptr);
    // `available`: whether the desktop can grant it at all; a tile that
    // cannot be granted offers no button.
    void apply(bool granted, const QString& detail, bool available = true);
    bool granted() const { return granted_; }
    QLabel* detail() const { return detail_; }
    QWidget* button() const { return button_; }

signals:
    void requested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QLabel* icon_;
    QLabel* statusSymbol_;
    QLabel* status_;
    QLabel* detail_;
    QWidget* button_;
    bool granted_ = false;
};

}  // namespace tessaloom
