#include "TessaloomApp/Shell/DesktopGrants.hpp"

#include "TessaloomApp/Recording/VoiceRecorder.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>

namespace tessaloom::DesktopGrants {
namespace {

constexpr auto kSecrets = "org.freedesktop.secrets";
// The page asks once a second; a hung service must not freeze it.
constexpr int kTimeoutMs = 500;

// Runs `use` on the session bus or a private connection to `address`,
// dropped again afterwards.
template <class F>
bool onBus(const QString& address, F use) {
    if (address.isEmpty()) {
        auto bus = QDBusConnection::sessionBus();
        return bus.isConnected() && use(bus);
    }
    const QString name = QStringLiteral("ombrik-grants-") + address;
    bool result = false;
    {
        auto bus = QDBusConnection::connectToBus(address, name);
        result = bus.isConnected() && use(bus);
    }
    QDBusConnection::disconnectFromBus(name);
    return result;
}

bool registered(QDBusConnection& bus, const QString& service) {
    const QDBusReply<bool> reply = bus.interface()->isServiceRegistered(service);
    return reply.isValid() && reply.value();
}

}  // namespace

bool notifications(const QString& address) {
    return onBus(address, [](QDBusConnection& bus) {
        auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                   QStringLiteral("/org/freedesktop/Notifications"),
                                                   QStringLiteral("org.freedesktop.Notifications"),
                                                   QStringLiteral("GetCapabilities"));
        const QDBusReply<QStringList> reply = bus.call(call, QDBus::Block, kTimeoutMs);
        return reply.isValid() && reply.value().contains(QStringLiteral("actions"));
    });
}

bool secretService(const QString& address) {
    return onBus(address, [](QDBusConnection& bus) {
        if (registered(bus, kSecrets)) return true;
        auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("/org/freedesktop/DBus"),
                                                   QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("ListActivatableNames"));
        const QDBusReply<QStringList> reply = bus.call(call, QDBus::Block, kTimeoutMs);
        return reply.isValid() && reply.value().contains(kSecrets);
    });
}

bool startSecretService(const QString& address) {
    return onBus(address, [](QDBusConnection& bus) {
        if (registered(bus, kSecrets)) return true;
        bus.interface()->startService(kSecrets);
        return registered(bus, kSecrets);
    });
}

bool microphone(const std::string& server) {
    try {
        VoiceRecorder::defaultInputFormat(server);
        return true;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace tessaloom::DesktopGrants
