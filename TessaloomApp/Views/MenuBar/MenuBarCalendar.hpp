#pragma once
#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tessaloom {

class CalendarState;
class TLDatabase;

// The tray panel's calendar section: a header with today's count and the
// suggestions waiting, and, expanded, today's events beside the pending
// event suggestions with their 등록 and 무시 buttons. Whether it is
// expanded lives in the setting "menuCalendarExpanded".
class MenuBarCalendar : public QWidget {
    Q_OBJECT
public:
    MenuBarCalendar(CalendarState& calendar, TLDatabase* db, QWidget* parent = nullptr);
    void apply();
    bool expanded() const;
    void setExpanded(bool on);
    // "오늘 일정 2개, 일정 제안 1"; "권한 필요" with nothing to say.
    static QString summary(bool granted, int today, int suggestions);
    // "12월 13일 토요일".
    static QString dateTitle(double time);

signals:
    // The section's height changed (expanded, collapsed, rows came or went).
    void resized();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuild();
    CalendarState& calendar_;
    TLDatabase* db_;
    QAbstractButton* header_ = nullptr;
    QWidget* body_ = nullptr;
    bool queued_ = false;
};

}  // namespace tessaloom
