#pragma once
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tessaloom {

class CalendarState;
class CalendarWebView;
class UserDefaults;

// The calendar tab: the web calendar, and beside it the pending event
// suggestions, the registration target, the calendars with their visibility
// and the Google connection. Everything shown comes from the service; every
// action goes through it. Refreshes the service each time it is shown.
class CalendarView : public QWidget {
    Q_OBJECT
public:
    // `makeWebView` builds the web area's view (the real web calendar when
    // absent); tests of the side panel pass one that builds none.
    CalendarView(CalendarState& calendar, UserDefaults& defaults, QWidget* parent = nullptr,
                 std::function<QWidget*(QWidget*)> makeWebView = {});
    void apply();

    // "이 컴퓨터" for the empty account.
    static QString accountName(const std::string& account);
    // The colour of a source's "#RRGGBB" text; the brand's brown for anything else.
    static QColor sourceColor(const std::string& color);

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCard();
    void rebuildPanel();
    QWidget* suggestionSection();
    QWidget* calendarSection();
    QWidget* targetPicker();

    CalendarState& calendar_;
    UserDefaults& defaults_;
    QWidget* webArea_ = nullptr;
    QWidget* web_ = nullptr;
    QWidget* card_ = nullptr;
    QWidget* panel_ = nullptr;
    QVBoxLayout* panelLayout_ = nullptr;
    std::function<QWidget*(QWidget*)> makeWebView_;
    bool rebuildQueued_ = false;
};

// The tab's page in the main window: it builds the calendar screen, with its
// web view, when the tab is shown and drops it when another tab is.
class CalendarPage : public QWidget {
    Q_OBJECT
public:
    CalendarPage(CalendarState& calendar, UserDefaults& defaults, QWidget* parent = nullptr);
    CalendarView* view() const { return view_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    CalendarState& calendar_;
    UserDefaults& defaults_;
    QPointer<CalendarView> view_;
};

}  // namespace tessaloom
