/* OMBRIK window watch: GNOME Shell names the window in front to no other
 * program, so this extension does it on the session bus, under the Shell's
 * own bus name. OMBRIK believes only what comes from that name.
 *
 * The watch itself, shared by the extension's two forms: the script the
 * Shell loads up to GNOME 44 and the module it loads from GNOME 45 on. Each
 * form hands over the libraries and the extension's folder, so that nothing
 * here depends on how it was loaded. */

export function createWindowWatch({Gio, GLib, GdkPixbuf, Meta, Shell, dir}) {
    const PATH = '/com/ombrik/app/GnomeWindow';
    const INTERFACE = `<node>
      <interface name="com.ombrik.app.GnomeWindow">
        <method name="Active">
          <arg type="s" direction="out" name="window"/>
        </method>
        <method name="Capture">
          <arg type="s" direction="in" name="id"/>
          <arg type="i" direction="out" name="width"/>
          <arg type="i" direction="out" name="height"/>
          <arg type="i" direction="out" name="rowstride"/>
          <arg type="b" direction="out" name="alpha"/>
          <arg type="ay" direction="out" name="pixels"/>
        </method>
        <signal name="Changed">
          <arg type="s" name="window"/>
        </signal>
      </interface>
    </node>`;

    function text(value) {
        return value === undefined || value === null ? '' : String(value);
    }

    // The window in front as one JSON text. The serial grows with every change,
    // so that a listener can tell an answer from a newer signal.
    function describe(window, serial) {
        if (!window)
            return JSON.stringify({serial});
        const frame = window.get_frame_rect();
        return JSON.stringify({
            serial,
            id: text(window.get_id()),
            title: text(window.get_title()),
            wmClass: text(window.get_wm_class()),
            wmClassInstance: text(window.get_wm_class_instance()),
            gtkApplicationId: text(window.get_gtk_application_id()),
            sandboxedAppId: text(window.get_sandboxed_app_id()),
            // A native window's class is the application id it gave the Shell.
            wayland: window.get_client_type() === Meta.WindowClientType.WAYLAND,
            pid: Number(window.get_pid()),
            x: frame.x, y: frame.y, width: frame.width, height: frame.height,
        });
    }

    // The picture holds the window's whole buffer, shadows included: only what
    // lies within its frame is kept.
    function withinFrame(window, picture) {
        const buffer = window.get_buffer_rect();
        const frame = window.get_frame_rect();
        if (buffer.width <= 0 || buffer.height <= 0)
            return picture;
        const scale = picture.get_width() / buffer.width;
        const x = Math.max(0, Math.round((frame.x - buffer.x) * scale));
        const y = Math.max(0, Math.round((frame.y - buffer.y) * scale));
        const width = Math.min(picture.get_width() - x, Math.round(frame.width * scale));
        const height = Math.min(picture.get_height() - y, Math.round(frame.height * scale));
        if (width <= 0 || height <= 0)
            return picture;
        return picture.new_subpixbuf(x, y, width, height).copy();
    }

    // The programs allowed to ask, one executable path a line, written by OMBRIK
    // when it installs the extension: windows and their pictures are told to
    // nobody else on the bus.
    function allowedPrograms() {
        try {
            const [, bytes] = dir.get_child('allowed-programs').load_contents(null);
            return new TextDecoder().decode(bytes).split('\n').filter(line => line.startsWith('/'));
        } catch (e) {
            return [];
        }
    }

    function senderAllowed(sender, allowed, callback) {
        Gio.DBus.session.call('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
            'GetConnectionUnixProcessID', new GLib.Variant('(s)', [sender]), new GLib.VariantType('(u)'),
            Gio.DBusCallFlags.NONE, -1, null, (connection, result) => {
                let program = '';
                try {
                    const [pid] = connection.call_finish(result).deepUnpack();
                    program = GLib.file_read_link(`/proc/${pid}/exe`).replace(/ \(deleted\)$/, '');
                } catch (e) {
                    program = '';
                }
                callback(program !== '' && allowed.includes(program));
            });
    }

    class WindowWatch {
        enable() {
            this._allowed = allowedPrograms();
            this._listeners = new Map();  // unique name -> name watch
            this._serial = 0;
            this._window = null;
            this._titleHandler = 0;
            this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
            this._object.export(Gio.DBus.session, PATH);
            this._focusHandler = global.display.connect('notify::focus-window', () => this._track());
            this._track();
        }

        disable() {
            for (const watch of this._listeners.values())
                Gio.bus_unwatch_name(watch);
            this._listeners.clear();
            global.display.disconnect(this._focusHandler);
            this._untrack();
            this._object.unexport();
            this._object = null;
        }

        _untrack() {
            if (this._window && this._titleHandler)
                this._window.disconnect(this._titleHandler);
            this._window = null;
            this._titleHandler = 0;
        }

        _track() {
            this._untrack();
            this._window = global.display.get_focus_window();
            if (this._window)
                this._titleHandler = this._window.connect('notify::title', () => this._changed());
            this._changed();
        }

        // Sent to the programs that have asked, each alone.
        _changed() {
            this._serial++;
            const report = describe(this._window, this._serial);
            for (const listener of this._listeners.keys()) {
                Gio.DBus.session.emit_signal(listener, PATH, 'com.ombrik.app.GnomeWindow', 'Changed',
                    new GLib.Variant('(s)', [report]));
            }
        }

        _listen(sender) {
            if (this._listeners.has(sender))
                return;
            const watch = Gio.bus_watch_name_on_connection(Gio.DBus.session, sender, Gio.BusNameWatcherFlags.NONE,
                null, () => {
                    Gio.bus_unwatch_name(this._listeners.get(sender));
                    this._listeners.delete(sender);
                });
            this._listeners.set(sender, watch);
        }

        // The window in front; the caller hears of every change from then on.
        ActiveAsync(params, invocation) {
            const sender = invocation.get_sender();
            senderAllowed(sender, this._allowed, allowed => {
                if (!allowed) {
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied', 'not allowed');
                    return;
                }
                this._listen(sender);
                invocation.return_value(new GLib.Variant('(s)', [describe(this._window, this._serial)]));
            });
        }

        // The Shell pictures the focused window only: a window that has left the
        // front in the meantime is not pictured at all.
        CaptureAsync([id], invocation) {
            senderAllowed(invocation.get_sender(), this._allowed, allowed => {
                if (allowed)
                    this._capture(id, invocation);
                else
                    invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied', 'not allowed');
            });
        }

        _capture(id, invocation) {
            const window = global.display.get_focus_window();
            if (!window || text(window.get_id()) !== id) {
                invocation.return_dbus_error('com.ombrik.app.GnomeWindow.NotInFront', 'the window is not in front');
                return;
            }
            const stream = Gio.MemoryOutputStream.new_resizable();
            const screenshot = new Shell.Screenshot();
            screenshot.screenshot_window(false, false, stream, (source, result) => {
                try {
                    screenshot.screenshot_window_finish(result);
                    stream.close(null);
                    const whole = GdkPixbuf.Pixbuf.new_from_stream(
                        Gio.MemoryInputStream.new_from_bytes(stream.steal_as_bytes()), null);
                    const pixbuf = withinFrame(window, whole);
                    invocation.return_value(new GLib.Variant('(iiibay)', [
                        pixbuf.get_width(), pixbuf.get_height(), pixbuf.get_rowstride(),
                        pixbuf.get_has_alpha(), pixbuf.read_pixel_bytes().toArray(),
                    ]));
                } catch (e) {
                    invocation.return_dbus_error('com.ombrik.app.GnomeWindow.Failed', text(e.message));
                }
            });
        }
    }

    return new WindowWatch();
}
