#include "TessaloomApp/Views/Library/LibraryHomeData.hpp"

#include "TessaloomCore/Recording/RecordingText.hpp"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tessaloom::LibraryHomeData {

std::vector<LibraryEntry> entries(const std::vector<ChatLibraryItem>& items, const std::vector<Recording>& recordings) {
    std::vector<LibraryEntry> out;
    out.reserve(items.size() + recordings.size());
    for (const auto& i : items) out.push_back({i});
    for (const auto& r : recordings) out.push_back({r});
    std::stable_sort(out.begin(), out.end(), [](const LibraryEntry& a, const LibraryEntry& b) { return a.date() > b.date(); });
    return out;
}

std::vector<Row> rows(const std::vector<LibraryEntry>& entries, const std::vector<TaskSummary>& tasks,
                      const std::map<std::string, std::vector<ChatFocus>>& itemFocuses) {
    std::unordered_map<std::int64_t, std::optional<std::string>> byID;
    std::unordered_map<std::string, std::optional<std::string>> byKey;
    for (const auto& t : tasks) {
        byID.try_emplace(t.id, t.field);
        byKey.try_emplace(t.key, t.field);
    }
    const auto named = [](const std::optional<std::string>* field) {
        return field && *field ? QString::fromStdString(**field) : TaskText::noField;
    };
    std::vector<Row> out;
    out.reserve(entries.size());
    for (const auto& e : entries) {
        Row row{e.kind(), e.date(), TaskText::noField};
        if (const auto* r = e.recording()) {
            if (r->taskId) {
                const auto it = byID.find(*r->taskId);
                row.field = named(it == byID.end() ? nullptr : &it->second);
            }
        } else if (const auto focuses = itemFocuses.find(e.item()->id);
                   focuses != itemFocuses.end() && !focuses->second.empty()) {
            const auto& focus = focuses->second.front();
            if (focus.kind == ChatFocus::Kind::theme) {
                row.field = QString::fromStdString(focus.title);
            } else {
                const auto it = byKey.find(focus.key);
                row.field = named(it == byKey.end() ? nullptr : &it->second);
            }
        }
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<TaskText::FieldStat> fieldList(const std::vector<Row>& rows, const std::vector<TaskSummary>& tasks) {
    std::map<QString, int> counts;
    for (const auto& t : tasks) counts.try_emplace(TaskText::fieldName(t), 0);
    for (const auto& r : rows) ++counts[r.field];
    if (const auto none = counts.find(TaskText::noField); none != counts.end() && none->second == 0) counts.erase(none);
    return TaskText::fieldStats(counts);
}

int percent(int count, int total) {
    if (total < 1) return 0;
    return static_cast<int>(std::round(static_cast<double>(count) / total * 100));
}

QString subtitle(const LibraryEntry& entry) {
    QString text = LibraryLook::kindLabel(entry.kind()) + QStringLiteral("  ") + LibraryLook::date(entry.date());
    if (const auto* r = entry.recording())
        text += QStringLiteral("  ") + QString::fromStdString(RecordingText::duration(r->duration));
    return text;
}

KindCounts kindCounts(const std::vector<LibraryEntry>& entries, const std::vector<Recording>& recordings) {
    KindCounts out;
    for (const auto& e : entries) ++out.byKind[e.kind()];
    for (const auto& r : recordings) {
        if (r.status == Recording::Status::ready) (r.hasTranscript() ? out.transcribed : out.empty) += 1;
        if (r.status == Recording::Status::failed) ++out.failed;
        out.totalLength += r.duration;
    }
    return out;
}

QString recordingsLine(const KindCounts& c) {
    return QStringLiteral("녹음 총 길이 ") + QString::fromStdString(RecordingText::duration(c.totalLength)) +
           QStringLiteral(", 받아쓰기 완료 %1, 내용 없음 %2, 실패 %3").arg(c.transcribed).arg(c.empty).arg(c.failed);
}

int Calendar::count(const QDate& day) const {
    const auto it = counts.find(day);
    return it == counts.end() ? 0 : it->second;
}

Calendar calendar(const std::vector<LibraryEntry>& entries, const QDate& today) {
    Calendar c;
    c.today = today;
    const QDate back = today.addMonths(-6);
    c.gridStart = back.addDays(-(back.dayOfWeek() - 1));
    c.weekCount = static_cast<int>(c.gridStart.daysTo(today) / 7);
    for (const auto& e : entries) ++c.counts[QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(e.date()))).date()];
    for (const auto& [day, n] : c.counts) c.peak = std::max(c.peak, n);
    for (int w = 1; w <= c.weekCount; ++w) {
        const QDate d = c.gridStart.addDays(7 * w), p = c.gridStart.addDays(7 * (w - 1));
        if (d.day() <= 7 && p.day() > 7) c.monthLabels.emplace_back(w, QString::number(d.month()) + QStringLiteral("월"));
    }
    return c;
}

