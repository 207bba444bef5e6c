/* OMBRIK window watch for GNOME Shell 43 and 44, which load an extension as
 * a script: the watch (watch.js, a module) is imported once enabled. */
'use strict';

const {Gio, GLib, GdkPixbuf, Meta, Shell} = imports.gi;
const Me = imports.misc.extensionUtils.getCurrentExtension();

class WindowWatchExtension {
    constructor() {
        this._watch = null;
        this._generation = 0;
    }

    enable() {
        // The module arrives later; a disable in the meantime wins.
        const generation = ++this._generation;
        import(Me.dir.get_child('watch.js').get_uri()).then(module => {
            if (generation !== this._generation)
                return;
            this._watch = module.createWindowWatch({Gio, GLib, GdkPixbuf, Meta, Shell, dir: Me.dir});
            this._watch.enable();
        }).catch(e => logError(e, 'OMBRIK window watch'));
    }

    disable() {
        this._generation++;
        if (this._watch)
            this._watch.disable();
        this._watch = null;
    }
}

function init() {
    return new WindowWatchExtension();
}
