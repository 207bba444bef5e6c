#pragma once
#include "TessaloomApp/Shell/AppState.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "support/TestSupport.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>

namespace tessaloom::testing {

// A secret service that holds no keys and keeps none.
class NoVault : public SecretVault {
public:
    std::optional<std::string> read(const std::string&) override { return std::nullopt; }
    void store(const std::string&, const std::string&) override {}
    void erase(const std::string&) override {}
};

// App-state options over a database and defaults of the test's own folder.
inline AppStateOptions stateOptions(const TempDir& dir, UserDefaults& defaults) {
    AppStateOptions options;
    options.databasePath = (dir / "data/tessaloom.sqlite").string();
    options.defaults = &defaults;
    options.vault = std::make_shared<NoVault>();
    return options;
}

// Runs the event loop until `done` or the time is up; whether it is done.
inline bool settle(const std::function<bool()>& done, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace tessaloom::testing
