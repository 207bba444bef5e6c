#pragma once
#include <QWidget>

class QVBoxLayout;

namespace tessaloom {

class AppState;
class TextTabs;
class ActivityLogView;

// The settings tab: its section tabs over the general page (a scrolling
// column of setting sections) and the activity log, which fills the page
// below the tabs while its section is chosen and is made anew each time.
class SettingsSectionsView : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSectionsView(AppState& state, QWidget* parent = nullptr);
    void apply();
    ActivityLogView* activityLog() const { return log_; }

private:
    AppState& state_;
    TextTabs* tabs_;
    QWidget* general_;
    QVBoxLayout* column_;
    ActivityLogView* log_ = nullptr;
};

}  // namespace tessaloom
