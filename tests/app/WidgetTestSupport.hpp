#pragma once
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class QWidget;

namespace tessaloom::testing {

// Lays the widget out at `size` (its size hint when empty) and draws it into
// an image at device pixel ratio 1, so one logical pixel is one image pixel.
QImage render(QWidget& widget, QSize size = {});

// Writes the image as <name>.png into the build's renderings folder.
void keep(const QImage& image, const QString& name);

// Whether two colours are equal within `tolerance` per channel.
bool near(QColor a, QColor b, int tolerance = 2);

// Whether some pixel inside `area` is within `tolerance` of `color`.
bool contains(const QImage& image, QColor color, QRect area = {}, int tolerance = 2);

// The bounding box of pixels that differ from `background` by more than
// `tolerance`; empty when there are none.
QRect inkBounds(const QImage& image, QColor background, int tolerance = 24, QRect area = {});

// Sends the pointer into or out of the widget and lets the hover fade end.
void hover(QWidget& widget, bool inside);

// Lets timers and animations run for `ms` milliseconds.
void settle(int ms = 220);

}  // namespace tessaloom::testing
