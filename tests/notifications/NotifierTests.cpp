// The notifier against a real notification server: what it posts, how it
// takes posts back, and how the server's answers reach the app state and
// its store.
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/Desktop/DesktopNotifier.hpp"
#include "TessaloomCore/Files/FileSuggestionStore.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/AppStateTestSupport.hpp"
#include "support/NotificationServer.hpp"
#include "support/ScreenThreadWaits.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using testing::settle;

struct NotifierFixture {
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    fs::path downloads = dir / "Downloads";
    fs::path course = dir / "Documents/Course";
    testing::NotificationServer server;
    std::shared_ptr<DesktopNotifier> notifier = std::make_shared<DesktopNotifier>();
    std::unique_ptr<AppState> state;

    NotifierFixture() {
        fs::create_directories(downloads);
        fs::create_directories(course);
        // Moving needs the folder suggester, which is built with a model
        // connection; no model is asked here.
        AppSettings settings;
        settings.llmProvider = "openai";
        settings.llmBaseURL = "http://127.0.0.1:9/v1";
        settings.llmModel = "local-model";
        settings.folderRoots = {(dir / "Documents").string()};
        settings.save(defaults, nullptr);
        AppStateOptions options = testing::stateOptions(dir, defaults);
        options.notifier = notifier;
        state = std::make_unique<AppState>(std::move(options));
    }
    // A pending suggestion for a real file in the downloads, as the store keeps it.
    FileSuggestion pending(const std::string& name) {
        const fs::path file = downloads / name;
        std::ofstream(file) << "pdf";
        FileSuggestion s;
        s.ts = 1000;
        s.path = file.string();
        s.fileName = name;
        s.suggestedFolder = course.string();
        s.confidence = 0.9;
        s.source = "download";
        s.status = "pending";
        s = FileSuggestionStore(*state->database()).insert(s);
        state->files().refreshFileSuggestions();
        return s;
    }
    // Posts through the app's notifier and waits for the server's number.
    std::uint32_t post(const std::function<void()>& posting, const QString& key) {
        posting();
        EXPECT_TRUE(settle([&] { return notifier->shown(key).has_value(); }, 60000)) << key.toStdString();
        return notifier->shown(key).value_or(0);
    }
    std::uint32_t announce(const FileSuggestion& s) {
        return post([&] { notifier->notify(s, dir.path().string(), false); },
                    QStringLiteral("file-suggestion-%1").arg(*s.id));
    }
    std::string status(std::int64_t id) { return FileSuggestionStore(*state->database()).suggestion(id)->status; }
};

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "notifier_tests";
    static char* argv[] = {name, nullptr};
    testing::TestDesktop::get();
    static QCoreApplication app(argc, argv);
    static const bool checked = (tessaloom::testing::failWaitsOnTheScreenThread(), true);
    (void)checked;
    return app;
}

TEST(DesktopNotifier, theServersButtonsMoveIgnoreOrOpenTheSuggestionInTheStore) {
    application();
    struct Case {
        const char* action;
        const char* status;  // of the suggestion afterwards
        bool moved;
        bool opensRecords;
    };
    for (const Case& c : {Case{"move", "moved", true, false}, Case{"ignore", "ignored", false, false},
                          Case{"default", "pending", false, true}}) {
        SCOPED_TRACE(c.action);
        NotifierFixture f;
        f.state->selectedTab = MainTab::graph;
        const FileSuggestion s = f.pending("Syllabus.pdf");
        const std::uint32_t number = f.announce(s);
        ASSERT_NE(number, 0u);
        EXPECT_EQ(f.server.displayed(), 1);

        f.server.press(number, c.action);
        ASSERT_TRUE(settle([&] {
            return f.status(*s.id) == c.status && (!c.opensRecords || f.state->selectedTab == MainTab::records);
        }, 60000)) << f.status(*s.id) << " " << f.state->files().fileError.value_or("");
        EXPECT_EQ(fs::exists(f.course / "Syllabus.pdf"), c.moved);
        if (c.opensRecords) {
            EXPECT_EQ(f.state->recordsSection, RecordsSection::files);
        }
        // The answered notification is gone from the server and from our record.
        EXPECT_TRUE(settle([&] { return f.server.displayed() == 0 && !f.notifier->shown(QString::fromStdString(
                                                                         "file-suggestion-" + std::to_string(*s.id))); },
                           60000));
    }
}

