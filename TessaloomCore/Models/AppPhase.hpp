#pragma once

namespace tessaloom {

// The three phases of the app's life; only `ready` runs the collectors and
// pipelines.
enum class AppPhase { login, permissions, ready };

namespace AppPhases {
constexpr AppPhase decide(bool loggedIn, bool onboardingCompleted) {
    if (!loggedIn) return AppPhase::login;
    return onboardingCompleted ? AppPhase::ready : AppPhase::permissions;
}
constexpr bool runsServices(AppPhase p) { return p == AppPhase::ready; }
}  // namespace AppPhases

}  // namespace tessaloom
