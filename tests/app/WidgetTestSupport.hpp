#pragma once
#include <QColor>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>

#include <set>

class QFileDialog;
class QWidget;

namespace tessaloom::testing {

// Lays the widget out at `size` (its size hint when empty) and draws it into
// an image at device pixel ratio 1, so one logical pixel is one image pixel.
QImage render(QWidget& widget, QSize size = {});

// The colour of the most strongly drawn pixel in `area` (logical pixels) of
// the widget as it is now laid out: the pixel farthest from `background`.
// Drawn at three times the size, so that thin strokes of text and symbols
// cover whole pixels and show their true colour.
QColor strongest(QWidget& widget, QRect area, QColor background = Qt::white);

// Writes the image as <name>.png into the build's renderings folder.
void keep(const QImage& image, const QString& name);

// Whether two colours are equal within `tolerance` per channel.
bool near(QColor a, QColor b, int tolerance = 2);

// Whether some pixel inside `area` is within `tolerance` of `color`.
bool contains(const QImage& image, QColor color, QRect area = {}, int tolerance = 2);

// The bounding box of pixels that differ from `background` by more than
// `tolerance`; empty when there are none.
QRect inkBounds(const QImage& image, QColor background, int tolerance = 24, QRect area = {});

// Whether `seen` is `target` laid over `background` at some coverage of at
// least `least`: antialiased strokes thinner than a pixel never reach their
// full colour, but keep its direction from the background.
bool drawnIn(QColor seen, QColor target, QColor background, double least = 0.6);

// Sends the pointer into or out of the widget and lets the hover fade end.
void hover(QWidget& widget, bool inside);

// Lets timers and animations run for `ms` milliseconds.
void settle(int ms = 220);

// Notes every object that receives a paint event from its making on.
class PaintWatch : public QObject {
public:
    PaintWatch();
    ~PaintWatch() override;
    // Waits until `object` has painted; false only when it never does.
    bool waitFor(QObject* object);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::set<QObject*> painted_;
};

// The file dialog a screen opened over `window`, as the user meets it: a
// child of that window, modal to it alone, whose part named `part` (the file
// name field of Qt's dialog unless given) has painted since `paints` began.
// Null, with the failures added to the running test, otherwise.
QFileDialog* fileDialogOver(QWidget& window, PaintWatch& paints, const char* part = "fileNameEdit");

// Types `path` into Qt's file dialog and accepts it with the Return key, as
// the user does.
void chooseIn(QFileDialog& dialog, const QString& path);

}  // namespace tessaloom::testing
