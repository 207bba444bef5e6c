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
