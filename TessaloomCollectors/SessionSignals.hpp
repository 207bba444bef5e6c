#pragma once
#include <functional>
#include <memory>

namespace tessaloom {

// Sleep, wake, lock and unlock of the user's session, as logind (system bus)
// and the desktop's screen saver (session bus) announce them. The handler
// runs on a thread of this object's own.
class SessionSignals {
public:
    enum class Event { sleep, wake, lock, unlock };
    using Handler = std::function<void(Event)>;

    explicit SessionSignals(Handler handler);
    ~SessionSignals();  // no handler runs once this returns
    SessionSignals(const SessionSignals&) = delete;
    SessionSignals& operator=(const SessionSignals&) = delete;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tessaloom
