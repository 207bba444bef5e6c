// The Slack redirect's way in: a later start hands the address over the
// user-only socket, and only the waiting sign-in's own address ends it.
#include "TessaloomApp/Desktop/ConnectorDesktop.hpp"
#include "TessaloomApp/Shell/SingleInstance.hpp"
#include "support/TestSupport.hpp"

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace tessaloom {
namespace {

template <typename T>
T awaitWithEvents(std::future<T>& f) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (f.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready &&
           std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents();
    return f.get();
}

TEST(ConnectorDesktop, aHandedOverRedirectEndsOnlyItsOwnSlackSignIn) {
    testing::TempDir runtime;
    const QByteArray before = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.path().string()));
    SingleInstance instance;
    ASSERT_TRUE(instance.listen());

    SlackOAuth slack;
    std::vector<QString> raised;
    QObject::connect(&instance, &SingleInstance::urlReceived, [&](const QString& url) {
        if (ConnectorDesktop::handleAddress(slack, url)) raised.push_back(url);
    });
    std::atomic<bool> opened = false;
    auto code = std::async(std::launch::async, [&] {
        return slack.receive("https://slack.example/authorize", "S-1", [&](const std::string&) { return opened = true; }, 20);
    });
    while (!opened) QCoreApplication::processEvents();

    for (const char* stranger : {"open ombrik://oauth/slack?state=S-2&code=c", "open ombrik://oauth/other?state=S-1&code=c",
                                 "open https://evil.example/slack?state=S-1&code=c"}) {
        auto handed = std::async(std::launch::async, [&] { return SingleInstance::handOver(stranger); });
        EXPECT_TRUE(awaitWithEvents(handed)) << stranger;
    }
    EXPECT_TRUE(raised.empty());
    EXPECT_EQ(code.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout) << "still waiting";

    auto handed = std::async(std::launch::async, [] {
        return SingleInstance::handOver("open ombrik://oauth/slack?state=S-1&code=slack-code");
    });
    EXPECT_TRUE(awaitWithEvents(handed));
    EXPECT_EQ(awaitWithEvents(code), "slack-code");
    EXPECT_EQ(raised.size(), 1u);

    instance.close();
    qputenv("XDG_RUNTIME_DIR", before);
}

TEST(ConnectorDesktop, onlyWebPagesReachTheDesktopAndTheWindowComesUpOnTheGUIThread) {
    std::optional<bool> onGUIThread;
    const auto options = ConnectorDesktop::options(
        [&] { onGUIThread = QThread::currentThread() == QCoreApplication::instance()->thread(); });
    for (const char* address : {"file:///etc/passwd", "ombrik://oauth/slack", "javascript:alert(1)", "not an address"})
        EXPECT_FALSE(options.openURL(address)) << address;
    auto activated = std::async(std::launch::async, [&] {
        options.activate();
        return true;
    });
    EXPECT_TRUE(awaitWithEvents(activated));
    EXPECT_EQ(onGUIThread, true);
}

}  // namespace
}  // namespace tessaloom
