#pragma once
#include <QWidget>

class QStackedWidget;

namespace tessaloom {

class AppState;
class TextTabs;

// The records tab: text tabs over its two sections ("파일", the waiting
// file-filing suggestions with their count; "지난 기록", the decided ones)
// and the selected section's page below, filling the rest. The section lives
// in the app state, so it survives leaving the tab.
class RecordsView : public QWidget {
    Q_OBJECT
public:
    // `files` and `history` are the two sections' pages; the view owns them.
    RecordsView(AppState& state, QWidget* files, QWidget* history, QWidget* parent = nullptr);

    void apply();
    TextTabs* tabs() const { return tabs_; }
    QWidget* currentPage() const;

private:
    AppState& state_;
    TextTabs* tabs_;
    QStackedWidget* pages_;
};

}  // namespace tessaloom
