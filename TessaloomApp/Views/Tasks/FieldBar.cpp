#include "TessaloomApp/Views/Tasks/FieldBar.hpp"

#include "TessaloomApp/Views/Kit/Brand.hpp"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>
#include <algorithm>
#include <numeric>

namespace tessaloom {
namespace {

constexpr int kSegmentHeight = 8;
constexpr int kReach = 4;  // the click area beyond the segment
constexpr int kGapBetween = 3;
constexpr QColor kHint(140, 131, 124);

}  // namespace

FieldSegment::FieldSegment(const TaskText::FieldStat& stat, QWidget* parent) : QAbstractButton(parent), stat_(stat) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

void FieldSegment::apply(const TaskText::FieldStat& stat, bool dimmed, bool picked) {
    stat_ = stat;
    dimmed_ = dimmed;
    setToolTip(QStringLiteral("%1 %2개").arg(stat.name).arg(stat.count));
    setAccessibleName(QStringLiteral("%1 분야, 업무 %2개, %3")
                          .arg(stat.name)
                          .arg(stat.count)
                          .arg(picked ? QStringLiteral("골라짐") : QStringLiteral("안 골라짐")));
    update();
}

void FieldSegment::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = stat_.color;
    if (dimmed_) fill.setAlphaF(0.28);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(kReach, kReach, -kReach, -kReach), 4, 4);
}

FieldBar::FieldBar(QWidget* parent) : QWidget(parent) {
    setFixedWidth(kWidth);
    setAccessibleName(QStringLiteral("분야 막대"));
    reveal_ = new QVariantAnimation(this);
    reveal_->setDuration(350);
    reveal_->setEasingCurve(QEasingCurve::OutBack);
    reveal_->setStartValue(0.01);
    reveal_->setEndValue(1.0);
    connect(reveal_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        revealed_ = v.toReal();
        update();
    });
}

int FieldBar::heightFor(const std::vector<TaskText::FieldStat>& stats, const std::set<QString>& active,
                        const std::vector<TaskSummary>& tasks) {
    std::size_t most = 0;
    bool picked = false;
    for (const auto& s : stats)
        if (active.contains(s.name)) {
            picked = true;
            most = std::max(most, TaskText::typeRows(tasks, s.name).size());
        }
    if (!picked) return 30;
    return 68 + 26 * (static_cast<int>(std::max<std::size_t>(most, 1)) - 1);
}

QSize FieldBar::sizeHint() const {
    return {kWidth, height_};
}

void FieldBar::apply(const std::vector<TaskText::FieldStat>& stats, const std::set<QString>& active,
                     const std::vector<TaskSummary>& tasks) {
    const std::size_t before = trees_.size();
    while (segments_.size() > stats.size()) {
        delete segments_.back();
        segments_.pop_back();
    }
    while (segments_.size() < stats.size()) {
        auto* s = new FieldSegment(stats[segments_.size()], this);
        connect(s, &QAbstractButton::clicked, this, [this, s] { emit toggled(s->stat().name); });
        s->show();
        segments_.push_back(s);
    }
    const double total = std::max(1, std::accumulate(stats.begin(), stats.end(), 0,
                                                     [](int n, const TaskText::FieldStat& s) { return n + s.count; }));
    const double room = kWidth - kGapBetween * (static_cast<double>(stats.size()) - 1);
    double x = 0;
    std::vector<std::pair<double, double>> edges;
    for (std::size_t i = 0; i < stats.size(); ++i) {
        const double w = std::max(room * stats[i].count / total, 8.0);
        const double left = x + kGapBetween * static_cast<double>(i);
        edges.emplace_back(left, left + w);
        segments_[i]->apply(stats[i], !active.empty() && !active.contains(stats[i].name), active.contains(stats[i].name));
        segments_[i]->setGeometry(qRound(left) - kReach, -kReach, qRound(w) + 2 * kReach,
                                  kSegmentHeight + 2 * kReach);
        x += w;
    }

    trees_.clear();
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < stats.size(); ++i)
        if (active.contains(stats[i].name)) picked.push_back(i);
    for (std::size_t k = 0; k < picked.size(); ++k) {
        const std::size_t i = picked[k];
        Tree t;
        t.stat = stats[i];
        t.rows = TaskText::typeRows(tasks, stats[i].name);
        t.count = TaskText::fieldCount(tasks, stats[i].name);
        t.column = static_cast<double>(kWidth) / static_cast<double>(picked.size());
        t.left = static_cast<double>(k) * t.column;
        t.a = edges[i].first;
        t.b = edges[i].second;
        t.stem = std::max(t.left, t.a) + 12;
        trees_.push_back(std::move(t));
    }
    height_ = heightFor(stats, active, tasks);
    setFixedHeight(height_);
    if (trees_.size() != before && !trees_.empty()) reveal_->start();
    update();
}

