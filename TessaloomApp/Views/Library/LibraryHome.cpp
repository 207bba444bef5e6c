#include "TessaloomApp/Views/Library/LibraryHome.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Library/LibraryLook.hpp"
#include "TessaloomApp/Views/Library/LibraryRows.hpp"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <array>
#include <cmath>

namespace tessaloom {

using namespace LibraryHomeData;

namespace {

using LibraryLook::face;
using LibraryLook::label;

constexpr QColor kCardFill{247, 245, 242};
constexpr std::array kPeriods{Period::week, Period::month, Period::year, Period::all};

double now() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// A text at its natural width with its baseline at `baseline`; the x after it.
qreal drawRun(QPainter& p, qreal x, qreal baseline, const QString& text, const QFont& font, const QColor& color) {
    p.setFont(font);
    p.setPen(color);
    p.drawText(QPointF(x, baseline), text);
    return x + QFontMetricsF(font).horizontalAdvance(text);
}

}  // namespace

// The card at the top: the count, the last addition, the growth chart and
// the period switch.
class LibraryHome::Banner : public QWidget {
public:
    explicit Banner(LibraryHome& home) : QWidget(&home), home_(home) {
        setFixedHeight(150);
        setAccessibleName(QStringLiteral("보관함 전체"));
        for (const auto period : kPeriods) {
            auto* pill = new QPushButton(label(period), this);
            pill->setAccessibleName(label(period));
            pill->setCheckable(true);
            pill->setCursor(Qt::PointingHandCursor);
            pill->setFont(face("SUIT-Regular", 11));
            pill->setFixedHeight(21);
            pill->setFixedWidth(QFontMetrics(pill->font()).horizontalAdvance(label(period)) + 22);
            pill->setStyleSheet(QStringLiteral(
                "QPushButton { border: 1px solid transparent; border-radius: 10px; background: transparent;"
                " color: rgb(115,109,104); padding: 0; }"
                "QPushButton:checked { border-color: rgb(204,190,179); background: rgb(234,227,220);"
                " color: rgb(61,47,39); }"));
            QObject::connect(pill, &QPushButton::clicked, this, [this, period] { home_.setPeriod(period); });
            pills_.push_back({period, pill});
        }
    }

    void apply(QString count, QString last, std::vector<std::pair<double, QString>> rows, std::vector<TaskText::FieldStat> fields) {
        count_ = std::move(count);
        last_ = std::move(last);
        rows_ = std::move(rows);
        fields_ = std::move(fields);
        for (auto& [period, pill] : pills_) pill->setChecked(period == home_.period_);
        update();
    }

    QAbstractButton* pill(Period period) const {
        for (const auto& [p, b] : pills_)
            if (p == period) return b;
        return nullptr;
    }

    QString count_, last_;

protected:
    void resizeEvent(QResizeEvent*) override {
        qreal x = width() - 14;
        for (auto it = pills_.rbegin(); it != pills_.rend(); ++it) {
            x -= it->second->width();
            it->second->move(static_cast<int>(x), 12);
            x -= 2;
        }
    }

    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()), 14, 14);
        p.fillPath(card, kCardFill);
        p.save();
        p.setClipPath(card);
        paintChart(p, width(), height());
        p.restore();
        const QFont small = face("SUIT-Regular", 10), big = face("SUIT-Medium", 22), line = face("SUIT-Regular", 11);
        qreal y = 14 + QFontMetricsF(small).ascent();
        drawRun(p, 18, y, QStringLiteral("보관함 전체"), small, Brand::gray);
        y += QFontMetricsF(small).descent() + 2 + QFontMetricsF(big).ascent();
        drawRun(p, 18, y, count_, big, Brand::ink);
        if (!last_.isEmpty()) {
            y += QFontMetricsF(big).descent() + 4 + QFontMetricsF(line).ascent();
            drawRun(p, 18, y, last_, line, Brand::gray);
        }
    }

