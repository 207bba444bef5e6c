#pragma once
#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>
#include <optional>

// TeX formulas typeset to images by MathJax, which runs in a JavaScript
// engine of its own on a worker thread (started on the first formula, once
// per process). Results, failures included, are kept in a process-wide
// cache bounded in entries and bytes; the colour is not part of the key.
namespace tessaloom::ChatMath {

struct Rendered {
    QImage image;       // at its natural size in points, device pixel ratio set
    qreal descent = 0;  // points from the formula's baseline to the image's bottom
};

// Longer sources are not typeset, and a typesetting that runs longer is
// stopped: either shows its source, as a formula that does not parse does.
inline constexpr int kMaxSourceLength = 4000;
inline constexpr int kTimeLimitMs = 500;

// "true|17.0|x^2": display flag, font size with at least one fractional
// digit, source.
QString cacheKey(const QString& tex, bool display, qreal fontSize);

// The typeset formula, or none when it cannot be typeset. Waits for the
// worker when the formula is not in the cache yet.
std::optional<Rendered> render(const QString& tex, bool display, qreal fontSize, const QColor& color);

enum class State { ready, failed, pending };
struct Lookup {
    State state = State::pending;
    Rendered rendered;  // when ready
};

// Never waits: a formula that is not in the cache is queued, and the
// notifier's `typeset` signal follows once it (or a batch of formulas) is
// done. While the queue is full, new formulas are not queued and stay
// pending until asked for again.
Lookup lookup(const QString& tex, bool display, qreal fontSize, const QColor& color);

// Signals on the GUI thread when queued formulas have been typeset.
class Notifier : public QObject {
    Q_OBJECT
signals:
    void typeset();
};
Notifier& notifier();

// Drops every cached result (the worker and its engine stay).
void clearCache();
// How many formulas MathJax has typeset in this process.
int typesetCount();

}  // namespace tessaloom::ChatMath
