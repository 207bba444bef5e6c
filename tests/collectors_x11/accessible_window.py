#!/usr/bin/python3
# An accessible GTK window for the collector tests. Usage:
#   accessible_window.py MODE APP_ID TITLE [ADDRESS]
# MODE "text": labels, a button, a text field and a password field;
# "browser": an address bar holding ADDRESS; "ocr": large Korean and English
# text; "page": a 1600 by 1000 page of text. Prints "ready <xid>" once the window is shown; reads commands on
# standard input: "title <text>".
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, Gio, GLib, Gtk  # noqa: E402,F401

mode, app_id, title = sys.argv[1], sys.argv[2], sys.argv[3]
address = sys.argv[4] if len(sys.argv) > 4 else ""
app = Gtk.Application(application_id=app_id, flags=Gio.ApplicationFlags.NON_UNIQUE)
windows = []


def on_command(channel, condition):
    line = channel.readline()
    if not line:
        return False  # no more commands; the window stays until terminated
    line = line.rstrip("\n")
    if line.startswith("title "):
        windows[0].set_title(line[6:])
        print("ok", flush=True)
    return True


def activate(application):
    win = Gtk.ApplicationWindow(application=application, title=title)
    box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
    if mode == "text":
        box.add(Gtk.Label(label="분기 보고서 초안"))
        box.add(Gtk.Label(label="Quarterly report draft"))
        for _ in range(20):
            box.add(Gtk.Label(label="반복되는 라벨"))
        box.add(Gtk.Button(label="저장하기"))
        entry = Gtk.Entry()
        entry.set_text("검토 메모")
        box.add(entry)
        secret = Gtk.Entry()
        secret.set_visibility(False)
        secret.set_text("hunter2-secret")
        box.add(secret)
        box.add(Gtk.Label(label="x"))
        win.set_default_size(500, 700)
    elif mode == "browser":
        bar = Gtk.Entry()
        bar.set_text(address)
        box.add(bar)
        box.add(Gtk.Label(label="Example page body"))
        win.set_default_size(600, 300)
    elif mode == "page":
        # A full page of ordinary text, for timing recognition.
        view = Gtk.TextView()
        view.get_buffer().set_text("\n".join(
            f"{i:02d}. 분기 보고서의 검토 의견을 정리합니다. Quarterly review notes, line {i}." for i in range(40)))
        box.pack_start(view, True, True, 0)
        win.set_default_size(1600, 1000)
    else:
        css = Gtk.CssProvider()
        css.load_from_data(b"label { font-size: 44px; font-family: 'Noto Sans CJK KR', sans-serif; color: #000; }"
                           b" window { background: #fff; }")
        Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css,
                                                 Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
        box.add(Gtk.Label(label="안녕하세요 옴브릭"))
        box.add(Gtk.Label(label="Hello OMBRIK 2026"))
        win.set_default_size(900, 300)
    win.add(box)
    win.show_all()
    windows.append(win)

    def ready():
        print("ready", win.get_window().get_xid(), flush=True)
        return False

    GLib.timeout_add(400, ready)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_command)


app.connect("activate", activate)
app.run([])
