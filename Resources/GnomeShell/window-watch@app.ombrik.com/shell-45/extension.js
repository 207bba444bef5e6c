/* OMBRIK window watch for GNOME Shell 45 and later, which load an extension
 * as a module. */
import Gio from 'gi://Gio';
import GLib from 'gi://GLib';
import GdkPixbuf from 'gi://GdkPixbuf';
import Meta from 'gi://Meta';
import Shell from 'gi://Shell';

import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';

import {createWindowWatch} from './watch.js';

export default class WindowWatchExtension extends Extension {
    enable() {
        this._watch = createWindowWatch({Gio, GLib, GdkPixbuf, Meta, Shell, dir: this.dir});
        this._watch.enable();
    }

    disable() {
        this._watch?.disable();
        this._watch = null;
    }
}
