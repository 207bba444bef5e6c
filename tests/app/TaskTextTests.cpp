// The tasks screen's text rules and field palette.
#include "TessaloomApp/Views/Tasks/TaskDetailView.hpp"
#include "TessaloomApp/Views/Kit/TaskText.hpp"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {

using TaskText::FieldStat;

TEST(TaskText, durationsCountWholeMinutesAndAnyPositiveTimeAsOne) {
    const struct {
        double seconds;
        const char* duration;
        const char* row;
    } cases[] = {{0, "0분", "1분 미만"},         {-90, "0분", "1분 미만"},     {30, "1분", "1분 미만"},
                 {59.9, "1분", "1분 미만"},      {119, "1분", "1분"},          {3599, "59분", "59분"},
                 {3600, "1시간 0분", "1시간 0분"}, {3900, "1시간 5분", "1시간 5분"}, {90000, "25시간 0분", "25시간 0분"}};
    for (const auto& c : cases) {
        EXPECT_EQ(TaskText::duration(c.seconds), QString::fromUtf8(c.duration)) << c.seconds;
        EXPECT_EQ(TaskText::rowTime(c.seconds), QString::fromUtf8(c.row)) << c.seconds;
    }
    using Parts = std::vector<std::pair<QString, QString>>;
    EXPECT_EQ(TaskDetailView::workedTime(59), (Parts{{"0", "분"}}));
    EXPECT_EQ(TaskDetailView::workedTime(7322), (Parts{{"2", "시간"}, {"2", "분"}}));
}

// A session shows the time worked in it, as its task's time counts it: a
// task of 1분 whose one session ran from 18:31 to 18:36 reads 작업 1분 there,
// not the five minutes the span covers. A session that records no time of
// its own shows its span.
TEST(TaskText, sessionsShowTheTimeTheirTaskCounts) {
    const double start = QDateTime(QDate(2026, 3, 7), QTime(18, 31)).toSecsSinceEpoch();
    const struct {
        std::optional<double> active;
        double span;
        const char* length;
    } cases[] = {
        {75, 300, "작업 1분"},  {30, 300, "작업 1분 미만"}, {3900, 4000, "작업 1시간 5분"},
        {std::nullopt, 300, "5분"}, {std::nullopt, -5, "0분"},
    };
    for (const auto& c : cases) {
        SessionSummary s;
        s.start = start;
        s.end = start + c.span;
        s.activeSeconds = c.active;
        EXPECT_EQ(TaskText::sessionLength(s), QString::fromUtf8(c.length)) << c.length;
        if (c.active) {
            EXPECT_EQ(TaskText::sessionLength(s), QStringLiteral("작업 ") + TaskText::rowTime(*c.active));
        }
    }
}

