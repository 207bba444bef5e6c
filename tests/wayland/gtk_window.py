#!/usr/bin/python3
# A GTK window for the Wayland collector tests, native or through XWayland
# as GDK_BACKEND says. Usage: gtk_window.py APP_ID TITLE LINE...
# Shows the lines as a page of text, prints "ready" once the display server has
# the window's first frame, and reads "title <text>" commands on standard input
# (answering "ok" once the display server has the new title).
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gio, GLib, Gtk  # noqa: E402

app_id, title, lines = sys.argv[1], sys.argv[2], sys.argv[3:]
# GTK names a Wayland window after the program name; applications set it
# to their id so that it matches their desktop entry.
GLib.set_prgname(app_id)
app = Gtk.Application(application_id=app_id, flags=Gio.ApplicationFlags.NON_UNIQUE)
windows = []


def on_command(channel, condition):
    line = channel.readline()
    if not line:
        return False
    line = line.rstrip("\n")
    if line.startswith("title "):
        windows[0].set_title(line[6:])
        Gdk.Display.get_default().sync()
        print("ok", flush=True)
    return True


def activate(application):
    css = Gtk.CssProvider()
    css.load_from_data(b"textview, textview text { font-size: 18px; font-family: 'Noto Sans CJK KR', sans-serif;"
                       b" color: #000; background: #fff; }")
    Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css, Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
    win = Gtk.ApplicationWindow(application=application, title=title)
    view = Gtk.TextView()
    view.set_cursor_visible(False)
    view.set_editable(False)
    view.set_left_margin(24)
    view.set_top_margin(24)
    view.get_buffer().set_text("\n".join(lines))
    win.add(view)
    win.show_all()
    windows.append(win)

    # GTK draws and commits a frame, then a round trip makes sure the display
    # server has taken it: the window is mapped there, with its title.
    def ready():
        Gdk.Display.get_default().sync()
        print("ready", flush=True)
        return False

    def after_paint(clock):
        clock.disconnect(painted[0])
        GLib.idle_add(ready)

    clock = win.get_frame_clock()
    painted = [clock.connect("after-paint", after_paint)]
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_command)


app.connect("activate", activate)
app.run([])
