#include "TessaloomCollectors/Permissions.hpp"

#include "TessaloomCollectors/AX/Atspi.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

#include <gio/gio.h>

#include <array>
#include <vector>

namespace tessaloom::Permissions {
namespace {

constexpr std::array<std::pair<Pane, std::string_view>, 5> kPanes = {{
    {Pane::accessibility, "Privacy_Accessibility"},
    {Pane::screenRecording, "Privacy_ScreenCapture"},
    {Pane::filesAndFolders, "Privacy_FilesAndFolders"},
    {Pane::microphone, "Privacy_Microphone"},
    {Pane::speechRecognition, "Privacy_SpeechRecognition"},
}};

// Starts a program found on the PATH with fixed arguments, without a shell.
bool launch(const std::vector<std::string>& argv) {
    gchar* program = g_find_program_in_path(argv.front().c_str());
    if (!program) return false;
    std::vector<gchar*> args;
    args.push_back(program);
    for (std::size_t i = 1; i < argv.size(); ++i) args.push_back(const_cast<gchar*>(argv[i].c_str()));
    args.push_back(nullptr);
    GError* error = nullptr;
    const gboolean ok = g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error);
    if (error) g_error_free(error);
    g_free(program);
    return ok;
}

}  // namespace

std::string_view rawValue(Pane pane) {
    for (const auto& [p, raw] : kPanes)
        if (p == pane) return raw;
    return {};
}

std::optional<Pane> paneFromRaw(std::string_view raw) {
    for (const auto& [p, value] : kPanes)
        if (value == raw) return p;
    return std::nullopt;
}

std::string accessibilityName() { return "접근성"; }

bool accessibility(bool prompt) {
    WaitCheck::mayWait("D-Bus reply");
    const bool trusted = Atspi::isTrusted();
    if (!prompt) return trusted;
    const bool granted = trusted || Atspi::enable();
    AppLog::write(std::string("접근성 요청 -> ") + (granted ? "허용됨" : "아직 허용 안 됨"));
    return granted;
}

bool accessibilityBus() {
    WaitCheck::mayWait("D-Bus reply");
    return Atspi::busAvailable();
}

bool screenRecording(X11Display& display) {
    WaitCheck::mayWait("compositor");
    return display.ensureConnected() && display.picturesWindows();
}

bool screenRecording() {
    X11Display probe;
    return screenRecording(probe);
}

void requestScreenRecording() {
    X11Display probe;
    if (screenRecording(probe)) return;
    const char* reason = probe.problem() == X11Display::Problem::wayland ? "창을 알려 주지 않는 Wayland 데스크톱"
                         : probe.problem() == X11Display::Problem::accessibilityOnly
                             ? "창을 찍을 수 없는 Wayland 데스크톱 (창 이름은 접근성으로 읽음)"
                         : probe.problem() == X11Display::Problem::none ? "창 하나만 찍는 방법이 없는 데스크톱"
                                                                        : "디스플레이에 연결할 수 없음";
    AppLog::write(std::string("화면 기록 요청: 디스플레이 확인 -> ") + reason);
}

bool openSettings(Pane pane) {
    // GNOME Settings panels, then KDE System Settings modules.
    std::string gnomePanel, kdeModule;
    switch (pane) {
        case Pane::accessibility: gnomePanel = "universal-access"; kdeModule = "kcm_access"; break;
        case Pane::microphone: gnomePanel = "microphone"; kdeModule = "kcm_pulseaudio"; break;
        case Pane::screenRecording:
        case Pane::filesAndFolders:
        case Pane::speechRecognition: return false;  // X11 asks no such permission
    }
    return launch({"gnome-control-center", gnomePanel}) || launch({"systemsettings", kdeModule});
}

}  // namespace tessaloom::Permissions
