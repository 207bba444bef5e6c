#include "TessaloomApp/Desktop/UserIdle.hpp"

#include "TessaloomCollectors/ContextSampler.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"

namespace tessaloom {

UserIdle::UserIdle(std::optional<std::string> displayName) : displayName_(std::move(displayName)) {}

UserIdle::~UserIdle() = default;

double UserIdle::seconds() {
    if (!display_) display_ = std::make_unique<X11Display>(displayName_);
    return IdleMonitor::secondsSinceLastInput(*display_);
}

}  // namespace tessaloom
