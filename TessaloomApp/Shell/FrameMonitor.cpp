#include "TessaloomApp/Shell/FrameMonitor.hpp"

#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"

#include <QElapsedTimer>
#include <QScreen>
#include <QWidget>
#include <cmath>

namespace tessaloom {

std::optional<QString> FrameCounter::tick(double now, double frameDuration, const QString& screen) {
    if (!(last_ > 0)) {
        windowStart_ = last_ = now;
        return std::nullopt;
    }
    ++frames_;
    const double gap = now - last_;
    const bool veryLate = frameDuration > 0 ? gap > 3 * frameDuration : gap > 0.025;
    const bool late = veryLate || (frameDuration > 0 ? gap > 1.5 * frameDuration : gap > 0.0125);
    if (late) ++late_;
    if (veryLate) ++veryLate_;
    longest_ = std::max(longest_, gap);
    std::optional<QString> line;
    if (now - windowStart_ >= 1) {
        if (late_ >= 1)
            line = QStringLiteral("프레임 %1: %2장 중 늦음 %3 (많이 늦음 %4), 가장 긴 간격 %5ms")
                       .arg(screen)
                       .arg(frames_)
                       .arg(late_)
                       .arg(veryLate_)
                       .arg(QString::number(longest_ * 1000, 'f', 0));
        frames_ = late_ = veryLate_ = 0;
        longest_ = 0;
        windowStart_ = now;
    }
    last_ = now;
    return line;
}

FrameMonitor& FrameMonitor::shared() {
    static FrameMonitor* monitor = new FrameMonitor;  // lives as long as the process
    return *monitor;
}

bool FrameMonitor::enabled() {
    static const bool on = UserDefaults::standard().boolValue("frameLog").value_or(false);
    return on;
}

void FrameMonitor::start(QWidget* view, bool always) {
    const bool logging = enabled();
    if ((!logging && !always) || timer_ || !view) return;
    const QScreen* display = view->screen();
    const double rate = display && display->refreshRate() > 1 ? display->refreshRate() : 60;
    const double duration = 1 / rate;
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(std::max(1, static_cast<int>(std::lround(duration * 1000))));
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    connect(timer_, &QTimer::timeout, this, [this, clock, duration, logging] {
        // Elapsed time plus one, so that the first frame is never at zero.
        const double now = 1 + static_cast<double>(clock->nsecsElapsed()) / 1e9;
        if (last_ > 0) longest_ = std::max(longest_, now - last_);
        last_ = now;
        if (!logging) return;
        if (auto line = counter_.tick(now, duration, screen())) AppLog::write(line->toStdString());
    });
    timer_->start();
    if (logging) AppLog::write("프레임 측정 시작");
}

double FrameMonitor::takeLongestMs() {
    const double longest = longest_ * 1000;
    longest_ = 0;
    return longest;
}

}  // namespace tessaloom