private:
    void paintChart(QPainter& p, qreal W, qreal H) {
        const Chart data = chart(rows_, fields_, days(home_.period_), 60, now());
        for (int k = static_cast<int>(data.layers.size()) - 1; k >= 0; --k) {
            const auto& v = data.layers[k];
            const int n = static_cast<int>(v.size());
            const auto point = [&](int i) {
                return QPointF(W / (n - 1) * i, 46 + (H - 46) * (1 - v[i] / data.maxValue));
            };
            QPainterPath shape(QPointF(0, H));
            shape.lineTo(point(0));
            for (int i = 0; i + 1 < n; ++i) {
                const QPointF a = point(i), b = point(i + 1);
                const qreal mid = (a.x() + b.x()) / 2;
                shape.cubicTo(QPointF(mid, a.y()), QPointF(mid, b.y()), b);
            }
            shape.lineTo(W, H);
            shape.closeSubpath();
            const QColor color = fields_[k].color;
            QLinearGradient gradient(0, shape.boundingRect().top(), 0, shape.boundingRect().bottom());
            QColor top = color;
            top.setAlphaF(0.78);
            gradient.setColorAt(0, top);
            gradient.setColorAt(1, color);
            p.fillPath(shape, gradient);
        }
    }

    LibraryHome& home_;
    std::vector<std::pair<Period, QPushButton*>> pills_;
    std::vector<std::pair<double, QString>> rows_;
    std::vector<TaskText::FieldStat> fields_;
};

// The date axis under the card.
class LibraryHome::Axis : public QWidget {
public:
    explicit Axis(LibraryHome& home) : QWidget(&home), home_(home) {
        setFixedHeight(14);
        setAccessibleName(QStringLiteral("기간"));
    }
    void apply(std::vector<double> dates) {
        dates_ = std::move(dates);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFont font = face("SUIT-Regular", 10);
        p.setFont(font);
        p.setPen(Brand::gray);
        const QFontMetricsF metrics(font);
        for (const auto& tick : ticks(dates_, days(home_.period_), now())) {
            const qreal w = metrics.horizontalAdvance(tick.label);
            qreal x = tick.fraction * width();
            if (tick.anchor & Qt::AlignRight) x -= w;
            else if (tick.anchor & Qt::AlignHCenter) x -= w / 2;
            p.drawText(QPointF(x, metrics.ascent()), tick.label);
        }
    }

private:
    LibraryHome& home_;
    std::vector<double> dates_;
};

// The work fields with their counts and shares, six to a row.
class LibraryHome::Legend : public QWidget {
public:
    explicit Legend(QWidget* parent) : QWidget(parent) { setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed); }
    void apply(std::vector<TaskText::FieldStat> fields, int total) {
        fields_ = std::move(fields);
        total_ = total;
        QStringList names;
        for (const auto& f : fields_) names << QStringLiteral("%1 %2개").arg(f.name).arg(f.count);
        setAccessibleName(QStringLiteral("분야: ") + names.join(QStringLiteral(", ")));
        setFixedHeight(rowsCount() == 0 ? 0 : rowsCount() * kCell + (rowsCount() - 1) * 12);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal column = width() / 6.0;
        const QFont name = face("SUIT-Regular", 11), count = face("SUIT-Medium", 18), unit = face("SUIT-Regular", 11),
                    pct = face("SUIT-Regular", 10);
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const auto& f = fields_[i];
            const qreal x = column * static_cast<qreal>(i % 6), y = (kCell + 12) * static_cast<qreal>(i / 6);
            p.setPen(Qt::NoPen);
            p.setBrush(f.color);
            p.drawEllipse(QRectF(x, y + 3, 8, 8));
            p.setFont(name);
            p.setPen(Brand::tabText);
            p.drawText(QRectF(x + 14, y, column - 14, 14), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       QFontMetricsF(name).elidedText(f.name, Qt::ElideRight, column - 14));
            const qreal baseline = y + 16 + QFontMetricsF(count).ascent();
            qreal after = drawRun(p, x, baseline, QLocale().toString(f.count), count, Brand::ink) + 3;
            after = drawRun(p, after, baseline, QStringLiteral("개"), unit, Brand::gray) + 3 + 4;
            drawRun(p, after, baseline, QString::number(percent(f.count, total_)) + QStringLiteral("%"), pct, Brand::gray);
        }
    }

private:
    static constexpr int kCell = 40;
    int rowsCount() const { return static_cast<int>((fields_.size() + 5) / 6); }
    std::vector<TaskText::FieldStat> fields_;
    int total_ = 0;
};

