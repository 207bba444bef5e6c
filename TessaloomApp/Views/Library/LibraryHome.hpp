#pragma once
#include "TessaloomApp/Views/Library/LibraryHomeData.hpp"

#include <QWidget>
#include <map>
#include <vector>

class QAbstractButton;
class QLabel;

namespace tessaloom {

class LibraryRows;

// The library's dashboard: how much it holds and how it grew by work field,
// the counts per kind, the activity of the last six months and the newest
// entries. The chart's period is the home's only state; it starts at the
// whole history each time a home is made.
class LibraryHome : public QWidget {
    Q_OBJECT
public:
    explicit LibraryHome(QWidget* parent = nullptr);

    void apply(std::vector<ChatLibraryItem> items, std::vector<Recording> recordings, std::vector<TaskSummary> tasks,
               std::map<std::string, std::vector<ChatFocus>> itemFocuses, LibraryActions actions);
    LibraryHomeData::Period period() const { return period_; }
    void setPeriod(LibraryHomeData::Period period);

    // The pieces, for tests.
    QAbstractButton* periodButton(LibraryHomeData::Period period) const;
    const LibraryRows& recent() const { return *recent_; }
    QString countText() const;
    QString lastAddedText() const;

private:
    class Banner;
    class Axis;
    class Legend;
    class Counts;
    class ActivityCalendar;

    void rebuild();

    std::vector<ChatLibraryItem> items_;
    std::vector<Recording> recordings_;
    std::vector<TaskSummary> tasks_;
    std::map<std::string, std::vector<ChatFocus>> itemFocuses_;
    LibraryActions actions_;
    LibraryHomeData::Period period_ = LibraryHomeData::Period::all;

    Banner* banner_;
    Axis* axis_;
    Legend* legend_;
    Counts* counts_;
    ActivityCalendar* calendar_;
    LibraryRows* recent_;
};

}  // namespace tessaloom
