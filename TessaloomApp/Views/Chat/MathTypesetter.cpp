#include "TessaloomApp/Views/Chat/MathTypesetter.hpp"

#include "TessaloomCore/Storage/BundledResources.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QJSEngine>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <unordered_map>
#include <unordered_set>

namespace tessaloom::ChatMath {

namespace {

// Bounds of the process-wide cache and of the queue of formulas waiting for
// the worker: a long answer full of formulas must not hold on to memory
// without end nor queue work the user will never look at.
constexpr std::size_t kMaxEntries = 4096;
constexpr qsizetype kMaxBytes = 96LL * 1024 * 1024;
constexpr std::size_t kMaxQueued = 256;
// Formula images are drawn at twice their size in points, sharp on
// high-density screens and when the view is scaled.
constexpr qreal kImageScale = 2;
// A formula whose image would hold more pixels than this shows its source:
// a few bytes of TeX can ask for a box of a million ems.
constexpr double kMaxPixels = 4'000'000;

// One formula typeset untimed while the engine loads: the engine compiles
// MathJax's functions when they are first called, so the first formula
// would otherwise spend much of its time limit on that.
constexpr const char* kWarmUp = R"(\text{가}\begin{pmatrix}a_1&b^2\\\frac{1}{2}&\sqrt{x}\end{pmatrix}\sum_{k=1}^{n}\left(k\right))";

// The MathJax components, in the order they are evaluated: the loader and
// startup first, so that the others register with them.
constexpr const char* kComponents[] = {"loader.js",        "startup.js", "core.js", "adaptors/liteDOM.js",
                                       "input/tex-full.js", "output/svg.js", "output/svg/fonts/tex.js"};

// MathJax may not fetch anything: extensions it asks for (\require) are
// refused, and parse errors are thrown instead of typeset in red.
constexpr const char* kConfig = R"(
var MathJax = {
  loader: { load: [], require: function (name) { throw new Error('no loading: ' + name); } },
  startup: { typeset: false, ready: function () {} },
  tex: { formatError: function (jax, error) { throw error; } },
  svg: { fontCache: 'none' }
};)";

constexpr const char* kTypeset = R"((function (tex, display) {
  var adaptor = MathJax.startup.adaptor;
  var node = MathJax.tex2svg(tex, { display: display });
  return adaptor.outerHTML(adaptor.firstChild(node));
}))";

// Letters outside the math font (Korean in \text) are set as text in the
// application's face, one text node each. The DOM MathJax runs on cannot
// measure text and guesses every Korean letter a full em wide, which left a
// gap after each; they are measured in the face they are drawn in instead,
// at the size MathJax gives the node (in thousandths of an em).
constexpr const char* kMeasureText = R"((function () {
  var adaptor = MathJax.startup.adaptor;
  adaptor.nodeSize = function (node) {
    var size = parseFloat(adaptor.getAttribute(node, 'font-size')) || 1000;
    return [textFace.advance(adaptor.textContent(node)) * size / 1000, 0.8];
  };
})())";

constexpr const char* kTextFamily = "SUIT";

// The width of text in the face formula text is drawn in, in ems.
class TextFace : public QObject {
    Q_OBJECT
public:
    TextFace() {
        font_.setFamily(QString::fromLatin1(kTextFamily));
        font_.setPixelSize(kSize);
    }
    Q_INVOKABLE double advance(const QString& text) const { return QFontMetricsF(font_).horizontalAdvance(text) / kSize; }

private:
    static constexpr int kSize = 100;
    QFont font_;
};

struct Request {
    QString key;
    QString tex;
    bool display = false;
    qreal fontSize = 0;
    QColor color;
};