TEST(DesktopNotifier, aSuggestionDecidedInTheAppTakesItsNotificationBackAndARepostReplacesIt) {
    application();
    NotifierFixture f;
    const FileSuggestion s = f.pending("Receipt.pdf");
    const std::uint32_t first = f.announce(s);
    const std::uint32_t second = f.announce(s);
    EXPECT_EQ(first, second);
    EXPECT_EQ(f.server.displayed(), 1);

    f.state->files().ignoreSuggestion(s);
    EXPECT_TRUE(settle([&] { return f.server.displayed() == 0; }, 60000));
    EXPECT_EQ(f.status(*s.id), "ignored");

    // Review notices share one notification; transcript notices stand side by side.
    f.server.closeAll();
    const std::uint32_t review = f.post([&] { f.notifier->notifyReview(2, "업무 합치기 2개"); }, "review");
    EXPECT_EQ(f.post([&] { f.notifier->notifyReview(3, "업무 합치기 3개"); }, "review"), review);
    f.notifier->notifyTranscript((f.dir / "Documents/a.md").string(), f.dir.path().string());
    f.notifier->notifyTranscript((f.dir / "Documents/b.md").string(), f.dir.path().string());
    EXPECT_TRUE(settle([&] { return f.server.displayed() == 3; }, 60000));

    // A click on the review notice opens the review on the graph tab.
    f.state->selectedTab = MainTab::records;
    f.server.press(*f.notifier->shown("review"), "default");
    EXPECT_TRUE(settle([&] { return f.state->selectedTab == MainTab::graph; }, 60000));
}

TEST(DesktopNotifier, answersForNotificationsNeverPostedOrSuggestionsAlreadyDecidedAreLoggedAndIgnored) {
    application();
    NotifierFixture f;
    testing::ScopedEnv db("TESSALOOM_DB", (f.dir / "log/tessaloom.sqlite").c_str());
    fs::create_directories(f.dir / "log");
    AppLog::setTesting(false);

    // Someone else's notification on the same connection: its answer names
    // a number we never posted.
    QDBusMessage foreign = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                          "org.freedesktop.Notifications", "Notify");
    foreign << QString("other") << 0u << QString() << QString("다른 앱") << QString("본문")
            << QStringList{"default", "열기"} << QVariantMap() << qint32(-1);
    const QDBusReply<uint> number = QDBusConnection::sessionBus().call(foreign);
    ASSERT_TRUE(number.isValid());
    f.server.press(number.value(), "default");
    const fs::path log = f.dir / "log/app.log";
    auto logged = [&](const std::string& line) {
        return settle([&] {
            AppLog::flush();
            std::ifstream in(log);
            std::stringstream text;
            text << in.rdbuf();
            return text.str().find(line) != std::string::npos;
        }, 60000);
    };
    EXPECT_TRUE(logged("알림 응답 무시: 보낸 적 없는 알림 " + std::to_string(number.value())));

    // A suggestion decided straight in the store while its notification showed.
    FileSuggestion s = f.pending("Old.pdf");
    const std::uint32_t posted = f.announce(s);
    s.status = "ignored";
    FileSuggestionStore(*f.state->database()).update(s);
    f.server.press(posted, "move");
    EXPECT_TRUE(logged(fmt::format("파일 제안 알림 응답 무시: {}번 제안은 기다리는 제안이 아님", *s.id)));
    AppLog::setTesting(true);
    EXPECT_FALSE(fs::exists(f.course / "Old.pdf"));
    EXPECT_EQ(f.status(*s.id), "ignored");
}

TEST(DesktopNotifier, outsideTextIsShownEscapedAndCut) {
    application();
    NotifierFixture f;
    FileSuggestion s = f.pending("plain.pdf");
    s.fileName = "<b>굵게</b> & \x01\x1b[31m" + std::string(10 * 1024, 'x');
    f.announce(s);
    f.server.closeAll();
    std::string history;
    ASSERT_TRUE(settle([&] { return (history = f.server.history()).find("[31m") != std::string::npos; }, 60000));
    // dunst's history holds the body as we sent it.
    const std::string body = nlohmann::json::parse(history)["data"][0][0]["body"]["data"];
    // The file's name stands as a name: its control characters show as escapes.
    EXPECT_TRUE(body.starts_with("&lt;b&gt;굵게&lt;/b&gt; &amp; \\u0001\\u001B[31mxxx")) << body;
    EXPECT_EQ(body.find('<'), std::string::npos);
    EXPECT_LT(QString::fromStdString(body).size(), 700);
    EXPECT_TRUE(body.ends_with("…"));

    struct Case {
        QString in;
        bool markup, multiline;
        QString out;
    };
    for (const Case& c : {Case{"a<b>&c", false, false, "a<b>&c"}, Case{"a<b>&c", true, false, "a&lt;b&gt;&amp;c"},
                          Case{"한\n줄\t\x07", false, false, "한 줄 "}, Case{"한\n줄", false, true, "한\n줄"},
                          Case{"abcdef", false, false, "abcdef"}, Case{"abcdefg", false, false, "abcde…"}})
        EXPECT_EQ(DesktopNotifier::plainText(c.in, 6, c.markup, c.multiline), c.out) << c.in.toStdString();
}

