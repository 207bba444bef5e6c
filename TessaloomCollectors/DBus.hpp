#pragma once

typedef struct _GDBusConnection GDBusConnection;

// The session and system buses, shared by the collectors. Both return a new
// reference (release with g_object_unref) or null when the bus cannot be
// reached; neither ever starts a bus of its own.
namespace tessaloom::DBus {

GDBusConnection* sessionBus();
// A session-bus connection of the caller's own, with its own unique name.
GDBusConnection* privateSessionBus();
GDBusConnection* systemBus();

}  // namespace tessaloom::DBus