double attribute(const QString& svg, const QRegularExpression& pattern) {
    const auto m = pattern.match(svg);
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

// The SVG of one formula as an image: its size from the view box (1000
// units to the em, the em being `fontSize`), its descent from the vertical
// alignment MathJax gives it (in ex, converted through the width, which is
// given both in ex and in units).
std::optional<Rendered> toImage(QString svg, qreal fontSize, const QColor& color) {
    static const QRegularExpression viewBox(QStringLiteral(R"re(viewBox="([-\d.]+) ([-\d.]+) ([-\d.]+) ([-\d.]+)")re"));
    static const QRegularExpression widthEx(QStringLiteral(R"re(<svg[^>]* width="([-\d.]+)ex")re"));
    static const QRegularExpression align(QStringLiteral(R"re(vertical-align:\s*([-\d.]+)ex)re"));
    const auto box = viewBox.match(svg);
    if (!box.hasMatch()) return std::nullopt;
    const double units = box.captured(3).toDouble();
    const double unitsHigh = box.captured(4).toDouble();
    const qreal perUnit = fontSize / 1000.0;
    const QSizeF size(units * perUnit, unitsHigh * perUnit);
    if (!(size.width() > 0) || !(size.height() > 0)) return std::nullopt;
    if (size.width() * kImageScale * size.height() * kImageScale > kMaxPixels) return std::nullopt;
    const double ex = attribute(svg, widthEx);
    const double unitsPerEx = ex > 0 ? units / ex : 0;
    const qreal descent = -attribute(svg, align) * unitsPerEx * perUnit;

    // MathJax strokes its glyphs with width 0, which Qt draws as a hairline
    // that thickens every glyph: fill only.
    svg.replace(QStringLiteral("stroke=\"currentColor\""), QStringLiteral("stroke=\"none\""));
    svg.replace(QStringLiteral("currentColor"), color.name(QColor::HexRgb));
    // Letters outside the math font (Korean in \text) are set as text:
    // in the application's face rather than whatever "serif" finds.
    svg.replace(QStringLiteral("font-family=\"serif\""), QStringLiteral("font-family=\"%1\"").arg(QLatin1String(kTextFamily)));
    QSvgRenderer renderer(svg.toUtf8());
    if (!renderer.isValid()) return std::nullopt;
    QImage image(QSize(qCeil(size.width() * kImageScale), qCeil(size.height() * kImageScale)),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), size * kImageScale));
    }
    image.setDevicePixelRatio(kImageScale);
    return Rendered{image, descent > 0 ? std::min(descent, size.height()) : 0};
}

qsizetype bytesOf(const std::optional<Rendered>& r) { return r ? r->image.sizeInBytes() + 64 : 64; }

// The worker: one thread owning the JavaScript engine, a queue of formulas,
// the cache, and a watchdog that interrupts a typesetting that has used its
// time. The time is the worker's own processor time, not the clock's: on a
// busy machine a formula may wait seconds for a core without having run
// longer than any other.
class Worker {
public:
    Worker() : thread_([this](std::stop_token stop) { run(stop); }), watchdog_([this](std::stop_token stop) { watch(stop); }) {}

    ~Worker() { shutdown(); }

    // Stops typesetting for good: the queue is dropped, a formula being set
    // is interrupted, and both threads are joined. Runs before the
    // application object goes, since drawing a formula needs its fonts.
    void shutdown() {
        thread_.request_stop();
        watchdog_.request_stop();
        {
            std::lock_guard lock(mutex_);
            queue_.clear();
            pending_.clear();
            if (engine_) engine_->setInterrupted(true);
        }
        queued_.notify_all();
        watch_.notify_all();
        done_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (watchdog_.joinable()) watchdog_.join();
    }

    std::optional<std::optional<Rendered>> cached(const QString& key) {
        std::lock_guard lock(mutex_);
        return cachedLocked(key);
    }

    // Queues the formula unless it is cached, queued, or the queue is full
    // (`force` queues it then too). Returns whether it is now queued.
    bool enqueue(Request request, bool force) {
        std::lock_guard lock(mutex_);
        if (cache_.contains(request.key) || pending_.contains(request.key)) return pending_.contains(request.key);
        if (!force && queue_.size() >= kMaxQueued) return false;
        pending_.insert(request.key);
        queue_.push_back(std::move(request));
        queued_.notify_one();
        return true;
    }

    // Every formula is bounded by its time limit and the engine loads once,
    // so this bound only guards against a worker that never answers; it is
    // wide, since a busy machine may give the worker little of a core.
    std::optional<Rendered> wait(const QString& key) {
        std::unique_lock lock(mutex_);
        done_.wait_for(lock, std::chrono::minutes(2), [&] { return !pending_.contains(key); });
        if (auto hit = cachedLocked(key)) return *hit;
        return std::nullopt;
    }

    void clear() {
        std::lock_guard lock(mutex_);
        cache_.clear();
        order_.clear();
        bytes_ = 0;
    }

