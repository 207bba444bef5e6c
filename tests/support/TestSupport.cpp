#include "support/TestSupport.hpp"

#include "TessaloomCore/Storage/AppLog.hpp"

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace tessaloom::testing {

// Test programs never write into the user's own log.
namespace {
const bool silencedLog = (AppLog::setTesting(true), true);
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tessaloom-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

TempDatabase::TempDatabase() : db_(std::make_unique<TLDatabase>((dir_.path() / "tessaloom.sqlite").string())) {}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace tessaloom::testing
