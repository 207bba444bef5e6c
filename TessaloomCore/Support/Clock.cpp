#include "TessaloomCore/Support/Clock.hpp"

#include <chrono>

namespace tessaloom {

double systemNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

Clock systemClock() { return [] { return systemNow(); }; }

}  // namespace tessaloom