    int count() const { return typeset_.load(); }

private:
    struct Entry {
        std::optional<Rendered> value;
        std::list<QString>::iterator position;
    };

    std::optional<std::optional<Rendered>> cachedLocked(const QString& key) {
        const auto it = cache_.find(key);
        if (it == cache_.end()) return std::nullopt;
        order_.splice(order_.begin(), order_, it->second.position);
        return it->second.value;
    }

    void store(const QString& key, std::optional<Rendered> value) {
        std::lock_guard lock(mutex_);
        pending_.erase(key);
        if (!cache_.contains(key)) {
            order_.push_front(key);
            bytes_ += bytesOf(value);
            cache_.emplace(key, Entry{std::move(value), order_.begin()});
        }
        while (!order_.empty() && (cache_.size() > kMaxEntries || bytes_ > kMaxBytes)) {
            const auto last = cache_.find(order_.back());
            bytes_ -= bytesOf(last->second.value);
            cache_.erase(last);
            order_.pop_back();
        }
        done_.notify_all();
    }

    void run(std::stop_token stop) {
        {
            std::lock_guard lock(mutex_);
            if (pthread_getcpuclockid(pthread_self(), &cpuClock_) != 0) cpuClock_ = CLOCK_MONOTONIC;
        }
        bool loaded = false, broken = false;
        QJSValue typeset;
        while (!stop.stop_requested()) {
            Request request;
            {
                std::unique_lock lock(mutex_);
                queued_.wait(lock, stop, [&] { return !queue_.empty(); });
                if (stop.stop_requested()) break;
                request = std::move(queue_.front());
                queue_.pop_front();
            }
            if (!loaded && !broken) {
                broken = !load(typeset);
                loaded = !broken;
            }
            std::optional<Rendered> result;
            if (loaded && request.tex.size() <= kMaxSourceLength) result = typesetOne(typeset, request, stop);
            if (stop.stop_requested()) break;
            store(request.key, std::move(result));
            announce();
        }
        std::lock_guard lock(mutex_);
        typeset = QJSValue();
        engine_.reset();
    }

