#include "TessaloomApp/State/DesktopSettings.hpp"

#include "TessaloomApp/Desktop/DesktopGrants.hpp"
#include "TessaloomApp/Desktop/DesktopIntegration.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"

#include <QCoreApplication>

namespace tessaloom {

bool DesktopSettings::launchAtLogin() { return DesktopIntegration::loginItemInstalled(); }

std::optional<std::string> DesktopSettings::setLaunchAtLogin(bool on) {
    try {
        DesktopIntegration::setLoginItem(QCoreApplication::applicationFilePath().toStdString(), on);
        return std::nullopt;
    } catch (const std::exception& e) {
        AppLog::write(std::string("로그인 항목을 바꾸지 못함: ") + e.what());
        return std::string(e.what());
    }
}

std::filesystem::path DesktopSettings::loginItemEntry() { return DesktopIntegration::loginItemEntry(); }

bool DesktopSettings::notificationsReach() { return DesktopGrants::notifications(); }

}  // namespace tessaloom
