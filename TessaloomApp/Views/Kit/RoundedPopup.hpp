#pragma once
#include <QtGlobal>

class QWidget;

namespace tessaloom::RoundedPopup {

// Whether the desktop draws see-through windows over what lies beneath:
// always under Wayland and off screen, under X11 only while a compositing
// manager runs. Without one, the see-through parts of a window show black.
bool seeThroughWindows();

// Sets a frameless pop-up window up for corners rounded by `radius`: a
// see-through window where the desktop draws them, else a window cut to the
// rounded shape. Call before the pop-up is first shown; it paints its own
// rounded panel either way.
void prepare(QWidget* popup, qreal radius);

}  // namespace tessaloom::RoundedPopup
