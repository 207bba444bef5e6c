#include "TessaloomApp/Views/Kit/TaskText.hpp"

#include <QLocale>
#include <QStringList>
#include <QTimeZone>
#include <algorithm>
#include <cmath>

namespace tessaloom::TaskText {
namespace {

const std::map<QString, QColor>& fieldColors() {
    static const std::map<QString, QColor> colors = {
        {QStringLiteral("산출물작성"), QColor(74, 134, 197)}, {QStringLiteral("정보수집"), QColor(233, 178, 63)},
        {QStringLiteral("학습"), QColor(224, 83, 61)},        {QStringLiteral("행정처리"), QColor(138, 78, 125)},
        {QStringLiteral("커뮤니케이션"), QColor(61, 155, 107)}, {QStringLiteral("반복작업"), QColor(110, 159, 143)}};
    return colors;
}
constexpr QColor kSpare[] = {QColor(156, 74, 53), QColor(46, 77, 143)};
constexpr QColor kLaterGrey(185, 179, 174);
constexpr QColor kMiscGrey(155, 148, 144);

QDateTime local(double seconds) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000)));
}

// Code point order of two names.
bool codePointLess(const QString& a, const QString& b) {
    const auto ua = a.toUcs4(), ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

}  // namespace

QString fieldName(const TaskSummary& task) {
    return task.field ? QString::fromStdString(*task.field) : noField;
}

std::vector<FieldStat> fieldStats(const std::vector<TaskSummary>& tasks) {
    std::map<QString, int> counts;
    for (const auto& t : tasks) ++counts[fieldName(t)];
    return fieldStats(counts);
}

std::vector<FieldStat> fieldStats(const std::map<QString, int>& counts) {
    std::vector<QString> names;
    for (const auto& [name, _] : counts)
        if (name != miscField && name != noField) names.push_back(name);
    std::ranges::sort(names, [&](const QString& a, const QString& b) {
        const bool ka = fieldColors().contains(a), kb = fieldColors().contains(b);
        if (ka != kb) return ka;
        if (counts.at(a) != counts.at(b)) return counts.at(a) > counts.at(b);
        return codePointLess(a, b);
    });
    std::vector<FieldStat> out;
    std::size_t spare = 0;
    for (const auto& name : names) {
        QColor color;
        if (const auto it = fieldColors().find(name); it != fieldColors().end())
            color = it->second;
        else
            color = spare < std::size(kSpare) ? kSpare[spare++] : kLaterGrey;
        out.push_back({name, counts.at(name), color});
    }
    if (const auto it = counts.find(miscField); it != counts.end()) out.push_back({miscField, it->second, kMiscGrey});
    if (const auto it = counts.find(noField); it != counts.end()) out.push_back({noField, it->second, kLaterGrey});
    return out;
}

QColor colorOf(const std::vector<FieldStat>& stats, const QString& field) {
    const auto it = std::ranges::find(stats, field, &FieldStat::name);
    return it == stats.end() ? kLaterGrey : it->color;
}

std::vector<TypeRow> typeRows(const std::vector<TaskSummary>& tasks, const QString& field) {
    std::map<QString, int> counts;
    for (const auto& t : tasks) {
        if (fieldName(t) != field || !t.taskType || t.taskType->empty()) continue;
        const QString type = QString::fromStdString(*t.taskType);
        if (type != field) ++counts[type];
    }
    std::vector<TypeRow> rows;
    for (const auto& [name, count] : counts) rows.push_back({name, count});
    std::ranges::sort(rows, [](const TypeRow& a, const TypeRow& b) {
        if (a.count != b.count) return a.count > b.count;
        return codePointLess(a.name, b.name);
    });
    if (rows.size() > 4) {
        int rest = 0;
        for (std::size_t i = 4; i < rows.size(); ++i) rest += rows[i].count;
        const auto more = static_cast<int>(rows.size() - 4);
        rows.resize(4);
        rows.push_back({QStringLiteral("외 %1").arg(more), rest});
    }
    return rows;
}

int fieldCount(const std::vector<TaskSummary>& tasks, const QString& field) {
    return static_cast<int>(std::ranges::count_if(tasks, [&](const TaskSummary& t) { return fieldName(t) == field; }));
}

QString duration(double seconds) {
    if (!std::isfinite(seconds)) return QStringLiteral("0분");
    const auto minutes = static_cast<long long>(std::trunc(seconds / 60));
    if (minutes < 60) return QStringLiteral("%1분").arg(std::max(minutes, seconds > 0 ? 1LL : 0LL));
    return QStringLiteral("%1시간 %2분").arg(minutes / 60).arg(minutes % 60);
}