    // Loads MathJax and sets one formula, neither of them timed: loading
    // takes what it takes once, and no formula of the user's pays for it.
    // The engine is shared from the start, so that a shutdown meanwhile
    // interrupts the loading too.
    bool load(QJSValue& typeset) {
        const auto folder = BundledResources::url("MathJax");
        if (!folder) {
            qWarning("Formulas: the MathJax folder is missing; formulas show their source");
            return false;
        }
        QJSEngine* engine = nullptr;
        {
            std::lock_guard lock(mutex_);
            engine_ = std::make_unique<QJSEngine>();
            engine = engine_.get();
        }
        const auto fail = [&] {
            typeset = QJSValue();
            std::lock_guard lock(mutex_);
            engine_.reset();
            return false;
        };
        engine->evaluate(QString::fromLatin1(kConfig));
        for (const char* component : kComponents) {
            const QString path = QString::fromStdString((*folder / component).string());
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                qWarning("Formulas: cannot read %s", qPrintable(path));
                return fail();
            }
            engine->evaluate(QString::fromUtf8(file.readAll()), path);
        }
        const QJSValue ready = engine->evaluate(QStringLiteral("MathJax.startup.defaultReady()"));
        engine->globalObject().setProperty(QStringLiteral("textFace"), engine->newQObject(new TextFace));
        engine->evaluate(QString::fromLatin1(kMeasureText));
        typeset = engine->evaluate(QString::fromLatin1(kTypeset));
        if (ready.isError() || !typeset.isCallable()) {
            qWarning("Formulas: MathJax did not start: %s", qPrintable(ready.toString()));
            return fail();
        }
        const QJSValue warm = typeset.call({QString::fromUtf8(kWarmUp), true});
        if (!warm.isString()) qWarning("Formulas: MathJax did not set its first formula: %s", qPrintable(warm.toString()));
        return true;
    }

    std::chrono::nanoseconds cpuTime() const {
        timespec now{};
        if (clock_gettime(cpuClock_, &now) != 0) return std::chrono::nanoseconds::max();
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    }

    std::optional<Rendered> typesetOne(QJSValue& typeset, const Request& request, std::stop_token stop) {
        {
            std::lock_guard lock(mutex_);
            budgetFrom_ = cpuTime();
            ++timing_;
        }
        watch_.notify_all();
        const QJSValue out = typeset.call({request.tex, request.display});
        bool interrupted = false;
        {
            std::lock_guard lock(mutex_);
            budgetFrom_.reset();
            interrupted = engine_->isInterrupted();
            if (interrupted) engine_->setInterrupted(false);
        }
        ++typeset_;
        if (interrupted || stop.stop_requested() || out.isError() || !out.isString()) return std::nullopt;
        return toImage(out.toString(), request.fontSize, request.color);
    }

    // Sleeps while no formula is being set. While one is, it wakes when the
    // rest of the formula's time could at the soonest be used up (processor
    // time never runs faster than the clock) and looks again.
    void watch(std::stop_token stop) {
        constexpr std::chrono::nanoseconds limit = std::chrono::milliseconds(kTimeLimitMs);
        std::unique_lock lock(mutex_);
        while (!stop.stop_requested()) {
            if (!budgetFrom_) {
                watch_.wait(lock, stop, [&] { return budgetFrom_.has_value(); });
                continue;
            }
            const std::uint64_t formula = timing_;
            const auto used = cpuTime() - *budgetFrom_;
            if (used >= limit) {
                if (engine_) engine_->setInterrupted(true);
                budgetFrom_.reset();
                continue;
            }
            watch_.wait_for(lock, stop, limit - used, [&] { return !budgetFrom_ || timing_ != formula; });
        }
    }

    // One signal for any number of formulas finished before the GUI thread
    // gets to it.
    void announce() {
        if (announced_.exchange(true)) return;
        QMetaObject::invokeMethod(&notifier(), [this] {
            announced_ = false;
            emit notifier().typeset();
        }, Qt::QueuedConnection);
    }

    std::mutex mutex_;
    std::condition_variable_any queued_, watch_;
    std::condition_variable done_;
    std::deque<Request> queue_;
    std::unordered_set<QString> pending_;
    std::unordered_map<QString, Entry> cache_;
    std::list<QString> order_;  // most recently used first
    qsizetype bytes_ = 0;
    std::unique_ptr<QJSEngine> engine_;
    clockid_t cpuClock_ = CLOCK_MONOTONIC;  // the worker thread's processor time once it runs
    std::optional<std::chrono::nanoseconds> budgetFrom_;  // its value when the formula being set began
    std::uint64_t timing_ = 0;                         // counts the formulas timed
    std::atomic<bool> announced_{false};
    std::atomic<int> typeset_{0};
    std::jthread thread_, watchdog_;
};

Worker& worker() {
    static Worker shared;
    static const bool stopsWithTheApplication = [] {
        qAddPostRoutine([] { worker().shutdown(); });
        return true;
    }();
    (void)stopsWithTheApplication;
    return shared;
}

Request request(const QString& tex, bool display, qreal fontSize, const QColor& color) {
    return {cacheKey(tex, display, fontSize), tex, display, fontSize, color};
}

}  // namespace

Notifier& notifier() {
    // Made on the GUI thread by the first view that asks, and kept for the
    // life of the process, as the worker that signals through it is.
    static Notifier* shared = new Notifier;
    return *shared;
}

QString cacheKey(const QString& tex, bool display, qreal fontSize) {
    QString size = QString::number(fontSize, 'g', 12);
    if (!size.contains(u'.') && !size.contains(u'e')) size += QStringLiteral(".0");
    return (display ? QStringLiteral("true|") : QStringLiteral("false|")) + size + u'|' + tex;
}

std::optional<Rendered> render(const QString& tex, bool display, qreal fontSize, const QColor& color) {
    notifier();
    auto r = request(tex, display, fontSize, color);
    if (auto hit = worker().cached(r.key)) return *hit;
    const QString key = r.key;
    worker().enqueue(std::move(r), true);
    return worker().wait(key);
}

Lookup lookup(const QString& tex, bool display, qreal fontSize, const QColor& color) {
    notifier();
    auto r = request(tex, display, fontSize, color);
    if (auto hit = worker().cached(r.key)) return *hit ? Lookup{State::ready, **hit} : Lookup{State::failed, {}};
    worker().enqueue(std::move(r), false);
    return {State::pending, {}};
}

void clearCache() { worker().clear(); }

int typesetCount() { return worker().count(); }

}  // namespace tessaloom::ChatMath

#include "MathTypesetter.moc"
