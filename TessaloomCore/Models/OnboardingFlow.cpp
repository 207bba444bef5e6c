#include "TessaloomCore/Models/OnboardingFlow.hpp"

#include <algorithm>
#include <cmath>

namespace tessaloom::OnboardingFlow {

std::optional<OnboardingStep> stepAfter(std::optional<OnboardingStep> shown, AppPhase phase) {
    switch (phase) {
    case AppPhase::login: return OnboardingStep::login;
    case AppPhase::permissions: return shown ? *shown : OnboardingStep::permissions;
    case AppPhase::ready:
        if (shown == OnboardingStep::login) return OnboardingStep::login;
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<OnboardingStep> advance(std::optional<OnboardingStep> from, AppPhase phase) {
    if (!from) return std::nullopt;
    if (*from == OnboardingStep::permissions) return OnboardingStep::permissions;
    switch (phase) {
    case AppPhase::login: return OnboardingStep::login;
    case AppPhase::permissions: return OnboardingStep::permissions;
    case AppPhase::ready: return std::nullopt;
    }
    return std::nullopt;
}

bool canAdvance(OnboardingStep from, AppPhase phase) {
    return from == OnboardingStep::login && phase != AppPhase::login;
}

std::optional<OnboardingStep> close(std::optional<OnboardingStep> shown, AppPhase phase) {
    if (phase == AppPhase::ready) return std::nullopt;
    return shown;
}

bool startLooksReady(const PermissionGrants& grants, bool askedScreenRecording) {
    return grants.all() && !askedScreenRecording;
}

double sheetTop(double available, double card) {
    if (available >= card + 53) return 53;
    const double centred = (available - card) / 2;
    if (std::isnan(centred)) return 0;
    return std::max(0.0, centred);
}

}  // namespace tessaloom::OnboardingFlow