// In the bar's coordinates: the trees hang 8 points below the segments' top
// line, so y = 0 of a tree is the segments' lower edge.
QPainterPath FieldBar::funnel(const Tree& t) const {
    const double c = t.stem;
    QPainterPath path(QPointF(t.a, -2));
    path.cubicTo(QPointF(t.a, 9), QPointF(c - 7, 8), QPointF(c - 6, 18));
    path.lineTo(c + 6, 18);
    path.cubicTo(QPointF(c + 7, 8), QPointF(t.b, 9), QPointF(t.b, -2));
    path.closeSubpath();
    return path.translated(0, kSegmentHeight);
}

QRectF FieldBar::badge(const Tree& t) const {
    return QRectF(t.stem - 11, 15 + kSegmentHeight, 22, 22);
}

void FieldBar::mousePressEvent(QMouseEvent* event) {
    for (const Tree& t : trees_) {
        QPainterPath circle;
        circle.addEllipse(badge(t));
        if (funnel(t).contains(event->position()) || circle.contains(event->position())) {
            emit toggled(t.stat.name);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void FieldBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (trees_.empty()) {
        const QString hint = QStringLiteral("막대를 누르면 종류가 펼쳐져요. 여러 개 고를 수 있어요.");
        // One line, whole: where the face runs wider than the column, the
        // hint is set a little smaller rather than cut.
        QFont font = BrandFonts::face("SUIT-Regular", 10.5);
        while (font.pixelSize() > 8 && QFontMetricsF(font).horizontalAdvance(hint) > width())
            font.setPixelSize(font.pixelSize() - 1);
        p.setFont(font);
        p.setPen(kHint);
        p.drawText(QRectF(0, 16, width(), 16), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, hint);
        return;
    }
    const double top = kSegmentHeight;
    for (const Tree& t : trees_) {
        p.save();
        p.setOpacity(std::clamp(revealed_, 0.0, 1.0));
        p.translate(t.stem, top);
        p.scale(revealed_, revealed_);
        p.translate(-t.stem, -top);
        p.setPen(Qt::NoPen);
        p.setBrush(t.stat.color);
        p.drawPath(funnel(t));
        const QRectF circle = badge(t);
        p.drawEllipse(circle);
        p.setFont(BrandFonts::face("SUIT-Bold", 10));
        p.setPen(Qt::white);
        p.drawText(circle, Qt::AlignCenter, QString::number(t.count));

        const double c = t.stem;
        if (!t.rows.empty()) {
            const double y = top + 46 + 26 * (static_cast<double>(t.rows.size()) - 1);
            QColor stroke = t.stat.color;
            stroke.setAlphaF(0.55);
            p.setPen(QPen(stroke, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            QPainterPath stem(QPointF(c, top + 37));
            stem.lineTo(c, y - 6);
            stem.quadTo(QPointF(c, y), QPointF(c + 6, y));
            stem.lineTo(c + 12, y);
            for (std::size_t j = 0; j + 1 < t.rows.size(); ++j) {
                const double ty = top + 46 + 26 * static_cast<double>(j);
                stem.moveTo(c, ty);
                stem.lineTo(c + 12, ty);
            }
            p.drawPath(stem);
        }
        const QFont nameFont = BrandFonts::face("SUIT-Medium", 11.5), countFont = BrandFonts::face("SUIT-Regular", 11);
        const QFontMetricsF nm(nameFont), cm(countFont);
        const double maxWidth = std::max(t.left + t.column - (c + 14) - 4, 20.0);
        for (std::size_t j = 0; j < t.rows.size(); ++j) {
            const QString count = QString::number(t.rows[j].count);
            const double countWidth = cm.horizontalAdvance(count);
            const double nameRoom = std::max(0.0, maxWidth - 18 - 5 - countWidth);
            const QString name = nm.elidedText(t.rows[j].name, Qt::ElideRight, nameRoom);
            const double w = std::min(maxWidth, 18 + nm.horizontalAdvance(name) + 5 + countWidth);
            const QRectF capsule(c + 14, top + 46 + 26 * static_cast<double>(j) - 10, w, 20);
            QColor fill = t.stat.color;
            fill.setAlphaF(0.13);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(capsule, 10, 10);
            p.setFont(nameFont);
            p.setPen(Brand::ink);
            p.drawText(capsule.adjusted(9, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, name);
            p.setFont(countFont);
            p.setPen(Brand::gray);
            p.drawText(capsule.adjusted(9 + nm.horizontalAdvance(name) + 5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                       count);
        }
        p.restore();
    }
}

}  // namespace tessaloom
