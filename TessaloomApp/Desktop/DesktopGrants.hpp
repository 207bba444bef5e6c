#pragma once
#include <QString>
#include <string>

namespace tessaloom::DesktopGrants {

// Linux has no prompts for these: each answer is what the desktop offers at
// the moment of the call. `bus` is a D-Bus address; empty for the session bus.
// Each waits for the bus or the sound server to answer: never on the screen
// thread.

// A notification server answers (the bus starts one it knows of on this
// call). This is the notifier's own rule for whether notices reach the
// user: a server without buttons still shows them, and a click on one
// opens its screen.
bool notifications(const QString& bus = {});

// The Secret Service (gnome-keyring, KWallet…) answers, or the bus can start it.
bool secretService(const QString& bus = {});

// Asks the bus to start the Secret Service; true when it answers afterwards.
bool startSecretService(const QString& bus = {});

// The desktop's calendar store (Evolution Data Server) answers, or the bus
// can start it.
bool calendarStore(const QString& bus = {});
bool startCalendarStore(const QString& bus = {});

// The sound server answers and has an input to record from. `server`: a
// sound server address; empty for the desktop's own.
bool microphone(const std::string& server = {});

}  // namespace tessaloom::DesktopGrants
