#pragma once
#include <functional>

namespace tessaloom {

// Seconds since 1970, with a fraction. Time-dependent components take one so
// that tests can hold time still.
using Clock = std::function<double()>;

double systemNow();
Clock systemClock();

}  // namespace tessaloom
