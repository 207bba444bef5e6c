#include "TessaloomApp/Desktop/DesktopGrants.hpp"

#include "TessaloomApp/Recording/VoiceRecorder.hpp"
#include "TessaloomCore/Support/WaitCheck.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>

namespace tessaloom::DesktopGrants {
namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
// Evolution Data Server's registry of calendars: the desktop's calendar store.
const QString kCalendarSources = QStringLiteral("org.gnome.evolution.dataserver.Sources5");
// The page asks once a second; a hung service must not freeze it.
constexpr int kTimeoutMs = 500;

// Runs `use` on the session bus or a private connection to `address`,
// dropped again afterwards. Every grant read here waits for the bus's answer.
template <class F>
bool onBus(const QString& address, F use) {
    WaitCheck::mayWait("D-Bus reply");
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

// Running, or the bus can start it on the first call.
bool availableService(const QString& address, const QString& service) {
    return onBus(address, [&](QDBusConnection& bus) {
        if (registered(bus, service)) return true;
        auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("/org/freedesktop/DBus"),
                                                   QStringLiteral("org.freedesktop.DBus"),
                                                   QStringLiteral("ListActivatableNames"));
        const QDBusReply<QStringList> reply = bus.call(call, QDBus::Block, kTimeoutMs);
        return reply.isValid() && reply.value().contains(service);
    });
}

bool startedService(const QString& address, const QString& service) {
    return onBus(address, [&](QDBusConnection& bus) {
        if (registered(bus, service)) return true;
        bus.interface()->startService(service);
        return registered(bus, service);
    });
}

}  // namespace

bool notifications(const QString& address) {
    return onBus(address, [](QDBusConnection& bus) {
        auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                   QStringLiteral("/org/freedesktop/Notifications"),
                                                   QStringLiteral("org.freedesktop.Notifications"),
                                                   QStringLiteral("GetCapabilities"));
        const QDBusReply<QStringList> reply = bus.call(call, QDBus::Block, kTimeoutMs);
        return reply.isValid();
    });
}

bool secretService(const QString& address) { return availableService(address, kSecrets); }

bool startSecretService(const QString& address) { return startedService(address, kSecrets); }

bool calendarStore(const QString& address) { return availableService(address, kCalendarSources); }

bool startCalendarStore(const QString& address) { return startedService(address, kCalendarSources); }

bool microphone(const std::string& server) {
    WaitCheck::mayWait("sound server");
    try {
        VoiceRecorder::defaultInputFormat(server);
        return true;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace tessaloom::DesktopGrants
