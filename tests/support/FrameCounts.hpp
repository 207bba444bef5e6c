#pragma once
// What a screen draws, counted: the paints of a widget, and for a web view
// also the animation frames its page asks for. A screen at rest has
// neither.
#include "support/FrameCountScript.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>
#include <ostream>

namespace tessaloom::testing {

// Runs the events of this program for `ms`, waiting for nothing.
inline void pauseFor(int ms) {
    QDeadlineTimer until(ms);
    while (!until.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Whether `counts()` comes to stand still over a span of `spanMs` within
// `limitMs`. Rest is nothing happening, which can only be seen over a
// stretch of real time: the span is bounded by two reads of the counts, and
// a busy machine only makes it longer.
template <class Counts>
bool comesToRest(Counts counts, int spanMs = 1000, int limitMs = 20000) {
    QDeadlineTimer deadline(limitMs);
    auto before = counts();
    while (!deadline.hasExpired()) {
        pauseFor(spanMs);
        auto now = counts();
        if (now == before) return true;
        before = now;
    }
    return false;
}

// The paint events a widget has had since the count began; with
// `andChildren`, those of the widgets inside it then too.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget, bool andChildren = false) {
        if (!widget) return;
        widget->installEventFilter(this);
        if (andChildren)
            for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
    }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count_;
        return false;
    }

private:
    int count_ = 0;
};

// A web view's frames: the paints of the widget that shows what the web
// engine composited, and, where the page runs scripts, the animation frames
// it asks for.
class WebFrames {
public:
    struct Counts {
        int asked = -1;    // animation frames the page asked for; -1 without page scripts
        int painted = -1;  // paints of the view's web content
        bool operator==(const Counts&) const = default;
        friend std::ostream& operator<<(std::ostream& out, const Counts& c) {
            return out << c.asked << " frames asked for, " << c.painted << " paints";
        }
    };

    explicit WebFrames(QWebEngineView& view, bool pageScripts = true)
        : view_(&view), paints_(view.focusProxy()), pageScripts_(pageScripts) {
        if (!pageScripts_) return;
        run(QString::fromUtf8(kFrameCountScript));
    }

    Counts counts() {
        if (!pageScripts_) return {-1, paints_.count()};
        const QVariant asked = run(QStringLiteral("window.webFrames"));
        return {asked.isValid() ? asked.toInt() : -1, paints_.count()};
    }
    bool comesToRest(int spanMs = 1000, int limitMs = 20000) {
        return testing::comesToRest([this] { return counts(); }, spanMs, limitMs);
    }

private:
    QVariant run(const QString& script) {
        auto result = std::make_shared<std::optional<QVariant>>();
        if (!view_) return {};
        view_->page()->runJavaScript(script, [result](const QVariant& v) { *result = v; });
        QDeadlineTimer deadline(30000);
        while (!result->has_value() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return result->value_or(QVariant());
    }

    QPointer<QWebEngineView> view_;
    PaintCount paints_;
    bool pageScripts_;
};

}  // namespace tessaloom::testing