QString rowTime(double seconds) {
    return seconds < 60 ? QStringLiteral("1분 미만") : duration(seconds);
}

QString day(const QDateTime& time) {
    return QLocale(QStringLiteral("ko_KR")).toString(time, QStringLiteral("M월 d일"));
}

QString clock(const QDateTime& time) {
    return time.toString(QStringLiteral("HH:mm"));
}

QString lastActive(double seconds, const QDateTime& now) {
    const QDateTime d = local(seconds);
    return (d.date() == now.date() ? QStringLiteral("오늘") : day(d)) + QLatin1Char(' ') + clock(d);
}

QString dayLabel(double seconds, const QDateTime& now) {
    const QDateTime d = local(seconds);
    return d.date() == now.date() ? QStringLiteral("오늘, ") + day(d) : day(d);
}

QString sessionTime(const SessionSummary& s) {
    const QString start = clock(local(s.start));
    return s.start < s.end ? start + QStringLiteral(" — ") + clock(local(s.end)) : start;
}

QString sessionLength(const SessionSummary& s) {
    if (s.activeSeconds) return QStringLiteral("작업 ") + rowTime(*s.activeSeconds);
    return duration(std::max(0.0, s.end - s.start));
}

QString sessionMeta(const SessionSummary& s) {
    QStringList parts;
    QStringList apps;
    for (const auto& a : s.apps) apps << QString::fromStdString(a);
    if (const QString joined = apps.join(QStringLiteral(", ")); !joined.isEmpty()) parts << joined;
    if (s.resourceCount >= 1) parts << QStringLiteral("자료 %1개").arg(s.resourceCount);
    return parts.join(QStringLiteral("   |   "));
}

QString offTaskLine(const std::vector<std::pair<std::string, double>>& entries) {
    double total = 0;
    for (const auto& [_, seconds] : entries) total += seconds;
    QStringList named;
    for (std::size_t i = 0; i < entries.size() && i < 3; ++i)
        named << QString::fromStdString(entries[i].first) + QLatin1Char(' ') + duration(entries[i].second);
    return QStringLiteral("업무 외 오늘 ") + duration(total) + QStringLiteral(", ") + named.join(QStringLiteral(", "));
}

QString organizingWhen(bool automatic, double minAge, double interval, std::int64_t waiting) {
    QString line;
    if (!automatic) {
        line = QStringLiteral("자동 정리가 꺼져 있어요");
    } else {
        // Whole minutes from two minutes on, seconds below.
        const auto inMinutes = [](double s) { return s >= 120; };
        const double from = std::max(0.0, minAge), to = from + std::max(0.0, interval);
        const auto amount = [&](double s, bool up) {
            const double n = inMinutes(s) ? s / 60 : s;
            return QString::number(static_cast<long long>(up ? std::ceil(n) : std::floor(n)));
        };
        const QString unit = inMinutes(to) ? QStringLiteral("분") : QStringLiteral("초");
        const QString low = amount(from, false) + (inMinutes(from) == inMinutes(to) ? QString() : QStringLiteral("초"));
        const QString high = amount(to, true);
        line = QStringLiteral("기록은 생기고 ") + (low == high ? high : low + u'~' + high) + unit +
               QStringLiteral(" 뒤에 정리돼요");
    }
    if (waiting > 0) line += QStringLiteral(" · 정리 대기 %1개").arg(waiting);
    return line;
}

QString periodLabel(const Digest& digest) {
    QTimeZone zone(QByteArray::fromStdString(digest.tz));
    if (!zone.isValid()) zone = QTimeZone::systemTimeZone();
    const auto dayKey = [&](double seconds) {
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000)), zone)
            .toString(QStringLiteral("yyyy-MM-dd"));
    };
    const auto shortDay = [](const QString& key) {
        QList<int> numbers;
        for (const QString& piece : key.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
            bool ok = false;
            const int n = piece.toInt(&ok);
            if (ok) numbers << n;
        }
        return numbers.size() == 3 ? QStringLiteral("%1/%2").arg(numbers[1]).arg(numbers[2]) : key;
    };
    const QString level = digest.level == PeriodCalendar::Level::week ? QStringLiteral("주간") : QStringLiteral("월간");
    return level + QStringLiteral(" · ") + shortDay(dayKey(digest.periodStart)) + QLatin1Char('~') +
           shortDay(dayKey(digest.periodEnd - 1));
}

}  // namespace tessaloom::TaskText