TEST(TaskText, anEmptyListSaysWhenRecordsAreOrganised) {
    const struct {
        bool automatic;
        double minAge, interval;
        std::int64_t waiting;
        const char* line;
    } cases[] = {
        {true, 300, 60, 0, "기록은 생기고 5~6분 뒤에 정리돼요"},
        {true, 300, 60, 12, "기록은 생기고 5~6분 뒤에 정리돼요 · 정리 대기 12개"},
        {true, 300, 0, 0, "기록은 생기고 5분 뒤에 정리돼요"},
        {true, 330, 3600, 0, "기록은 생기고 5~66분 뒤에 정리돼요"},
        {true, 2, 0.5, 3, "기록은 생기고 2~3초 뒤에 정리돼요 · 정리 대기 3개"},
        {true, 90, 60, 0, "기록은 생기고 90초~3분 뒤에 정리돼요"},
        {false, 300, 60, 4, "자동 정리가 꺼져 있어요 · 정리 대기 4개"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TaskText::organizingWhen(c.automatic, c.minAge, c.interval, c.waiting), QString::fromUtf8(c.line))
            << c.line;
}

TEST(TaskText, daysReadTodayOrTheMonthAndDay) {
    const QDateTime now(QDate(2026, 3, 7), QTime(22, 0));
    const double earlier = QDateTime(QDate(2026, 3, 7), QTime(9, 5)).toSecsSinceEpoch();
    const double yesterday = QDateTime(QDate(2026, 3, 6), QTime(23, 59)).toSecsSinceEpoch();
    EXPECT_EQ(TaskText::lastActive(earlier, now), "오늘 09:05");
    EXPECT_EQ(TaskText::lastActive(yesterday, now), "3월 6일 23:59");
    EXPECT_EQ(TaskText::dayLabel(earlier, now), "오늘, 3월 7일");
    EXPECT_EQ(TaskText::dayLabel(yesterday, now), "3월 6일");
    SessionSummary s;
    s.start = earlier;
    s.end = earlier;
    EXPECT_EQ(TaskText::sessionTime(s), "09:05");
    s.end = earlier + 3600;
    EXPECT_EQ(TaskText::sessionTime(s), "09:05 — 10:05");
    s.apps = {"Code", "Firefox"};
    EXPECT_EQ(TaskText::sessionMeta(s), "Code, Firefox");
    s.resourceCount = 2;
    EXPECT_EQ(TaskText::sessionMeta(s), "Code, Firefox   |   자료 2개");
    s.apps.clear();
    EXPECT_EQ(TaskText::sessionMeta(s), "자료 2개");
}

TEST(TaskText, periodsAreLabelledInTheDigestsZoneUpToTheSecondBeforeTheEnd) {
    const QTimeZone seoul("Asia/Seoul");
    Digest week;
    week.level = PeriodCalendar::Level::week;
    week.tz = "Asia/Seoul";
    week.periodStart = QDateTime(QDate(2026, 3, 2), QTime(0, 0), seoul).toSecsSinceEpoch();
    week.periodEnd = QDateTime(QDate(2026, 3, 9), QTime(0, 0), seoul).toSecsSinceEpoch();
    EXPECT_EQ(TaskText::periodLabel(week), "주간 · 3/2~3/8");
    Digest month = week;
    month.level = PeriodCalendar::Level::month;
    month.periodStart = QDateTime(QDate(2026, 3, 1), QTime(0, 0), seoul).toSecsSinceEpoch();
    month.periodEnd = QDateTime(QDate(2026, 4, 1), QTime(0, 0), seoul).toSecsSinceEpoch();
    EXPECT_EQ(TaskText::periodLabel(month), "월간 · 3/1~3/31");
}

TEST(TaskText, knownFieldsLeadThenSpareColoursThenTheTwoBuckets) {
    const std::map<QString, int> counts = {{"학습", 1}, {"X", 9}, {"Y", 5}, {"Z", 5}, {"기타", 2}, {"분야 없음", 3}};
    EXPECT_EQ(TaskText::fieldStats(counts),
              (std::vector<FieldStat>{{"학습", 1, QColor(224, 83, 61)},
                                      {"X", 9, QColor(156, 74, 53)},
                                      {"Y", 5, QColor(46, 77, 143)},
                                      {"Z", 5, QColor(185, 179, 174)},
                                      {"기타", 2, QColor(155, 148, 144)},
                                      {"분야 없음", 3, QColor(185, 179, 174)}}));
    EXPECT_TRUE(TaskText::fieldStats(std::map<QString, int>{}).empty());
    // A task with an empty field is counted under the empty name.
    std::vector<TaskSummary> tasks(2);
    tasks[0].field = "";
    EXPECT_EQ(TaskText::fieldStats(tasks).size(), 2u);
}

TEST(TaskText, typeRowsKeepFourAndSumTheRest) {
    std::vector<TaskSummary> tasks;
    const auto add = [&](const char* type, int n) {
        for (int i = 0; i < n; ++i) {
            TaskSummary t;
            t.field = "학습";
            t.taskType = type;
            tasks.push_back(t);
        }
    };
    add("복습", 3);
    add("강의수강", 3);
    add("과제", 2);
    add("시험", 2);
    add("독서", 1);
    add("세미나", 1);
    add("코딩", 1);
    add("학습", 4);  // the field's own name is no type row
    add("", 2);
    using Row = TaskText::TypeRow;
    EXPECT_EQ(TaskText::typeRows(tasks, "학습"),
              (std::vector<Row>{{"강의수강", 3}, {"복습", 3}, {"과제", 2}, {"시험", 2}, {"외 3", 3}}));
    EXPECT_EQ(TaskText::fieldCount(tasks, "학습"), static_cast<int>(tasks.size()));
}

}  // namespace
}  // namespace tessaloom
