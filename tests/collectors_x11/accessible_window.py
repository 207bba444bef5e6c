#!/usr/bin/python3
# An accessible GTK window for the collector tests. Usage:
#   accessible_window.py MODE APP_ID TITLE [ADDRESS]
# MODE "text": labels, a button, a text field and a password field;
# "browser": an address bar holding ADDRESS; "ocr": large Korean and English
# text; "page": a 1600 by 1000 page of numbered lines; "prose": the same of prose;
# "dark": Korean sentences holding Latin names, light on a dark ground;
# "sidebar": the same sentences dark on light beside a dark side bar;
# "tabs": an editor's warning bar over two tabs of text, the second one
# showing, each tab's text given after the title ("hidden|showing");
# "tight": a large Korean sentence whose words stand closer than a space, as
# a page set tight draws them (recognition reads them as one word).
# Prints "ready <xid>" once the window is shown; reads commands on
# standard input: "title <text>"; in "page" mode "line <n> <text>" replaces
# line n of the page and answers once it is drawn.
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
views = []
notebooks = []


def on_command(channel, condition):
    line = channel.readline()
    if not line:
        return False  # no more commands; the window stays until terminated
    line = line.rstrip("\n")
    if line.startswith("title "):
        windows[0].set_title(line[6:])
        print("ok", flush=True)
    elif line.startswith("line ") and views:
        number, text = line[5:].split(" ", 1)
        buffer = views[0].get_buffer()
        start = buffer.get_iter_at_line(int(number))
        end = start.copy()
        end.forward_to_line_end()
        buffer.delete(start, end)
        buffer.insert(buffer.get_iter_at_line(int(number)), text)

        def drawn():
            print("ok", flush=True)
            return False

        GLib.timeout_add(300, drawn)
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
    elif mode in ("page", "prose"):
        # A full page of ordinary text, for timing recognition: a table of
        # numbered lines, or prose whose lines share no columns.
        view = Gtk.TextView()
        view.set_cursor_visible(False)
        views.append(view)
        if mode == "page":
            lines = [f"{i:02d}. 분기 보고서의 검토 의견을 정리합니다. Quarterly review notes, line {i}." for i in range(40)]
        else:
            starts = ["회의에서 나온 의견을", "The budget review", "다음 주까지", "Draft the summary of",
                      "검토가 끝난 문서는", "Send the revised plan to", "일정표의 변경 사항을"]
            ends = ["정리해서 공유합니다.", "before the Friday meeting.", "팀장님께 전달합니다.",
                    "with the figures from March.", "다시 확인해 주세요."]
            lines = [f"{starts[i % 7]} {ends[(i * 3) % 5]} ({i + 1})" for i in range(30)]
        view.get_buffer().set_text("\n".join(lines))
        box.pack_start(view, True, True, 0)
        win.set_default_size(1600, 1000)
    elif mode in ("dark", "sidebar"):
        rows = ["main.cpp 파일의 renderFrame() 함수에서 오류가 3번 발생했습니다.",
                "김민수 님이 Pull Request #482 를 검토했습니다: LGTM, 머지해 주세요.",
                "Budget 2027 초안: 인건비 4,200만 원, Cloud 비용 $1,850/month.",
                "README.md 에 설치 방법을 추가했습니다.",
                "다음 Sprint 목표: API 응답 시간 200ms 이하로 줄이기."]
        css = Gtk.CssProvider()
        css.load_from_data(b"#ground, #ground text { background-color: #1e1f22; color: #d4d4d4; }"
                           b" #side { background-color: #202124; } #side label { color: #e8eaed; }")
        Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css,
                                                 Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
        view = Gtk.TextView()
        view.set_cursor_visible(False)
        view.get_buffer().set_text("\n".join(rows * 3))
        if mode == "dark":
            view.set_name("ground")
            box.pack_start(view, True, True, 0)
        else:
            row = Gtk.Box(orientation=Gtk.Orientation.HORIZONTAL)
            side = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=12)
            side.set_name("side")
            side.set_size_request(320, -1)
            for text in ["받은 편지함", "Design review", "회의 일정 정리", "Release notes 2.4"]:
                label = Gtk.Label(label=text, xalign=0)
                label.set_margin_start(16)
                side.pack_start(label, False, False, 0)
            row.pack_start(side, False, False, 0)
            row.pack_start(view, True, True, 0)
            box.pack_start(row, True, True, 0)
        win.set_default_size(1100, 500)
    elif mode == "tabs":
        # As Mousepad shows a file changed on disk in one tab of two.
        bar = Gtk.InfoBar()
        bar.set_message_type(Gtk.MessageType.WARNING)
        bar.get_content_area().add(Gtk.Label(label="이 파일은 다른 프로그램에서 바뀌었습니다. 다시 불러올까요?"))
        bar.add_button("다시 불러오기", 1)
        box.add(bar)
        notebook = Gtk.Notebook()
        for name, text in zip(("메모.txt", "보고서.txt"), address.split("|")):
            scroller = Gtk.ScrolledWindow()
            view = Gtk.TextView()
            view.set_wrap_mode(Gtk.WrapMode.WORD)
            view.get_buffer().set_text(text)
            scroller.add(view)
            notebook.append_page(scroller, Gtk.Label(label=name))
        box.pack_start(notebook, True, True, 0)
        win.set_default_size(800, 500)
        notebooks.append(notebook)
    else:
        css = Gtk.CssProvider()
        css.load_from_data(b"label { font-size: 44px; font-family: 'Noto Sans CJK KR', sans-serif; color: #000; }"
                           b" window { background: #fff; }")
        Gtk.StyleContext.add_provider_for_screen(Gdk.Screen.get_default(), css,
                                                 Gtk.STYLE_PROVIDER_PRIORITY_APPLICATION)
        if mode == "tight":
            # The label's text keeps its spaces; only their width is gone.
            sentence = Gtk.Label()
            sentence.set_markup('회의 자료를<span size="1"> </span>정리했어요')
            box.add(sentence)
        else:
            box.add(Gtk.Label(label="안녕하세요 옴브릭"))
            box.add(Gtk.Label(label="Hello OMBRIK 2026"))
        win.set_default_size(900, 300)
    win.add(box)
    win.show_all()
    windows.append(win)
    for notebook in notebooks:
        notebook.set_current_page(notebook.get_n_pages() - 1)

    def ready():
        print("ready", win.get_window().get_xid(), flush=True)
        return False

    GLib.timeout_add(400, ready)
    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, on_command)


app.connect("activate", activate)
app.run([])
