#include "TessaloomCore/Support/Error.hpp"

namespace tessaloom {

const char* Error::what() const noexcept {
    try {
        what_ = description();
    } catch (...) {
        what_ = "error";
    }
    return what_.c_str();
}

}  // namespace tessaloom
