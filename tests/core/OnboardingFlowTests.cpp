#include "TessaloomCore/Models/OnboardingFlow.hpp"

#include <cmath>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {

using Step = std::optional<OnboardingStep>;
constexpr auto none = std::nullopt;
constexpr auto login = OnboardingStep::login;
constexpr auto permissions = OnboardingStep::permissions;

TEST(OnboardingFlow, aPhaseChangeNeverMovesTheSheetOffItsSignInPage) {
    struct Case { Step shown; AppPhase phase; Step expected; };
    const Case cases[] = {
        {none, AppPhase::login, login},        {none, AppPhase::permissions, permissions},
        {none, AppPhase::ready, none},         {login, AppPhase::login, login},
        {login, AppPhase::permissions, login}, {login, AppPhase::ready, login},
        {permissions, AppPhase::login, login}, {permissions, AppPhase::permissions, permissions},
        {permissions, AppPhase::ready, none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OnboardingFlow::stepAfter(c.shown, c.phase), c.expected)
            << int(c.shown.value_or(OnboardingStep(9))) << " " << int(c.phase);
}

TEST(OnboardingFlow, onlyTheSignInPageMovesOnAndOnlyOnceSignedIn) {
    struct Case { Step from; AppPhase phase; Step expected; };
    const Case cases[] = {
        {none, AppPhase::ready, none},
        {login, AppPhase::login, login},
        {login, AppPhase::permissions, permissions},
        {login, AppPhase::ready, none},
        {permissions, AppPhase::ready, permissions},
        {permissions, AppPhase::login, permissions},
    };
    for (const auto& c : cases) EXPECT_EQ(OnboardingFlow::advance(c.from, c.phase), c.expected);
    EXPECT_FALSE(OnboardingFlow::canAdvance(login, AppPhase::login));
    EXPECT_TRUE(OnboardingFlow::canAdvance(login, AppPhase::permissions));
    EXPECT_FALSE(OnboardingFlow::canAdvance(permissions, AppPhase::ready));
    EXPECT_EQ(OnboardingFlow::close(permissions, AppPhase::permissions), permissions);
    EXPECT_EQ(OnboardingFlow::close(login, AppPhase::ready), none);
}

TEST(OnboardingFlow, startLooksReadyOnlyWithBothGrantsAndNoPromptThisRun) {
    EXPECT_TRUE(OnboardingFlow::startLooksReady({true, true}, false));
    EXPECT_FALSE(OnboardingFlow::startLooksReady({true, true}, true));
    EXPECT_FALSE(OnboardingFlow::startLooksReady({true, false}, false));
}

TEST(OnboardingFlow, theCardHangsBelowTheTopWhenItFitsElseCentres) {
    EXPECT_EQ(OnboardingFlow::sheetTop(600, 547), 53);
    EXPECT_EQ(OnboardingFlow::sheetTop(600, 548), 26);
    EXPECT_EQ(OnboardingFlow::sheetTop(400, 500), 0);
    EXPECT_EQ(OnboardingFlow::sheetTop(std::nan(""), 10), 0);
}

}  // namespace
}  // namespace tessaloom
