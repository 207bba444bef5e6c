#include "TessaloomApp/Snapshots/SnapshotRunner.hpp"

#include "TessaloomApp/Desktop/DesktopDialogs.hpp"
#include "TessaloomApp/Views/Web/WebModule.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLayout>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <fmt/format.h>

namespace tessaloom::SnapshotRunner {
namespace {

// Images are drawn at twice their size in points, as on a high-density screen.
constexpr qreal kScale = 2;
// Each entry gets three rounds of layout, each followed by this much time for
// the work its screens queued on the GUI thread.
constexpr int kSettleRounds = 3;
constexpr int kSettleMs = 50;

void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Web views draw in a renderer process of their own, seconds after they are
// shown: the picture waits until every page on show says it has drawn, and
// then a little longer, for that frame to travel from the renderer to the
// widget that shows it.
constexpr int kPageWaitMs = 60000;
constexpr int kPageFrameMs = 600;

bool pagesDrawn(QWidget& view) {
    bool pages = false;
    const auto waiting = [&] {
        bool any = false;
        for (QWidget* w : view.findChildren<QWidget*>()) {
            const QVariant drawn = w->property(WebModule::drawnProperty);
            if (!drawn.isValid() || !w->isVisible()) continue;
            pages = true;
            any = any || !drawn.toBool();
        }
        return any;
    };
    QElapsedTimer waited;
    waited.start();
    while (waiting()) {
        if (waited.elapsed() > kPageWaitMs) return false;
        runEventLoop(kSettleMs);
    }
    if (pages) runEventLoop(kPageFrameMs);
    return true;
}

void layOut(QWidget& view) {
    view.ensurePolished();
    if (auto* layout = view.layout()) layout->activate();
}

bool render(QWidget& view, const std::optional<QSize>& size, const std::filesystem::path& file) {
    // Laid out and shown as a window that never reaches the screen, so that
    // show handlers run as they would for the user.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    layOut(view);
    view.resize(size.value_or(view.sizeHint()));
    view.show();
    for (int round = 0; round < kSettleRounds; ++round) {
        layOut(view);
        runEventLoop(kSettleMs);
    }
    if (!pagesDrawn(view)) {
        view.hide();
        return false;
    }
    if (!size) {
        view.resize(view.sizeHint());
        layOut(view);
    }
    const QSize at = view.size();
    if (at.isEmpty()) return false;
    QImage image(at * kScale, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return false;
    image.setDevicePixelRatio(kScale);
    image.fill(Qt::transparent);
    view.render(&image);
    view.hide();
    return image.save(QString::fromStdString(file.string()), "PNG");
}

}  // namespace

int renderAll(const std::vector<Snapshot>& entries, const std::filesystem::path& folder, std::FILE* out) {
    std::vector<std::shared_ptr<QWidget>> views;
    views.reserve(entries.size());
    for (const auto& entry : entries) {
        std::shared_ptr<QWidget> view;
        try {
            if (entry.view) view = entry.view();
        } catch (...) {
            // Reported as the entry's failure below.
        }
        views.push_back(std::move(view));
    }
    int failures = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& name = entries[i].name;
        const auto file = folder / (name.toStdString() + ".png");
        const bool ok = views[i] && render(*views[i], entries[i].size, file);
        if (!ok) ++failures;
        fmt::print(out, "{} {}\n", ok ? "ok" : "FAIL", name.toStdString());
        std::fflush(out);
        views[i].reset();
    }
    return failures;
}

int run(const std::string& folder, int argc, char** argv) {
    std::error_code error;
    auto target = std::filesystem::absolute(folder, error);
    if (error) target = folder;
    // A folder that cannot be made shows as every entry's failed write.
    std::filesystem::create_directories(target, error);
    ::setenv("TESSALOOM_CODEX_AUTH", (target / "no-auth.json").c_str(), 1);
    // The program's defaults file, whose switches change what some screens
    // show, is read from an empty folder of the run's own, so that images do
    // not depend on the user's settings.
    QTemporaryDir config(QDir::tempPath() + "/ombrik-snapshot-config-XXXXXX");
    if (config.isValid()) ::setenv("XDG_CONFIG_HOME", config.path().toLocal8Bit().constData(), 1);
    // The web pages' shader and page caches, and the log the screens write
    // beside the database, go to a folder of the run's own too: neither the
    // user's folders nor the images' folder get them.
    QTemporaryDir cache(QDir::tempPath() + "/ombrik-snapshot-cache-XXXXXX");
    if (cache.isValid()) ::setenv("XDG_CACHE_HOME", cache.path().toLocal8Bit().constData(), 1);
    const std::filesystem::path scratch =
        cache.isValid() ? std::filesystem::path(cache.path().toStdString()) : target;
    ::setenv("TESSALOOM_DB", (scratch / "snapshot.sqlite").c_str(), 1);

    QStringList fonts = BrandFonts::registerAll();
    QApplication app(argc, argv);
    app.setApplicationName("OMBRIK");
    app.setQuitOnLastWindowClosed(false);
    Brand::applyLightLook(app);
    DesktopDialogs::installKorean(app);
    fonts.sort();
    fmt::print("fonts: {}\n", fonts.join(", ").toStdString());
    std::fflush(stdout);

    const int failures = renderAll(SnapshotCatalog::all(), target, stdout);
    return failures > 0 ? 1 : 0;
}

}  // namespace tessaloom::SnapshotRunner
