#pragma once
#include <functional>

namespace tessaloom {

class AppState;
struct AppSettings;

// The one way the settings screens change the settings: `edit` writes the
// fields of the app state's record in place; when the record changed it is
// saved and handed to every service, and a changed connection method (of
// organizing, chat or the GPT judge) or judge restarts the account's model
// check. Returns whether anything changed.
bool changeSettings(AppState& state, const std::function<void(AppSettings&)>& edit);

}  // namespace tessaloom
