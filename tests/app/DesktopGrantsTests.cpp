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
#include <future>
#include <fstream>
#include <optional>
#include <thread>

namespace tessaloom {
namespace {

using testing::PrivateBus;

// The grants wait for the bus to answer, as they do on the permissions page's
// worker: asked on a thread of their own here too.
template <class F>
auto asked(F f) {
    return std::async(std::launch::async, f).get();
}

TEST(DesktopGrants, aBareBusOffersNeitherNotificationsNorSecrets) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address.empty());
    const QString at = QString::fromStdString(bus.address);
    EXPECT_FALSE(asked([&] { return DesktopGrants::notifications(at); }));
    EXPECT_FALSE(asked([&] { return DesktopGrants::secretService(at); }));
    EXPECT_FALSE(asked([&] { return DesktopGrants::startSecretService(at); })) << "nothing to start is no success";
}

TEST(DesktopGrants, aKeyringTheBusCanStartIsTheSecretService) {
    PrivateBus bus(true);
    ASSERT_FALSE(bus.address.empty());
    const QString at = QString::fromStdString(bus.address);
    EXPECT_TRUE(asked([&] { return DesktopGrants::secretService(at); })) << "startable on demand counts";
    EXPECT_TRUE(asked([&] { return DesktopGrants::startSecretService(at); }));
    EXPECT_TRUE(asked([&] { return DesktopGrants::secretService(at); }));
    EXPECT_FALSE(asked([&] { return DesktopGrants::notifications(at); }));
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
        const QString at = QString::fromStdString(bus.address);
        EXPECT_EQ(asked([&] { return DesktopGrants::notifications(at); }), server);
        QDBusConnection::disconnectFromBus(QStringLiteral("notifier"));
    }
}

TEST(DesktopGrants, noSoundServerMeansNoMicrophone) {
    testing::TempDir dir;
    EXPECT_FALSE(asked([&] { return DesktopGrants::microphone("unix:" + (dir / "no-such-server").string()); }));
}

}  // namespace
}  // namespace tessaloom
