#include "TessaloomApp/Desktop/DesktopIntegration.hpp"

#include "TessaloomCore/Platform/AtomicFile.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>

#include <fstream>
#include <sstream>

namespace tessaloom::DesktopIntegration {
namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Quoted for the Exec key: the path may hold spaces.
std::string quoted(const fs::path& path) {
    std::string out = "\"";
    for (char c : path.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

void writeIfChanged(const fs::path& file, const std::string& text) {
    if (fs::exists(file) && readText(file) == text) return;
    AtomicFile::write(file, text);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
}

void registerSchemeHandler(const fs::path& mimeApps) {
    const std::string line = "x-scheme-handler/ombrik=ombrik.desktop";
    std::string text = fs::exists(mimeApps) ? readText(mimeApps) : std::string();
    if (text.find("x-scheme-handler/ombrik=") != std::string::npos) return;
    const std::string header = "[Default Applications]";
    if (auto at = text.find(header); at != std::string::npos) {
        const auto lineEnd = text.find('\n', at);
        text.insert(lineEnd == std::string::npos ? text.size() : lineEnd + 1, line + "\n");
    } else {
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += header + "\n" + line + "\n";
    }
    AtomicFile::write(mimeApps, text);
}

}  // namespace

std::string desktopEntryText(const fs::path& executable, bool loginItem) {
    std::string text =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=OMBRIK\n"
        "Comment=일한 기록을 모아 업무 단위로 정리해요\n"
        "Icon=ombrik\n"
        "Categories=Office;Utility;\n"
        "StartupNotify=false\n"
        // KWin hands window pictures only to programs whose entry asks for them.
        "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n";
    if (loginItem) {
        text += "Exec=env TESSALOOM_LOGIN_ITEM=1 " + quoted(executable) + "\n";
        text += "X-GNOME-Autostart-enabled=true\n";
        text += "NoDisplay=true\n";
    } else {
        text += "Exec=" + quoted(executable) + " %u\n";
        text += "MimeType=x-scheme-handler/ombrik;\n";
    }
    return text;
}

Result install(const fs::path& executable, const fs::path& iconSource) {
    Result r;
    const fs::path applications = Paths::dataHome() / "applications";
    r.desktopEntry = applications / "ombrik.desktop";
    r.icon = Paths::dataHome() / "icons/hicolor/512x512/apps/ombrik.png";
    r.autostartEntry = loginItemEntry();
    try {
        writeIfChanged(r.desktopEntry, desktopEntryText(executable, false));
        if (fs::exists(iconSource) && !fs::exists(r.icon)) {
            Paths::createPrivateDirectories(r.icon.parent_path());
            fs::copy_file(iconSource, r.icon, fs::copy_options::overwrite_existing);
        }
        registerSchemeHandler(Paths::configHome() / "mimeapps.list");
        // Starting at login is the user's choice, made on the first-run sheet
        // or in the settings; one made earlier follows the program's path.
        if (fs::exists(r.autostartEntry)) writeIfChanged(r.autostartEntry, desktopEntryText(executable, true));
    } catch (const std::exception& e) {
        AppLog::write(std::string("데스크톱 항목을 설치하지 못함: ") + e.what());
    }
    return r;
}

fs::path loginItemEntry() { return Paths::configHome() / "autostart/ombrik.desktop"; }

bool loginItemInstalled() {
    std::error_code ec;
    return fs::is_regular_file(loginItemEntry(), ec);
}

void setLoginItem(const fs::path& executable, bool on) {
    if (on)
        writeIfChanged(loginItemEntry(), desktopEntryText(executable, true));
    else
        fs::remove(loginItemEntry());
}

bool installLoginItem(const fs::path& executable) {
    try {
        setLoginItem(executable, true);
        return true;
    } catch (const std::exception& e) {
        AppLog::write(std::string("로그인 항목을 만들지 못함: ") + e.what());
        return false;
    }
}

bool removeLoginItem() {
    std::error_code ec;
    fs::remove(loginItemEntry(), ec);
    if (ec) AppLog::write("로그인 항목을 지우지 못함: " + ec.message());
    return !ec;
}

void showLauncherCount(std::int64_t count) {
    auto signal = QDBusMessage::createSignal("/com/ombrik/app/launcherentry", "com.canonical.Unity.LauncherEntry",
                                             "Update");
    const QVariantMap properties{{"count", static_cast<qint64>(count)}, {"count-visible", count > 0}};
    signal << QStringLiteral("application://ombrik.desktop") << properties;
    QDBusConnection::sessionBus().send(signal);
}

}  // namespace tessaloom::DesktopIntegration
