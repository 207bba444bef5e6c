#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotRunner.hpp"
#include "TessaloomApp/Views/Web/WebModule.hpp"
#include "support/TestSupport.hpp"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <stdexcept>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;
using testing::TempDir;

// A widget that paints stripes, so its image is never blank.
class Stripes : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        for (int x = 0; x < width(); x += 10) p.fillRect(x, 0, 5, height(), x % 20 ? Qt::black : Qt::red);
    }
};

Snapshot stripes(const QString& name, std::optional<QSize> size) {
    return {name, size, [] { return std::make_shared<Stripes>(); }};
}

// The runner's lines and failure count for `entries` rendered into `folder`.
std::pair<std::string, int> run(const std::vector<Snapshot>& entries, const fs::path& folder) {
    std::FILE* out = std::tmpfile();
    const int failures = SnapshotRunner::renderAll(entries, folder, out);
    std::rewind(out);
    std::string text;
    for (int c; (c = std::fgetc(out)) != EOF;) text += static_cast<char>(c);
    std::fclose(out);
    return {text, failures};
}

// Spread of the grey levels: 0 for an image of one colour.
double greyDeviation(const QImage& image) {
    double sum = 0, squares = 0;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) sum += line[x], squares += double(line[x]) * line[x];
    }
    const double n = double(grey.width()) * grey.height();
    return std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
}

TEST(SnapshotRunner, aFailingEntryIsReportedAndTheOthersAreStillWritten) {
    TempDir dir;
    const std::vector<Snapshot> entries{
        stripes("first", QSize(120, 40)),
        {"throws", QSize(10, 10), []() -> std::shared_ptr<QWidget> { throw std::runtime_error("broken sample"); }},
        {"nothing", QSize(10, 10), [] { return std::shared_ptr<QWidget>(); }},
        {"empty", std::nullopt, [] { return std::make_shared<QWidget>(); }},
        {"fitting", std::nullopt, [] {
             auto label = std::make_shared<QLabel>(QStringLiteral("옴브릭 준비 중..."));
             label->setFixedSize(90, 30);
             return std::shared_ptr<QWidget>(label);
         }},
        stripes("last", QSize(64, 48)),
    };
    const auto [text, failures] = run(entries, dir.path());
    EXPECT_EQ(text, "ok first\nFAIL throws\nFAIL nothing\nFAIL empty\nok fitting\nok last\n");
    EXPECT_EQ(failures, 3);

    // Drawn at twice the size in points; an entry without a size at its
    // fitting size.
    struct Case { const char* name; QSize pixels; };
    for (const Case& c : {Case{"first", {240, 80}}, Case{"fitting", {180, 60}}, Case{"last", {128, 96}}}) {
        const QImage image(QString::fromStdString((dir / (std::string(c.name) + ".png")).string()));
        EXPECT_EQ(image.size(), c.pixels) << c.name;
    }
    std::set<std::string> files;
    for (const auto& e : fs::directory_iterator(dir.path())) files.insert(e.path().filename().string());
    EXPECT_EQ(files, (std::set<std::string>{"first.png", "fitting.png", "last.png"}));
}

// A child that stands in for a web page: red until its page says it has
// drawn, a second after it is shown, and green from then on.
class SlowPage : public QWidget {
public:
    explicit SlowPage(QWidget* parent) : QWidget(parent) { setProperty(WebModule::drawnProperty, false); }

protected:
    void showEvent(QShowEvent*) override {
        QTimer::singleShot(1000, this, [this] {
            setProperty(WebModule::drawnProperty, true);
            update();
        });
    }
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), property(WebModule::drawnProperty).toBool() ? Qt::green : Qt::red);
    }
};

TEST(SnapshotRunner, thePictureWaitsUntilTheWebPagesOnShowHaveDrawn) {
    TempDir dir;
    const std::vector<Snapshot> entries{{"page", QSize(40, 40), [] {
        auto host = std::make_shared<QWidget>();
        auto* page = new SlowPage(host.get());
        page->setGeometry(0, 0, 40, 40);
        // A page that is not on show is not waited for.
        (new SlowPage(host.get()))->hide();
        return std::shared_ptr<QWidget>(host);
    }}};
    const auto [text, failures] = run(entries, dir.path());
    EXPECT_EQ(text, "ok page\n");
    const QImage image(QString::fromStdString((dir / "page.png").string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixelColor(40, 40), QColor(Qt::green));
}

TEST(SnapshotRunner, aFolderThatCannotBeWrittenFailsEveryEntry) {
    TempDir dir;
    std::ofstream(dir / "taken") << "a file, not a folder";
    const auto [text, failures] = run({stripes("a", QSize(20, 20)), stripes("b", QSize(20, 20))}, dir / "taken");
    EXPECT_EQ(text, "FAIL a\nFAIL b\n");
    EXPECT_EQ(failures, 2);
}

TEST(SnapshotRunner, everyCatalogueEntryDrawsAtItsSize) {
    TempDir dir;
    const auto entries = SnapshotCatalog::all();
    ASSERT_FALSE(entries.empty());
    std::set<QString> names;
    for (const auto& e : entries) {
        EXPECT_TRUE(names.insert(e.name).second) << "named twice: " << e.name.toStdString();
    }

    const auto [text, failures] = run(entries, dir.path());
    EXPECT_EQ(failures, 0) << text;
    for (const auto& e : entries) {
        const QImage image(QString::fromStdString((dir / (e.name.toStdString() + ".png")).string()));
        ASSERT_FALSE(image.isNull()) << e.name.toStdString();
        if (e.size) {
            EXPECT_EQ(image.size(), *e.size * 2) << e.name.toStdString();
        }
        // A screen draws text and shapes, never one flat colour.
        EXPECT_GT(greyDeviation(image), 4.0) << e.name.toStdString();
    }
}

}  // namespace
}  // namespace tessaloom