// Event suggestions: the register and ignore buttons and a click on the body
// reach the app as the notifier's event answers; a suggestion decided in the
// app takes its notification back, and pruning leaves other kinds alone.
TEST(DesktopNotifier, eventSuggestionsCarryRegisterAndIgnoreAndAreTakenBack) {
    application();
    NotifierFixture f;
    std::vector<std::pair<SuggestionNotifier::EventAction, std::int64_t>> answers;
    f.notifier->onEventAction = [&](SuggestionNotifier::EventAction a, std::int64_t id) { answers.emplace_back(a, id); };
    auto event = [](std::int64_t id) {
        EventSuggestion s;
        s.id = id;
        s.title = "치과 <예약> & 확인";
        s.start = 1797390000;  // 2026-12-16 10:00 in Seoul
        s.evidence = "메모 · 수요일 10시";
        return s;
    };
    struct Case {
        const char* action;
        SuggestionNotifier::EventAction answer;
    };
    std::int64_t id = 40;
    for (const Case& c : {Case{"register", SuggestionNotifier::EventAction::registerEvent},
                          Case{"ignore", SuggestionNotifier::EventAction::ignore},
                          Case{"default", SuggestionNotifier::EventAction::open}}) {
        SCOPED_TRACE(c.action);
        ++id;
        const std::uint32_t number = f.post([&] { f.notifier->notifyEvent(event(id)); },
                                            QStringLiteral("event-suggestion-%1").arg(id));
        f.server.press(number, c.action);
        ASSERT_TRUE(settle([&] { return !answers.empty(); }, 60000));
        EXPECT_EQ(answers.back(), std::make_pair(c.answer, id));
        answers.clear();
    }
    EXPECT_NE(f.server.menu().find("등록"), std::string::npos);
    EXPECT_NE(f.server.menu().find("무시"), std::string::npos);

    f.server.closeAll();
    const FileSuggestion file = f.pending("Keep.pdf");
    f.announce(file);
    f.post([&] { f.notifier->notifyEvent(event(50)); }, "event-suggestion-50");
    f.post([&] { f.notifier->notifyEvent(event(51)); }, "event-suggestion-51");
    f.notifier->removeEvent(50);
    f.notifier->pruneEvents({});
    EXPECT_TRUE(settle([&] { return f.server.displayed() == 1; }, 60000));
    EXPECT_TRUE(f.notifier->shown(QStringLiteral("file-suggestion-%1").arg(*file.id)).has_value());
    EXPECT_FALSE(f.notifier->shown("event-suggestion-51").has_value());
}

// A notification server of the test's own that shows no buttons: it has no
// "actions" capability, records what it is asked to show and reports a click
// on a notification the way servers do.
class PlainServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit PlainServer(const std::string& address)
        : bus_(QDBusConnection::connectToBus(QString::fromStdString(address), "plain-server")) {
        bus_.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots);
        registered = bus_.registerService("org.freedesktop.Notifications");
    }
    ~PlainServer() override {
        bus_.unregisterService("org.freedesktop.Notifications");
        QDBusConnection::disconnectFromBus("plain-server");
    }
    void click(uint number) {
        auto signal = QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications",
                                                 "ActionInvoked");
        signal << number << QString("default");
        bus_.send(signal);
    }
    bool registered = false;
    std::vector<QStringList> actions;

public slots:
    QStringList GetCapabilities() { return {"body"}; }
    uint Notify(const QString&, uint, const QString&, const QString&, const QString&, const QStringList& a,
                const QVariantMap&, int) {
        actions.push_back(a);
        return static_cast<uint>(actions.size());
    }
    void CloseNotification(uint) {}

private:
    QDBusConnection bus_;
};

TEST(DesktopNotifier, aServerWithoutButtonsGetsNoneAndAClickOpensThePanel) {
    application();
    PlainServer server(testing::TestDesktop::get().bus().address());
    ASSERT_TRUE(server.registered);
    auto notifier = std::make_shared<DesktopNotifier>();
    std::vector<SuggestionNotifier::EventAction> answers;
    notifier->onEventAction = [&](SuggestionNotifier::EventAction a, std::int64_t) { answers.push_back(a); };
    EventSuggestion s;
    s.id = 7;
    s.title = "버튼 없는 알림";
    s.start = 1797390000;
    notifier->notifyEvent(s);
    ASSERT_TRUE(settle([&] { return notifier->shown("event-suggestion-7").has_value(); }, 60000));
    ASSERT_EQ(server.actions.size(), 1u);
    EXPECT_EQ(server.actions.front(), (QStringList{"default", "열기"}));
    server.click(*notifier->shown("event-suggestion-7"));
    EXPECT_TRUE(settle([&] { return !answers.empty(); }, 60000));
    EXPECT_EQ(answers, std::vector<SuggestionNotifier::EventAction>{SuggestionNotifier::EventAction::open});
}

}  // namespace
}  // namespace tessaloom

#include "NotifierTests.moc"
