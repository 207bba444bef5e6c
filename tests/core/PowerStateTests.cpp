#include "TessaloomCore/Platform/PowerState.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace tessaloom;
using tessaloom::testing::TempDir;

namespace {

using Supply = std::map<std::string, std::string>;  // attribute file → content

struct Case {
    const char* name;
    std::map<std::string, Supply> supplies;
    bool allowed;
};

}  // namespace

// Power-supply folders laid out as the kernel does, one attribute per file.
TEST(PowerState, decidesFromMainsThenTheFirstSystemBattery) {
    const std::vector<Case> cases = {
        {"no supplies at all", {}, true},
        {"mains online", {{"AC", {{"type", "Mains"}, {"online", "1\n"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "10"}}}}, true},
        {"mains offline, battery low", {{"AC", {{"type", "Mains"}, {"online", "0"}}}, {"BAT0", {{"type", "Battery"}, {"capacity", "49"}}}}, false},
        {"battery exactly half", {{"BAT0", {{"type", "Battery"}, {"capacity", "50"}}}}, true},
        {"energy pair wins over percent", {{"BAT0", {{"type", "Battery"}, {"energy_now", "3000"}, {"energy_full", "10000"}, {"capacity", "90"}}}}, false},
        {"charge pair", {{"BAT0", {{"type", "Battery"}, {"charge_now", "800"}, {"charge_full", "1000"}}}}, true},
        {"zero maximum is skipped", {{"BAT0", {{"type", "Battery"}, {"energy_now", "1"}, {"energy_full", "0"}}}, {"BAT1", {{"type", "Battery"}, {"capacity", "20"}}}}, false},
        {"unreadable charge decides nothing", {{"BAT0", {{"type", "Battery"}, {"capacity", "full"}}}}, true},
        {"a mouse battery never decides", {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "5"}}}}, true},
        {"first battery by name decides", {{"BAT0", {{"type", "Battery"}, {"capacity", "80"}}}, {"BAT1", {{"type", "Battery"}, {"capacity", "10"}}}}, true},
    };
    for (const auto& c : cases) {
        TempDir root;
        for (const auto& [supply, attributes] : c.supplies) {
            std::filesystem::create_directories(root / supply);
            for (const auto& [file, content] : attributes) std::ofstream(root / supply / file) << content;
        }
        EXPECT_EQ(PowerState::allowsMaintenance(root.path()), c.allowed) << c.name;
    }
    EXPECT_TRUE(PowerState::allowsMaintenance("/nonexistent/power_supply"));
}
