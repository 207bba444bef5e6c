#include "TessaloomApp/Model/AppFeatures.hpp"

#include "TessaloomCore/Platform/UserDefaults.hpp"

#include <cstdlib>
#include <string_view>

namespace tessaloom {
namespace {
bool environmentIsOne(const char* name) {
    const char* v = std::getenv(name);
    return v && std::string_view(v) == "1";
}
}  // namespace

bool AppFeatures::calendarOn() {
    static const bool on = UserDefaults::standard().boolValue("calendar").value_or(false);
    return on;
}

bool Launch::isFirst() {
    static const bool first = [] {
        auto& defaults = UserDefaults::standard();
        const bool before = defaults.boolValue("tessaloom.launchedBefore").value_or(false);
        defaults.setBool("tessaloom.launchedBefore", true);
        return !before || environmentIsOne("TESSALOOM_SHOW_WINDOW");
    }();
    return first;
}

bool Launch::asLoginItem() {
    static const bool login = environmentIsOne("TESSALOOM_LOGIN_ITEM");
    return login;
}

}  // namespace tessaloom
