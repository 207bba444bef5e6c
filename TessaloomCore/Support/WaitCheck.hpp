#pragma once

namespace tessaloom::WaitCheck {

// The program's screen thread never waits on anything outside the process:
// the keyring, the calendar service, a D-Bus reply, the compositor, HTTP, a
// child process, a sleep. Every entry point of such a wait reports itself
// here; one reached on the marked thread is the caller's fault, and what
// happens then is the handler's to say (the program logs it; the tests fail).

// Marks the calling thread as the one that must not wait. Called once, by
// the thread that makes the application object.
void markScreenThread();
// Whether the calling thread is the marked one.
bool onScreenThread();

// Called by each entry point before it may wait; `what` names the wait
// ("keyring", "HTTP", …) for the message.
void mayWait(const char* what);

// What a wait on the screen thread does; none (the default) lets it pass.
// Returns the handler it replaces.
using Handler = void (*)(const char* what);
Handler setHandler(Handler handler);

}  // namespace tessaloom::WaitCheck
