'use strict';

const { Gio, GLib, Meta } = imports.gi;
const Main = imports.ui.main;

const INTERFACE = `<node>
  <interface name="com.ombrik.tests.GnomeHelper">
    <method name="Focus">
      <arg type="s" direction="in" name="title"/>
      <arg type="b" direction="out" name="found"/>
    </method>
    <method name="Environment">
      <arg type="s" direction="in" name="name"/>
      <arg type="s" direction="out" name="value"/>
    </method>
    <method name="Silence">
      <arg type="s" direction="in" name="uuid"/>
      <arg type="b" direction="out" name="silenced"/>
    </method>
  </interface>
</node>`;

class Helper {
    enable() {
        this._object = Gio.DBusExportedObject.wrapJSObject(INTERFACE, this);
        this._object.export(Gio.DBus.session, '/com/ombrik/tests/GnomeHelper');
    }

    disable() {
        this._object.unexport();
    }

    // Asks the Shell to bring the window with this title to the front; true
    // once it is there. A native window takes the focus at once, but only
    // once the Shell shows it (a moment after its first frame); an X window
    // takes it once XWayland has answered.
    Focus(title) {
        const window = global.get_window_actors().map(actor => actor.get_meta_window())
            .find(w => w.get_title() === title);
        if (!window)
            return false;
        window.activate(global.get_current_time());
        return window.get_client_type() === Meta.WindowClientType.X11 || window.has_focus();
    }

    // The Shell's own environment: XWayland's DISPLAY and XAUTHORITY, as the
    // Shell hands them to its children.
    Environment(name) {
        return GLib.getenv(name) || '';
    }

    // Stops the watch of the program's window extension while the Shell
    // goes on counting the extension as running, as when the watch failed
    // to load: the extension no longer answers anybody. The Shell's next
    // enable starts a watch anew.
    Silence(uuid) {
        const extension = Main.extensionManager.lookup(uuid);
        const holder = extension && extension.stateObj;
        if (!holder || !holder._watch)
            return false;
        holder._watch.disable();
        holder._watch = null;
        return true;
    }
}

function init() {
    return new Helper();
}