// "종류별 개수": one cell per kind, and the recordings' summary.
class LibraryHome::Counts : public QWidget {
public:
    explicit Counts(QWidget* parent) : QWidget(parent) { setFixedWidth(4 * 92); }
    void apply(KindCounts counts, bool withRecordings) {
        counts_ = std::move(counts);
        withRecordings_ = withRecordings;
        QStringList parts;
        for (const auto& kind : LibraryLook::order)
            parts << QStringLiteral("%1 %2개").arg(LibraryLook::kindLabel(kind)).arg(count(kind));
        setAccessibleName(QStringLiteral("종류별 개수: ") + parts.join(QStringLiteral(", ")));
        setFixedHeight(withRecordings_ ? 16 + 8 + 40 + 12 + 13 : 16 + 8 + 40);
        update();
    }
    int count(const QString& kind) const {
        const auto it = counts_.byKind.find(kind);
        return it == counts_.byKind.end() ? 0 : it->second;
    }
    QString recordingsText() const { return withRecordings_ ? recordingsLine(counts_) : QString(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QFont heading = face("SUIT-Medium", 12), label = face("SUIT-Regular", 11), big = face("SUIT-Medium", 16),
                    small = face("SUIT-Regular", 10);
        drawRun(p, 0, QFontMetricsF(heading).ascent(), QStringLiteral("종류별 개수"), heading, Brand::tabText);
        for (std::size_t i = 0; i < LibraryLook::order.size(); ++i) {
            const qreal x = 92.0 * static_cast<qreal>(i);
            const auto& kind = LibraryLook::order[i];
            drawRun(p, x, 24 + QFontMetricsF(label).ascent(), LibraryLook::kindLabel(kind), label, Brand::gray);
            const qreal baseline = 24 + 16 + QFontMetricsF(big).ascent();
            const qreal after = drawRun(p, x, baseline, QLocale().toString(count(kind)), big, Brand::ink) + 1;
            drawRun(p, after, baseline, QStringLiteral("개"), label, Brand::gray);
        }
        if (withRecordings_)
            drawRun(p, 0, 24 + 40 + 12 + QFontMetricsF(small).ascent(), recordingsLine(counts_), small, Brand::gray);
    }

private:
    KindCounts counts_;
    bool withRecordings_ = false;
};

// "최근 6개월 추가": one square a day, Monday on top, the current week last.
class LibraryHome::ActivityCalendar : public QWidget {
public:
    explicit ActivityCalendar(QWidget* parent) : QWidget(parent) {
        setFixedHeight(kHeader + 8 + 103);
        setMinimumWidth(19 + 28 * 13);
        setAccessibleName(QStringLiteral("최근 6개월 추가"));
    }
    void apply(const std::vector<LibraryEntry>& entries) {
        data_ = calendar(entries, QDate::currentDate());
        update();
    }
    const Calendar& data() const { return data_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFont title = face("SUIT-Medium", 12), small = face("SUIT-Regular", 10), tiny = face("SUIT-Regular", 9);
        drawRun(p, 0, (kHeader + QFontMetricsF(title).ascent() - QFontMetricsF(title).descent()) / 2,
                QStringLiteral("최근 6개월 추가"), title, Brand::tabText);
        // The legend at the right end of the header.
        const qreal legendBase = (kHeader + QFontMetricsF(small).ascent() - QFontMetricsF(small).descent()) / 2;
        const qreal moreWidth = QFontMetricsF(small).horizontalAdvance(QStringLiteral("많음"));
        const qreal lessWidth = QFontMetricsF(small).horizontalAdvance(QStringLiteral("적음"));
        qreal x = width() - moreWidth - 4 - 2 - 5 * 9 - 4 * 2 - 2 - 4 - lessWidth;
        x = drawRun(p, x, legendBase, QStringLiteral("적음"), small, Brand::gray) + 4 + 2;
        for (const QColor& c : {kEmptyDay, LibraryLook::note, LibraryLook::generated, LibraryLook::upload, LibraryLook::recording}) {
            QPainterPath square;
            square.addRoundedRect(QRectF(x, (kHeader - 9) / 2.0, 9, 9), 2, 2);
            p.fillPath(square, c);
            x += 9 + 2;
        }
        drawRun(p, x + 4, legendBase, QStringLiteral("많음"), small, Brand::gray);

        const qreal top = kHeader + 8;
        for (const auto& [w, text] : data_.monthLabels)
            drawRun(p, 19 + 13 * w, top + QFontMetricsF(small).ascent(), text, small, Brand::gray);
        const std::pair<int, const char*> weekdays[] = {{0, "월"}, {2, "수"}, {4, "금"}};
        for (const auto& [r, text] : weekdays)
            drawRun(p, 0, top + 14 + 13 * r + QFontMetricsF(tiny).ascent(), QString::fromUtf8(text), tiny, Brand::gray);
        for (int w = 0; w <= data_.weekCount; ++w)
            for (int r = 0; r < 7; ++r) {
                const QDate day = data_.gridStart.addDays(7 * w + r);
                if (day > data_.today) continue;
                const QRectF box(19 + 13 * w, top + 14 + 13 * r, 11, 11);
                QPainterPath square;
                square.addRoundedRect(box, 2, 2);
                p.fillPath(square, shade(data_.count(day), data_.peak));
                if (day == data_.today) {
                    p.setPen(QPen(LibraryLook::recording, 1));
                    p.setBrush(Qt::NoBrush);
                    p.drawPath(square);
                }
            }
    }

private:
    static constexpr int kHeader = 16;
    Calendar data_;
};

LibraryHome::LibraryHome(QWidget* parent)
    : QWidget(parent),
      banner_(new Banner(*this)),
      axis_(new Axis(*this)),
      legend_(new Legend(this)),
      counts_(new Counts(this)),
      calendar_(new ActivityCalendar(this)),
      recent_(new LibraryRows(LibraryRowStyle::recent, this)) {
    setAccessibleName(QStringLiteral("홈"));
    recent_->setFitsContent(true);
    recent_->setAccessibleName(QStringLiteral("최근 추가"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(banner_);
    layout->addSpacing(3);
    layout->addWidget(axis_);
    layout->addSpacing(5);
    layout->addWidget(legend_);
    layout->addSpacing(10);
    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, Brand::line);
    divider->setPalette(palette);
    layout->addWidget(divider);
    layout->addSpacing(19);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(50);
    auto* left = new QVBoxLayout;
    left->setSpacing(0);
    left->addWidget(counts_);
    left->addSpacing(23);
    left->addWidget(calendar_);
    left->addStretch(1);
    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    auto* heading = new QLabel(QStringLiteral("최근 추가"), this);
    heading->setFont(face("SUIT-Medium", 12));
    QPalette headingPalette = heading->palette();
    headingPalette.setColor(QPalette::WindowText, Brand::tabText);
    heading->setPalette(headingPalette);
    right->addWidget(heading);
    right->addSpacing(11);
    right->addWidget(recent_);
    right->addStretch(1);
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    layout->addLayout(columns);
    layout->addStretch(1);
}

void LibraryHome::apply(std::vector<ChatLibraryItem> items, std::vector<Recording> recordings,
                        std::vector<TaskSummary> tasks, std::map<std::string, std::vector<ChatFocus>> itemFocuses,
                        LibraryActions actions) {
    items_ = std::move(items);
    recordings_ = std::move(recordings);
    tasks_ = std::move(tasks);
    itemFocuses_ = std::move(itemFocuses);
    actions_ = std::move(actions);
    rebuild();
}

void LibraryHome::setPeriod(Period period) {
    period_ = period;
    rebuild();
}

void LibraryHome::rebuild() {
    const auto all = entries(items_, recordings_);
    const auto homeRows = rows(all, tasks_, itemFocuses_);
    const auto fields = fieldList(homeRows, tasks_);

    std::vector<std::pair<double, QString>> chartRows;
    std::vector<double> dates;
    chartRows.reserve(homeRows.size());
    dates.reserve(homeRows.size());
    for (const auto& r : homeRows) {
        chartRows.emplace_back(r.date, r.field);
        dates.push_back(r.date);
    }
    const QString count = QLocale().toString(static_cast<qlonglong>(all.size())) + QStringLiteral("개");
    const QString last = all.empty() ? QString()
                                     : QStringLiteral("마지막으로 쌓인 때  ") + LibraryLook::date(all.front().date());
    banner_->apply(count, last, std::move(chartRows), fields);
    axis_->apply(std::move(dates));
    legend_->apply(fields, static_cast<int>(all.size()));
    counts_->apply(kindCounts(all, recordings_), !recordings_.empty());
    calendar_->apply(all);
    recent_->apply(std::vector<LibraryEntry>(all.begin(), all.begin() + std::min<std::size_t>(5, all.size())), actions_);
}

QAbstractButton* LibraryHome::periodButton(Period period) const { return banner_->pill(period); }
QString LibraryHome::countText() const { return banner_->count_; }
QString LibraryHome::lastAddedText() const { return banner_->last_; }

}  // namespace tessaloom
