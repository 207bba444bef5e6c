// What the permissions page reads of the desktop, against a private bus of
// its own: a bare one, then one with gnome-keyring on it.
#include "TessaloomApp/Desktop/DesktopGrants.hpp"
#include "TessaloomApp/Desktop/DesktopNotifier.hpp"
#include "TessaloomCore/Platform/ChildProcess.hpp"
#include "support/PrivateBus.hpp"
#include "support/TestSupport.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <thread>

namespace tessaloom {
namespace {

using testing::PrivateBus;

TEST(DesktopGrants, aBareBusOffersNeitherNotificationsNorSecrets) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty());
    EXPECT_FALSE(DesktopGrants::notifications(QString::fromStdString(bus.address)));
    EXPECT_FALSE(DesktopGrants::secretService(QString::fromStdString(bus.address)));
    EXPECT_FALSE(DesktopGrants::startSecretService(QString::fromStdString(bus.address))) << "nothing to start is no success";
}

TEST(DesktopGrants, aKeyringTheBusCanStartIsTheSecretService) {
    PrivateBus bus(true);
    ASSERT_FALSE(bus.address.empty());
    EXPECT_TRUE(DesktopGrants::secretService(QString::fromStdString(bus.address))) << "startable on demand counts";
    EXPECT_TRUE(DesktopGrants::startSecretService(QString::fromStdString(bus.address)));
    EXPECT_TRUE(DesktopGrants::secretService(QString::fromStdString(bus.address)));
    EXPECT_FALSE(DesktopGrants::notifications(QString::fromStdString(bus.address)));
}

// A notification server that shows notices but no buttons (as some
// desktops' do): it answers GetCapabilities without "actions". It runs on a
// thread of its own, since the grant reads block the test's thread.
class ButtonlessServer {
public:
    explicit ButtonlessServer(const std::string& address) : object_(new Object) {
        object_->moveToThread(&thread_);
        thread_.start();
        auto bus = QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("buttonless"));
        bus.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), object_);
        bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~ButtonlessServer() {
        QDBusConnection::disconnectFromBus(QStringLiteral("buttonless"));
        object_->deleteLater();
        thread_.quit();
        thread_.wait();
    }

private:
    struct Object : QDBusVirtualObject {
        QString introspect(const QString&) const override { return {}; }
        bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
            if (message.member() != QStringLiteral("GetCapabilities")) return false;
            connection.send(message.createReply(QVariant(QStringList{QStringLiteral("body")})));
            return true;
        }
    };
    QThread thread_;
    Object* object_;
};

TEST(DesktopGrants, theSettingsTileAndTheTrayReadNotificationsByOneRule) {
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "a server without buttons" : "no server");
        PrivateBus bus;
        ASSERT_FALSE(bus.address.empty());
        std::optional<ButtonlessServer> buttonless;
        if (server) buttonless.emplace(bus.address);
        // The tray's alert follows what the notifier finds.
        DesktopNotifier notifier(QDBusConnection::connectToBus(QString::fromStdString(bus.address), QStringLiteral("notifier")));
        std::optional<bool> denied;
        notifier.onDenied = [&](bool d) { denied = d; };
        notifier.checkPermission();
        ASSERT_TRUE(QTest::qWaitFor([&] { return denied.has_value(); }, 30000));
        EXPECT_EQ(*denied, !server);
        // The settings tile reads the desktop itself.
        EXPECT_EQ(DesktopGrants::notifications(QString::fromStdString(bus.address)), server);
        QDBusConnection::disconnectFromBus(QStringLiteral("notifier"));
    }
}

TEST(DesktopGrants, noSoundServerMeansNoMicrophone) {
    testing::TempDir dir;
    EXPECT_FALSE(DesktopGrants::microphone("unix:" + (dir / "no-such-server").string()));
}

}  // namespace
}  // namespace tessaloom
