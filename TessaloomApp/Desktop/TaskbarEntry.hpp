#pragma once

class QWidget;

namespace tessaloom::TaskbarEntry {

// Keeps a top-level window out of the desktop's task bar and pager, or lets
// it back in, under X11 (the window's _NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER): a window not yet on screen carries the state
// into its mapping, where the window manager reads it; for one on screen
// the window manager is asked. Elsewhere the desktop keeps no such state
// for a client to set, and nothing happens.
void setShown(QWidget* window, bool shown);

}  // namespace tessaloom::TaskbarEntry
