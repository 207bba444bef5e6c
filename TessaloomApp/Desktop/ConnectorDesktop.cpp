#include "TessaloomApp/Desktop/ConnectorDesktop.hpp"

#include "TessaloomApp/Desktop/Workspace.hpp"

#include <QCoreApplication>
#include <QThread>

namespace tessaloom::ConnectorDesktop {
namespace {

// Runs `work` on the GUI thread and waits for it.
template <typename Work>
auto onGUIThread(Work work) -> decltype(work()) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) return work();
    decltype(work()) result{};
    QMetaObject::invokeMethod(app, [&] { result = work(); }, Qt::BlockingQueuedConnection);
    return result;
}

}  // namespace

ConnectorAuthOptions options(std::function<void()> bringForward) {
    ConnectorAuthOptions o;
    // Sign-in pages are web pages; nothing else is handed to the desktop.
    o.openURL = [](const std::string& address) { return onGUIThread([&] { return openWebPage(address); }); };
    o.activate = [bringForward = std::move(bringForward)] {
        if (!bringForward) return;
        onGUIThread([&] {
            bringForward();
            return true;
        });
    };
    return o;
}

bool handleAddress(SlackOAuth& slack, const QString& url) {
    if (!url.startsWith(QStringLiteral("ombrik:"))) return false;
    return slack.handle(url.toStdString());
}

}  // namespace tessaloom::ConnectorDesktop
