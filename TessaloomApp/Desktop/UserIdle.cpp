#include "TessaloomApp/Desktop/UserIdle.hpp"

#include "TessaloomCollectors/ContextSampler.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

namespace tessaloom {

UserIdle::UserIdle(std::optional<std::string> displayName) : displayName_(std::move(displayName)) {}

UserIdle::~UserIdle() = default;

void UserIdle::read(QObject* context, std::function<void()> then) {
    QPointer<QObject> guard(context);
    jobs_.start([this, guard, then = std::move(then)](std::stop_token stop) {
        {
            std::lock_guard lock(mutex_);
            WaitCheck::mayWait("compositor");
            if (!display_) display_ = std::make_unique<X11Display>(displayName_);
            seconds_.store(IdleMonitor::secondsSinceLastInput(*display_));
        }
        if (stop.stop_requested()) return;
        QMetaObject::invokeMethod(guard.data(), [guard, then] {
            if (guard) then();
        }, Qt::QueuedConnection);
    });
}

}  // namespace tessaloom
