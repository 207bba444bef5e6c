#pragma once
#include <QString>

#include <exception>

namespace tessaloom {

// Why a delete of the user's failed, in their words: the store's own
// messages are the engine's English.
QString deleteFailure(const std::exception& e);

}  // namespace tessaloom
