#pragma once
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace tessaloom {

// Counts late frames in windows of one second. A gap between two frames is
// late past 1.5 frame durations and very late past 3 (0.0125 s and 0.025 s
// when the duration is unknown); comparisons are strict.
class FrameCounter {
public:
    // One frame at `now` (seconds). The log line of a second that had a late
    // frame, once that second is over.
    std::optional<QString> tick(double now, double frameDuration, const QString& screen);

private:
    double last_ = 0;
    double windowStart_ = 0;
    std::int64_t frames_ = 0;
    std::int64_t late_ = 0;
    std::int64_t veryLate_ = 0;
    double longest_ = 0;
};

// The main window's smoothness, for diagnosis: with the user default
// "frameLog" on, one log line for every second in which frames came late.
// The X11 desktop offers no frame callback to a widget window, so a precise
// timer at the screen's refresh rate runs on the GUI thread instead: a frame
// is late exactly when the GUI thread was too busy to draw it.
class FrameMonitor : public QObject {
    Q_OBJECT
public:
    static FrameMonitor& shared();
    // Read once from "frameLog"; a change takes effect at the next launch.
    static bool enabled();

    // Names the screen on show for the log line.
    std::function<QString()> screen = [] { return QString(); };

    // Starts counting at the refresh rate of the screen that shows `view`;
    // at most once for the life of the process. `always` counts whatever
    // "frameLog" says, without log lines (the benchmarks' frames).
    void start(QWidget* view, bool always = false);
    bool running() const { return timer_ != nullptr; }
    // The longest gap between two frames since the previous call, in
    // milliseconds; counting starts again.
    double takeLongestMs();

private:
    FrameMonitor() = default;
    QTimer* timer_ = nullptr;
    FrameCounter counter_;
    double last_ = 0;
    double longest_ = 0;
};

}  // namespace tessaloom
