#pragma once
#include <optional>

struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;

namespace tessaloom::Wayland {

class Connection;

// The time since the last input, from the compositor's idle notifications:
// ext-idle-notify-v1, or KDE's older idle protocol that KWin and older
// wlroots compositors offer. The compositor only says when the seat has been
// idle for a few seconds and when input came back; the idle time is counted
// from there.
class IdleWatch {
public:
    // Asks the connection's compositor; inactive when it offers neither
    // protocol or no seat.
    explicit IdleWatch(Connection& connection);
    ~IdleWatch();
    IdleWatch(const IdleWatch&) = delete;
    IdleWatch& operator=(const IdleWatch&) = delete;

    bool active() const { return notification_ || kdeTimeout_; }
    // Seconds since the last input as of the events read so far; absent
    // when inactive.
    std::optional<double> seconds() const;

    static constexpr double kProbeSeconds = 5.0;

private:
    void set(bool idle);

    ext_idle_notifier_v1* notifier_ = nullptr;
    ext_idle_notification_v1* notification_ = nullptr;
    org_kde_kwin_idle* kdeIdle_ = nullptr;
    org_kde_kwin_idle_timeout* kdeTimeout_ = nullptr;
    std::optional<double> idledAt_;
};

}  // namespace tessaloom::Wayland
