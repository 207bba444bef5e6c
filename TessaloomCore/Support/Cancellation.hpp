#pragma once
#include "TessaloomCore/Support/Error.hpp"

#include <stop_token>

namespace tessaloom {

// The error of work that stopped because its caller asked it to. Loops and
// screens treat it as "nothing to report", never as a failure to show.
class CancellationError : public Error {
public:
    std::string description() const override { return "작업이 취소되었습니다"; }
};

inline void throwIfCancelled(const std::stop_token& stop) {
    if (stop.stop_requested()) throw CancellationError();
}

}  // namespace tessaloom
