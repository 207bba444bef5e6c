#pragma once
// Frames as the user sees them: a screen driven once a frame from the event
// loop, as scrolling or a streamed answer reaches it, while the program's
// own frame monitor ticks at the screen's rate on the same GUI thread. A
// frame that came late is one the user waited for, whatever made the
// thread busy: layout, painting, or work the change queued.
#include "TessaloomApp/Shell/FrameMonitor.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace bench_frames {

// Calls `step(i)` for i in [0, steps), one call a frame, and answers the
// longest gap in milliseconds between two frames the monitor saw meanwhile.
inline double longestFrameWhile(QWidget& view, int steps, const std::function<void(int)>& step) {
    auto& monitor = tessaloom::FrameMonitor::shared();
    monitor.start(&view, true);
    QEventLoop loop;
    QTimer driver;
    driver.setTimerType(Qt::PreciseTimer);
    driver.setInterval(16);
    int i = 0;
    QObject::connect(&driver, &QTimer::timeout, &loop, [&] {
        if (i == steps) {
            loop.quit();
            return;
        }
        step(i++);
    });
    QCoreApplication::processEvents();
    monitor.takeLongestMs();
    driver.start();
    loop.exec();
    // The last step's paint belongs to the run, and the frame after it.
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    return monitor.takeLongestMs();
}

}  // namespace bench_frames
