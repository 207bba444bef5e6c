#pragma once
#include "TessaloomCore/Memory/Digest.hpp"
#include "TessaloomCore/Resume/TaskList.hpp"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <map>
#include <string>
#include <vector>

namespace tessaloom {

// The texts, counts and colours of the tasks screen, shared by its pieces and
// by other screens that show tasks.
namespace TaskText {

// One field (분야) of the task list with its count and fixed colour.
struct FieldStat {
    QString name;
    int count = 0;
    QColor color;
    bool operator==(const FieldStat&) const = default;
};

// A task type of one field and how many tasks have it.
struct TypeRow {
    QString name;
    int count = 0;
    bool operator==(const TypeRow&) const = default;
};

inline const QString noField = QStringLiteral("분야 없음");
inline const QString miscField = QStringLiteral("기타");

// The task's field, "분야 없음" when it has none.
QString fieldName(const TaskSummary& task);
// Named fields first (known colours before others, then larger counts, then
// names), then "기타", then "분야 없음".
std::vector<FieldStat> fieldStats(const std::vector<TaskSummary>& tasks);
std::vector<FieldStat> fieldStats(const std::map<QString, int>& counts);
// The colour a field takes among the given statistics; the "분야 없음" grey
// when it is not among them.
QColor colorOf(const std::vector<FieldStat>& stats, const QString& field);
// The four commonest task types of a field, and "외 N" for the rest.
std::vector<TypeRow> typeRows(const std::vector<TaskSummary>& tasks, const QString& field);
int fieldCount(const std::vector<TaskSummary>& tasks, const QString& field);

// "0분", "1분" (any positive time under two minutes), "1시간 5분".
QString duration(double seconds);
// The row's time: "1분 미만" below a minute, else `duration`.
QString rowTime(double seconds);
// "오늘 09:05" or "3월 7일 21:40", in the machine's time zone.
QString lastActive(double seconds, const QDateTime& now = QDateTime::currentDateTime());
// "오늘, 3월 7일" or "3월 7일".
QString dayLabel(double seconds, const QDateTime& now = QDateTime::currentDateTime());
QString day(const QDateTime& time);
QString clock(const QDateTime& time);

// "09:05 — 10:40", or the start alone when the session did not last.
QString sessionTime(const SessionSummary& session);
// How long the session was worked on, as the task's own time counts it:
// "작업 4분" (so a task's sessions add up to its time); a session that
// records no time of its own gives the length of its span.
QString sessionLength(const SessionSummary& session);
// Applications, then "자료 N개", joined by "   |   ".
QString sessionMeta(const SessionSummary& session);
// "업무 외 오늘 1시간 10분, Slack 40분, …" of the first three applications.
QString offTaskLine(const std::vector<std::pair<std::string, double>>& entries);

// When records become tasks, for a list that has none yet: records are
// organised once the oldest is `minAge` seconds old, looked for every
// `interval` seconds; "기록은 생기고 5~6분 뒤에 정리돼요 · 정리 대기 12개".
// With organising off it says so instead.
QString organizingWhen(bool automatic, double minAge, double interval, std::int64_t waiting);

// "주간 · 3/2~3/8" in the digest's own time zone.
QString periodLabel(const Digest& digest);

}  // namespace TaskText

}  // namespace tessaloom
