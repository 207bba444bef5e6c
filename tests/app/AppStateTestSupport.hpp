#pragma once
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "support/EmptyVault.hpp"
#include "support/TestSupport.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>

namespace tessaloom::testing {

// App-state options over a database and defaults of the test's own folder.
inline AppStateOptions stateOptions(const TempDir& dir, UserDefaults& defaults) {
    AppStateOptions options;
    options.databasePath = (dir / "data/tessaloom.sqlite").string();
    options.defaults = &defaults;
    options.vault = std::make_shared<testing::EmptyVault>();
    return options;
}

// App-state options past onboarding whose chat and organizer talk to the
// OpenAI-style model at `modelURL`, with no screen collectors and batches an
// hour apart.
inline AppStateOptions chatStateOptions(const TempDir& dir, UserDefaults& defaults, const std::string& modelURL) {
    defaults.setBool("tessaloom.onboardingCompleted", true);
    defaults.setJSON("tessaloom.settings.v1",
                     nlohmann::json{{"llmProvider", "openai"}, {"llmBaseURL", modelURL + "/v1"}, {"llmModel", "local-model"}}
                         .dump());
    auto options = stateOptions(dir, defaults);
    options.collectorEnvironment.displayName = "";
    options.batchInterval = 3600;
    return options;
}

// Runs the event loop until `done` or the time is up; whether it is done.
inline bool settle(const std::function<bool()>& done, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

}  // namespace tessaloom::testing
