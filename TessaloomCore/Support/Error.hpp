#pragma once
#include <exception>
#include <string>

namespace tessaloom {

// Base of every failure type. `description()` is the Korean text the screens
// show unchanged; `what()` returns the same text for logs and test output,
// unless a type keeps a technical text beside it (the store's errors keep
// SQLite's own).
class Error : public std::exception {
public:
    virtual std::string description() const = 0;
    const char* what() const noexcept override;

private:
    mutable std::string what_;
};

}  // namespace tessaloom