QColor shade(int count, int peak) {
    if (count == 0) return kEmptyDay;
    const double r = static_cast<double>(count) / peak;
    if (r <= 0.25) return LibraryLook::note;
    if (r <= 0.5) return LibraryLook::generated;
    if (r <= 0.75) return LibraryLook::upload;
    return LibraryLook::recording;
}

QString label(Period period) {
    switch (period) {
    case Period::week: return QStringLiteral("7일");
    case Period::month: return QStringLiteral("30일");
    case Period::year: return QStringLiteral("1년");
    case Period::all: return QStringLiteral("전체");
    }
    return {};
}

std::optional<int> days(Period period) {
    switch (period) {
    case Period::week: return 7;
    case Period::month: return 30;
    case Period::year: return 365;
    case Period::all: return std::nullopt;
    }
    return std::nullopt;
}

std::pair<double, double> window(const std::vector<double>& dates, std::optional<int> period, double now) {
    if (period) return {now - *period * 86400.0, now};
    double start = now - 86400;
    for (double d : dates) start = std::min(start, d);
    return {start, now};
}

Chart chart(const std::vector<std::pair<double, QString>>& rows, const std::vector<TaskText::FieldStat>& fields,
            std::optional<int> period, int steps, double now) {
    std::vector<double> dates;
    dates.reserve(rows.size());
    for (const auto& r : rows) dates.push_back(r.first);
    const auto [start, end] = window(dates, period, now);
    const double span = end - start;
    Chart out;
    const int n = static_cast<int>(fields.size());
    // Each row's position among the fields, found once; sorted times then
    // give every running total by a binary search.
    std::vector<std::vector<double>> timesUpTo(n);
    {
        std::unordered_map<QString, int> position;
        for (int k = n - 1; k >= 0; --k) position[fields[k].name] = k;
        std::vector<std::vector<double>> byField(n);
        for (const auto& [time, field] : rows)
            if (const auto it = position.find(field); it != position.end()) byField[it->second].push_back(time);
        std::vector<double> merged;
        for (int k = 0; k < n; ++k) {
            merged.insert(merged.end(), byField[k].begin(), byField[k].end());
            std::sort(merged.begin(), merged.end());
            timesUpTo[k] = merged;
        }
    }
    out.layers.assign(n, std::vector<double>(steps + 1, 0));
    for (int k = 0; k < n; ++k)
        for (int i = 0; i <= steps; ++i) {
            const double t = start + span * i / steps;
            out.layers[k][i] = static_cast<double>(
                std::upper_bound(timesUpTo[k].begin(), timesUpTo[k].end(), t) - timesUpTo[k].begin());
        }
    out.maxValue = n == 0 ? 1 : std::max(1.0, out.layers.back().back());
    return out;
}

std::vector<Tick> ticks(const std::vector<double>& dates, std::optional<int> period, double now) {
    const auto [start, end] = window(dates, period, now);
    const double span = end - start;
    std::vector<Tick> out;
    const auto at = [](double t) { return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(t))); };
    if (span <= 3'888'000) {
        for (int i = 0; i <= 4; ++i)
            out.push_back({i * 0.25, at(start + span * i * 0.25).toString(QStringLiteral("M/d")),
                           i == 0 ? Qt::AlignLeft : i == 4 ? Qt::AlignRight : Qt::AlignHCenter});
        return out;
    }
    const QDate first = at(start).date();
    out.push_back({0, QString::number(first.month()) + QStringLiteral("월"), Qt::AlignLeft});
    QDate month(first.year(), first.month(), 1);
    for (;;) {
        month = month.addMonths(2);
        const double f = (static_cast<double>(month.startOfDay().toSecsSinceEpoch()) - start) / span;
        if (f >= 0.9) break;
        out.push_back({f, QString::number(month.month()) + QStringLiteral("월"), Qt::AlignHCenter});
    }
    const QDate today = at(now).date();
    out.push_back({1, QStringLiteral("%1월 %2일").arg(today.month()).arg(today.day()), Qt::AlignRight});
    return out;
}

}  // namespace tessaloom::LibraryHomeData
