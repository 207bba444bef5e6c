#include "TessaloomApp/Views/Settings/SettingsEdit.hpp"

#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"

namespace tessaloom {

bool changeSettings(AppState& state, const std::function<void(AppSettings&)>& edit) {
    const AppSettings before = state.settings;
    edit(state.settings);
    if (state.settings == before) return false;
    state.applySettings();
    // A preview asks no account for anything.
    if (state.isPreview()) return true;
    // Each changed field asks once, as each is watched on its own.
    for (auto field : {&AppSettings::llmProvider, &AppSettings::chatProvider, &AppSettings::judgeProvider,
                       &AppSettings::judgeGPTProvider})
        if (state.settings.*field != before.*field) state.connection().updateCodexModelProviders();
    return true;
}

}  // namespace tessaloom
