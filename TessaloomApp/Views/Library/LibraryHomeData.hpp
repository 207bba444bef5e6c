#pragma once
#include "TessaloomApp/Views/Library/LibraryLook.hpp"
#include "TessaloomApp/Views/Kit/TaskText.hpp"
#include "TessaloomCore/Resume/TaskList.hpp"

#include <QColor>
#include <QDate>
#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace tessaloom {

// What the library home computes from the library, the recordings and the
// task list on each drawing.
namespace LibraryHomeData {

// One entry reduced to its kind, date and work field.
struct Row {
    QString kind;
    double date = 0;
    QString field;
};

// Items then recordings, newest first; equal dates keep that order.
std::vector<LibraryEntry> entries(const std::vector<ChatLibraryItem>& items, const std::vector<Recording>& recordings);
std::vector<Row> rows(const std::vector<LibraryEntry>& entries, const std::vector<TaskSummary>& tasks,
                      const std::map<std::string, std::vector<ChatFocus>>& itemFocuses);
std::vector<TaskText::FieldStat> fieldList(const std::vector<Row>& rows, const std::vector<TaskSummary>& tasks);
// c of t in whole percent, halves away from zero; 0 without entries.
int percent(int count, int total);
// "녹음  3월 5일 09:07  1분 5초", "업로드  3월 5일 09:07".
QString subtitle(const LibraryEntry& entry);

struct KindCounts {
    std::map<QString, int> byKind;
    int transcribed = 0, empty = 0, failed = 0;
    double totalLength = 0;
};
KindCounts kindCounts(const std::vector<LibraryEntry>& entries, const std::vector<Recording>& recordings);
// "녹음 총 길이 …, 받아쓰기 완료 …, 내용 없음 …, 실패 …".
QString recordingsLine(const KindCounts& counts);

// The activity calendar of roughly the last six months.
struct Calendar {
    QDate today;
    QDate gridStart;
    int weekCount = 0;  // columns 0 to weekCount
    std::map<QDate, int> counts;
    int peak = 1;
    std::vector<std::pair<int, QString>> monthLabels;

    int count(const QDate& day) const;
};
Calendar calendar(const std::vector<LibraryEntry>& entries, const QDate& today);
inline constexpr QColor kEmptyDay{242, 238, 234};
QColor shade(int count, int peak);

// The periods of the area chart.
enum class Period { week, month, year, all };
QString label(Period period);
std::optional<int> days(Period period);

// The running totals of the area chart, one layer per field.
struct Chart {
    std::vector<std::vector<double>> layers;
    double maxValue = 1;
};
// The window drawn: from `start` to `now`.
std::pair<double, double> window(const std::vector<double>& dates, std::optional<int> period, double now);
Chart chart(const std::vector<std::pair<double, QString>>& rows, const std::vector<TaskText::FieldStat>& fields,
            std::optional<int> period, int steps, double now);

struct Tick {
    double fraction = 0;
    QString label;
    Qt::Alignment anchor = Qt::AlignHCenter;
};
std::vector<Tick> ticks(const std::vector<double>& dates, std::optional<int> period, double now);

}  // namespace LibraryHomeData
}  // namespace tessaloom
