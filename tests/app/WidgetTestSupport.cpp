#include "app/WidgetTestSupport.hpp"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFileDialog>
#include <QLayout>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

namespace tessaloom::testing {

QImage render(QWidget& widget, QSize size) {
    widget.ensurePolished();
    if (widget.layout()) widget.layout()->activate();
    if (size.isEmpty()) size = widget.sizeHint().expandedTo(widget.minimumSizeHint());
    widget.resize(size);
    if (widget.layout()) widget.layout()->activate();
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

QColor strongest(QWidget& widget, QRect area, QColor background) {
    constexpr int scale = 3;
    QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QRect device = QRect(area.topLeft() * scale, area.size() * scale).intersected(image.rect());
    QColor best = background;
    int bestDistance = -1;
    for (int y = device.top(); y <= device.bottom(); ++y)
        for (int x = device.left(); x <= device.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int d = std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                          std::abs(c.blue() - background.blue());
            if (d > bestDistance) {
                bestDistance = d;
                best = c;
            }
        }
    return best;
}

bool drawnIn(QColor seen, QColor target, QColor background, double least) {
    double coverages[3];
    const int s[3] = {seen.red(), seen.green(), seen.blue()};
    const int t[3] = {target.red(), target.green(), target.blue()};
    const int b[3] = {background.red(), background.green(), background.blue()};
    for (int i = 0; i < 3; ++i) {
        if (std::abs(b[i] - t[i]) < 30) return false;  // too close to tell
        coverages[i] = double(b[i] - s[i]) / double(b[i] - t[i]);
    }
    const auto [lo, hi] = std::minmax({coverages[0], coverages[1], coverages[2]});
    return hi - lo < 0.06 && lo >= least && hi <= 1.03;
}

void keep(const QImage& image, const QString& name) {
    QDir().mkpath(TESSALOOM_RENDER_DIR);
    image.save(QStringLiteral(TESSALOOM_RENDER_DIR "/") + name + QStringLiteral(".png"));
}

bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

bool contains(const QImage& image, QColor color, QRect area, int tolerance) {
    if (area.isEmpty()) area = image.rect();
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y), color, tolerance)) return true;
    return false;
}

QRect inkBounds(const QImage& image, QColor background, int tolerance, QRect area) {
    if (area.isEmpty()) area = image.rect();
    area = area.intersected(image.rect());
    QRect bounds;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (!near(image.pixelColor(x, y), background, tolerance)) bounds |= QRect(x, y, 1, 1);
    return bounds;
}

void hover(QWidget& widget, bool inside) {
    if (inside) {
        const QPointF local(widget.width() / 2.0, widget.height() / 2.0);
        QEnterEvent enter(local, local, widget.mapToGlobal(local));
        QApplication::sendEvent(&widget, &enter);
    } else {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&widget, &leave);
    }
    settle();
}

void settle(int ms) { QTest::qWait(ms); }

PaintWatch::PaintWatch() { qApp->installEventFilter(this); }

PaintWatch::~PaintWatch() { qApp->removeEventFilter(this); }

bool PaintWatch::waitFor(QObject* object) {
    return QTest::qWaitFor([&] { return painted_.contains(object); }, 60000);
}

bool PaintWatch::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) painted_.insert(watched);
    return false;
}

QFileDialog* fileDialogOver(QWidget& window, PaintWatch& paints, const char* part) {
    auto* dialog = window.findChild<QFileDialog*>();
    if (!dialog) {
        ADD_FAILURE() << "no file dialog over the window";
        return nullptr;
    }
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    auto* shown = dialog->findChild<QWidget*>(QString::fromLatin1(part));
    if (!shown || !paints.waitFor(shown)) {
        ADD_FAILURE() << "the dialog's " << part << " was never painted";
        return nullptr;
    }
    return dialog;
}

void chooseIn(QFileDialog& dialog, const QString& path) {
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    name->setText(path);
    QTest::keyClick(name, Qt::Key_Return);
}

}  // namespace tessaloom::testing
