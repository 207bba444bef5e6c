#pragma once
#include "TessaloomCore/Models/AppPhase.hpp"
#include "TessaloomCore/Models/RecordingReach.hpp"

#include <optional>

namespace tessaloom {

// The page of the first-run sheet; none hides the sheet.
enum class OnboardingStep { login, permissions };

// The two grants the collectors need to see windows and take screenshots,
// and, from the same look at the desktop, who names its windows and whether
// it tells idle time: the first-run page says what is kept from these
// before the collectors run (RecordingReach).
struct PermissionGrants {
    bool accessibility = false;
    bool screenRecording = false;
    RecordingReach::Namer windowsNamedBy = RecordingReach::Namer::nobody;
    bool accessibilityStandsIn = false;
    bool idleTold = false;
    // The session has an accessibility bus, so that switching accessibility
    // on takes; until read, as most desktops have.
    bool accessibilityBus = true;

    bool all() const { return accessibility && screenRecording; }
    bool operator==(const PermissionGrants&) const = default;
};

// Which page the first-run sheet shows. A phase change never moves the sheet
// off its sign-in page: only the user pressing on does, so a sign-in that
// lands straight in the ready phase still shows the page that confirms it.
namespace OnboardingFlow {

std::optional<OnboardingStep> stepAfter(std::optional<OnboardingStep> shown, AppPhase phase);
std::optional<OnboardingStep> advance(std::optional<OnboardingStep> from, AppPhase phase);
bool canAdvance(OnboardingStep from, AppPhase phase);
std::optional<OnboardingStep> close(std::optional<OnboardingStep> shown, AppPhase phase);
bool startLooksReady(const PermissionGrants& grants, bool askedScreenRecording);
// Top offset of the first-run card: 53 points below the top when it fits,
// else centred, never above the top.
double sheetTop(double available, double card);

}  // namespace OnboardingFlow
}  // namespace tessaloom
