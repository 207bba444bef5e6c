#include "TessaloomCollectors/Wayland/IdleWatch.hpp"

#include "TessaloomCollectors/Wayland/WaylandConnection.hpp"

#include "ext-idle-notify-client.h"
#include "kde-idle-client.h"

#include <algorithm>

namespace tessaloom::Wayland {

IdleWatch::IdleWatch(Connection& connection) {
    wl_seat* seat = connection.seat();
    if (!seat) return;
    const auto timeout = static_cast<std::uint32_t>(kProbeSeconds * 1000);
    notifier_ = connection.bind<ext_idle_notifier_v1>(&ext_idle_notifier_v1_interface, 1);
    if (notifier_) {
        notification_ = ext_idle_notifier_v1_get_idle_notification(notifier_, timeout, seat);
        static const ext_idle_notification_v1_listener listener = {
            .idled = [](void* data, ext_idle_notification_v1*) { static_cast<IdleWatch*>(data)->set(true); },
            .resumed = [](void* data, ext_idle_notification_v1*) { static_cast<IdleWatch*>(data)->set(false); },
        };
        ext_idle_notification_v1_add_listener(notification_, &listener, this);
        return;
    }
    kdeIdle_ = connection.bind<org_kde_kwin_idle>(&org_kde_kwin_idle_interface, 1);
    if (!kdeIdle_) return;
    kdeTimeout_ = org_kde_kwin_idle_get_idle_timeout(kdeIdle_, seat, timeout);
    static const org_kde_kwin_idle_timeout_listener listener = {
        .idle = [](void* data, org_kde_kwin_idle_timeout*) { static_cast<IdleWatch*>(data)->set(true); },
        .resumed = [](void* data, org_kde_kwin_idle_timeout*) { static_cast<IdleWatch*>(data)->set(false); },
    };
    org_kde_kwin_idle_timeout_add_listener(kdeTimeout_, &listener, this);
}

IdleWatch::~IdleWatch() {
    if (notification_) ext_idle_notification_v1_destroy(notification_);
    if (notifier_) ext_idle_notifier_v1_destroy(notifier_);
    if (kdeTimeout_) org_kde_kwin_idle_timeout_release(kdeTimeout_);
    if (kdeIdle_) org_kde_kwin_idle_destroy(kdeIdle_);
}

std::optional<double> IdleWatch::seconds() const {
    if (!active()) return std::nullopt;
    if (!idledAt_) return 0.0;
    return kProbeSeconds + std::max(0.0, monotonicSeconds() - *idledAt_);
}

void IdleWatch::set(bool idle) {
    if (idle)
        idledAt_ = monotonicSeconds();
    else
        idledAt_.reset();
}

}  // namespace tessaloom::Wayland
