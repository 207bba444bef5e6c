#pragma once
#include <memory>
#include <optional>
#include <string>

namespace tessaloom {

class X11Display;

// How long the user has left the keyboard and mouse alone, as the X server
// tells it. The display is opened at the first question. One thread at a time.
class UserIdle {
public:
    explicit UserIdle(std::optional<std::string> displayName);
    ~UserIdle();
    UserIdle(const UserIdle&) = delete;
    UserIdle& operator=(const UserIdle&) = delete;

    double seconds();

private:
    std::optional<std::string> displayName_;
    std::unique_ptr<X11Display> display_;
};

}  // namespace tessaloom
