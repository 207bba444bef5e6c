// What the activity's recording keeps of the user's windows on this desktop.
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCore/Models/OnboardingFlow.hpp"

namespace tessaloom {
namespace {

// What is kept with the user's switches, from what the desktop gives.
RecordingReach::Facts factsOf(RecordingReach::Namer namer, bool accessibilityStandsIn, bool accessibility,
                              bool pictured, bool idleTold, const AppSettings& settings) {
    RecordingReach::Facts facts;
    facts.namer = namer;
    facts.accessibilityStandsIn = accessibilityStandsIn;
    facts.accessibility = accessibility;
    facts.pictured = pictured;
    facts.idleTold = idleTold;
    facts.captureText = settings.captureText;
    facts.captureScreenshots = settings.captureScreenshots;
    return facts;
}

}  // namespace

RecordingReach::Facts RecordingState::recordingFacts() const {
    const CollectorStatus& s = options_.collectorStatus();
    return factsOf(s.windowsNamedBy, s.accessibilityStandsIn, s.accessibility, s.screenRecording, s.idleTold,
                   options_.settings());
}

RecordingReach::Facts RecordingState::grantedFacts() const {
    const PermissionGrants& g = options_.permissionGrants();
    return factsOf(g.windowsNamedBy, g.accessibilityStandsIn, g.accessibility, g.screenRecording, g.idleTold,
                   options_.settings());
}

}  // namespace tessaloom
