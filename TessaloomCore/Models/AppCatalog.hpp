#pragma once
#include <array>
#include <string_view>

// The fixed lists of applications the system recognises by identity. An
// application's identity is its bundle identifier where the platform has one
// and, on Linux, its desktop-file id ("org.mozilla.firefox", "code",
// "google-chrome"). The macOS identifiers stay in the lists so that data
// recorded there keeps its meaning; the Linux ids name the same applications.
namespace tessaloom::AppCatalog {

// Code editors whose window titles show "file — workspace — editor", matched
// at the beginning of the identifier so that editions and channels count too.
inline constexpr std::array<std::string_view, 12> editorBundlePrefixes = {
    "com.microsoft.VSCode",
    "com.todesktop.230313mzl4w4u92",  // Cursor
    "dev.zed.Zed",
    "com.apple.dt.Xcode",
    "com.jetbrains.",
    "com.sublimetext.",
    "com.vscodium",
    "com.exafunction.windsurf",
    "com.google.android.studio",
    // Linux: Flatpak ids of the same editors not covered above, and the
    // "jetbrains-idea", "jetbrains-pycharm", "jetbrains-studio", … ids of the
    // JetBrains launchers.
    "com.visualstudio.code",
    "com.google.AndroidStudio",
    "jetbrains-",
};

// Linux desktop-file ids of the same editors, compared whole: as prefixes these
// short names would also take in unrelated applications ("code" → "codeblocks").
inline constexpr std::array<std::string_view, 9> editorDesktopIds = {
    "code", "code-insiders", "code-oss", "codium", "cursor", "windsurf", "sublime_text", "zed", "android-studio",
};

// Lower-case application names of code editors.
inline constexpr std::array<std::string_view, 11> editorNames = {
    "visual studio code", "cursor", "zed", "xcode", "windsurf", "sublime",
    "intellij", "pycharm", "webstorm", "android studio", "vscodium",
};

// Web browsers other than Google Chrome, compared exactly and case-sensitively.
inline constexpr std::array<std::string_view, 24> browserBundles = {
    "com.apple.Safari",
    "com.apple.SafariTechnologyPreview",
    "com.microsoft.edgemac",
    "com.brave.Browser",
    "company.thebrowser.Browser",
    "org.mozilla.firefox",
    "com.naver.Whale",
    "com.vivaldi.Vivaldi",
    "com.operasoftware.Opera",
    "org.chromium.Chromium",
    "app.zen-browser.zen",
    // Linux desktop-file ids (distribution packages, vendor packages, Flatpak);
    // GNOME Web stands where Safari stands on the Mac, the desktop's own browser.
    "firefox",
    "firefox-esr",
    "chromium",
    "chromium-browser",
    "brave-browser",
    "microsoft-edge",
    "com.microsoft.Edge",
    "vivaldi-stable",
    "opera",
    "com.opera.Opera",
    "naver-whale",
    "app.zen_browser.zen",
    "org.gnome.Epiphany",
};

// Google Chrome's Linux desktop-file ids; its Flatpak id "com.google.Chrome"
// is caught by the identifier rule of isChrome.
inline constexpr std::array<std::string_view, 3> chromeDesktopIds = {
    "google-chrome", "google-chrome-beta", "google-chrome-unstable",
};

// This application's own identity, its desktop-file id. Its windows are never
// observed.
inline constexpr std::string_view selfDesktopId = "com.ombrik.app";
// Other ids its windows may be seen under: the desktop entry it installs
// ("ombrik.desktop"), which is also its window class lower-cased.
inline constexpr std::array<std::string_view, 1> selfAliases = {"ombrik"};

// An application excluded by default: the desktop-file id the user's list
// keeps, the name shown for it before the name of any installed application
// is known, and the other ids the same application is seen under (another
// packaging, a window class without a desktop entry, its Mac identifier),
// which are excluded with it.
struct ExcludedApp {
    std::string_view id;
    std::string_view name;
    std::array<std::string_view, 3> aliases{};
};

// Applications whose windows hold secrets or belong to the system's own
// screens: password managers and key stores, the screenshot tools, the screen
// saver. One entry per application, each with a name of its own. Users may
// take any of them off their list.
inline constexpr std::array<ExcludedApp, 11> defaultExcludedApps = {{
    {"1password", "1Password", {"com.1password.1password", "com.agilebits.onepassword7"}},
    {"bitwarden", "Bitwarden", {"com.bitwarden.desktop"}},
    {"org.keepassxc.KeePassXC", "KeePassXC", {"keepassxc", "org.keepassxc.keepassxc"}},
    {"keepass2", "KeePass"},
    {"org.gnome.World.Secrets", "Secrets"},
    {"org.gnome.seahorse.Application", "암호 및 키", {"seahorse"}},
    {"org.kde.kwalletmanager5", "KDE 지갑", {"org.kde.kwalletmanager", "kwalletmanager5"}},
    {"org.gnome.Screenshot", "GNOME 스크린샷", {"gnome-screenshot"}},
    {"org.kde.spectacle", "Spectacle", {"spectacle"}},
    {"org.flameshot.Flameshot", "Flameshot", {"flameshot"}},
    {"xscreensaver", "XScreenSaver", {"xscreensaver-settings"}},
}};

// Ids that earlier versions put on the default list and that name nothing a
// Linux session shows: a list read from the settings drops them.
inline constexpr std::array<std::string_view, 10> retiredExcludedIds = {
    "com.lastpass.LastPass", "com.dashlane.dashlanephonefinal", "com.apple.keychainaccess", "com.apple.Passwords",
    "com.apple.loginwindow", "com.apple.screencaptureui", "com.apple.ScreenSaver.Engine", "light-locker",
    "lightdm-gtk-greeter", "org.gnome.ScreenSaver",
};

// The system's authentication prompts, excluded whatever the user's list says:
// they exist to take passwords.
inline constexpr std::array<std::string_view, 10> alwaysExcludedApps = {
    "com.apple.LocalAuthentication.UIAgent",
    "com.apple.SecurityAgent",
    // Linux: polkit agents, the keyring prompter, pinentry and ssh-askpass.
    "polkit-gnome-authentication-agent-1",
    "org.kde.polkit-kde-authentication-agent-1",
    "polkit-mate-authentication-agent-1",
    "lxqt-policykit-agent",
    "gcr-prompter",
    "pinentry",
    "ssh-askpass",
    "org.gnome.keyring.SystemPrompter",
};

// Applications whose observations carry no content of their own: the file
// manager, the login and lock screens, screensavers, this application, and
// the marker recorded for an excluded application. Compared exactly.
inline constexpr std::array<std::string_view, 34> contentlessApps = {
    "com.apple.loginwindow", "com.apple.ScreenSaver.Engine", "com.apple.finder", "com.ombrik.app", "excluded",
    // Linux file managers (desktop-file ids, Flatpak ids, window classes).
    "org.gnome.Nautilus", "nautilus", "org.kde.dolphin", "dolphin", "thunar", "org.xfce.thunar", "nemo", "caja",
    "pcmanfm", "pcmanfm-qt",
    // Greeters and lock screens.
    "gdm", "lightdm", "lightdm-gtk-greeter", "slick-greeter", "unity-greeter", "sddm-greeter", "kscreenlocker_greet",
    "i3lock", "xsecurelock", "slock", "light-locker",
    // Screensavers.
    "xscreensaver", "org.gnome.ScreenSaver", "gnome-screensaver", "cinnamon-screensaver", "mate-screensaver",
    "xfce4-screensaver", "org.xfce.ScreenSaver", "kscreensaver",
};

// Lower-case pieces of window titles by which browsers mark private windows.
inline constexpr std::array<std::string_view, 11> privateWindowMarkers = {
    "incognito", "inprivate", "private browsing", "private window", "private mode", "- private", "(private)",
    "시크릿", "개인정보 보호 브라우징", "프라이빗 브라우징", "개인 정보 보호 브라우징",
};

// The title recorded in place of a private window's own.
inline constexpr std::string_view privateWindowTitle = "비공개 창";

// Google Chrome, in all its channels: the identifier lower-cased equals
// "com.google.chrome" or begins with "com.google.chrome.", or it is one of
// chromeDesktopIds.
bool isChrome(std::string_view bundle);

// Chrome or a member of browserBundles.
bool isBrowser(std::string_view bundle);

// True when the identifier begins with one of editorBundlePrefixes or is one of
// editorDesktopIds (the identifier alone; names are the classifier's concern).
bool isEditorBundle(std::string_view bundle);

}  // namespace tessaloom::AppCatalog
