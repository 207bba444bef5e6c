#include "TessaloomApp/Views/Calendar/CalendarWebView.hpp"
#include "calendar/CalendarTestSupport.hpp"
#include "support/LoopbackServer.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <fstream>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

QVariant evaluate(QWebEngineView& view, const QString& script) {
    std::optional<QVariant> out;
    view.page()->runJavaScript(script, [&](const QVariant& v) { out = v; });
    waitFor([&] { return out.has_value(); });
    return out.value_or(QVariant());
}

// The real page loaded in a real web view, with its answers collected on
// the page's side.
struct PageFixture {
    explicit PageFixture(CalendarState& s, UserDefaults& defaults) : view(s, defaults) {
        view.resize(1000, 700);
        view.show();
        QObject::connect(&view.bridge(), &CalendarBridge::reply, [this](int, const QVariant& v) {
            if (v.typeId() == QMetaType::QVariantList) ++eventReplies;
        });
        view.bridge().openCalendarApp = [this] { ++calendarAppOpened; };
        ready = waitFor([&] { return evaluate(view, "document.querySelector('.fc-view') !== null").toBool(); }, 30000);
        evaluate(view, "window.__answers = []; true");
    }
    // Posts the message from the page and returns the page's answer.
    QJsonValue ask(const QString& message) {
        const int before = evaluate(view, "window.__answers.length").toInt();
        evaluate(view, "window.ombrikPost(" + message +
                           ").then(v => window.__answers.push(JSON.stringify(v === undefined ? null : v))); true");
        const bool answered = waitFor([&] { return evaluate(view, "window.__answers.length").toInt() > before; });
        if (!answered) ADD_FAILURE() << "no answer to " << message.toStdString() << ": "
                                     << evaluate(view, "typeof window.ombrikPost + ' ' + JSON.stringify(window.__answers)").toString().toStdString();
        const QString text = evaluate(view, QString("window.__answers[%1]").arg(before)).toString();
        return QJsonDocument::fromJson(("[" + text + "]").toUtf8()).array().at(0);
    }

    CalendarWebView view;
    bool ready = false;
    int eventReplies = 0;
    int calendarAppOpened = 0;
};

}  // namespace

TEST(CalendarPage, everyMessageFromThePageGetsItsOneAnswer) {
    CalendarFixture f;
    const auto id = f.suggest("페이지에서 지울 제안", seoul("2026-12-16T15:00"), false, "메모 · 수요일 3시");
    auto& s = f.makeState();
    s.attach(&f.db.get());
    PageFixture page(s, f.defaults);
    ASSERT_TRUE(page.ready);

    const auto init = page.ask(R"({"type":"init"})").toObject();
    EXPECT_EQ(init.value("view").toString(), "timeGridWeek");
    EXPECT_TRUE(init.value("firstDay").isDouble());

    struct Case {
        const char* message;
        QJsonValue answer;
    };
    const Case plain[] = {
        {R"({"type":"view","name":"dayGridMonth"})", QJsonValue()},
        {R"({"type":"view","name":"yearly"})", QJsonValue()},
        {R"({"type":"view","name":3})", QJsonValue()},
        {R"({"type":"events","start":"2026-12-14T00:00:00.5+09:00","end":"2026-12-21T00:00:00+09:00"})", QJsonArray()},
        {R"({"type":"events","start":"2026-12-14T00:00:00+09:00"})", QJsonArray()},
        {R"("events")", QJsonValue()},
        {R"({"start":"2026-12-14T00:00:00+09:00"})", QJsonValue()},
        {R"({"type":7})", QJsonValue()},
        {R"({"type":"Init"})", QJsonValue()},
        {R"({"type":"register","id":"12"})", QJsonValue()},
        {R"({"type":"dismiss","id":987654321})", QJsonValue()},
        {R"({"type":"openCalendarApp"})", QJsonValue()},
    };
    for (const auto& c : plain) EXPECT_EQ(page.ask(c.message), c.answer) << c.message;
    EXPECT_EQ(f.defaults.stringValue("calendarView"), std::optional<std::string>("dayGridMonth"));
    EXPECT_EQ(page.ask(R"({"type":"init"})").toObject().value("view").toString(), "dayGridMonth");
    EXPECT_EQ(page.calendarAppOpened, 1);
    EXPECT_EQ(f.status(id), "pending");

    // A week's records hold the pending suggestion, marked as one.
    const auto week =
        page.ask(R"({"type":"events","start":"2026-12-14T00:00:00+09:00","end":"2026-12-21T00:00:00+09:00"})").toArray();
    bool found = false;
    for (const auto& r : week)
        if (r.toObject().value("title").toString() == "페이지에서 지울 제안") {
            found = true;
            EXPECT_EQ(r.toObject().value("classNames").toArray().at(0).toString(), "ombrik-suggestion");
            EXPECT_EQ(r.toObject().value("extendedProps").toObject().value("suggestionId").toInteger(), id);
        }
    EXPECT_TRUE(found);

    // Dismissing answers after the dismissal, and the page fetches again.
    const int fetched = page.eventReplies;
    EXPECT_EQ(page.ask(QString(R"({"type":"dismiss","id":%1})").arg(id)), QJsonValue());
    EXPECT_EQ(f.status(id), "dismissed");
    EXPECT_TRUE(waitFor([&] { return page.eventReplies > fetched; }));
}

TEST(CalendarPage, registeringFromThePageAnswersAtOnceAndRegisters) {
    CalendarFixture f;
    const auto id = f.suggest("페이지에서 넣을 제안", seoul("2026-12-17T16:00"));
    auto& s = f.makeState();
    s.attach(&f.db.get());
    PageFixture page(s, f.defaults);
    ASSERT_TRUE(page.ready);
    EXPECT_EQ(page.ask(QString(R"({"type":"register","id":%1.7})").arg(id)), QJsonValue());
    EXPECT_TRUE(waitFor([&] { return f.status(id) == "registered"; }));
}

TEST(CalendarPage, thePageStaysHomeAndFetchesNothingFromOutside) {
    CalendarFixture f;
    auto& s = f.makeState();
    PageFixture page(s, f.defaults);
    ASSERT_TRUE(page.ready);
    LoopbackServer outside;
    outside.on("/x", [](const LoopRequest&) { return LoopResponse(200, "{}"); });
    const QUrl home = page.view.page()->url();
    evaluate(page.view, QString("fetch('%1/x').catch(() => 0); true").arg(QString::fromStdString(outside.url())));
    evaluate(page.view, "window.location.href = 'https://example.com/'; true");
    QTest::qWait(800);  // the page would have left by now, were it let go
    EXPECT_EQ(page.view.page()->url(), home);
    EXPECT_EQ(outside.count("/x"), 0u);
}

// The page reads no file: address, not even one of its own folder's files,
// and no page of someone's making takes its place.
TEST(CalendarPage, thePageReadsNoFilesAndGoesToNoDataPage) {
    CalendarFixture f;
    auto& s = f.makeState();
    PageFixture page(s, f.defaults);
    ASSERT_TRUE(page.ready);
    const QUrl home = page.view.page()->url();
    const auto folder = CalendarWebView::directory();
    ASSERT_TRUE(folder.has_value());
    const std::filesystem::path secret = f.dir / "secret.txt";
    std::ofstream(secret) << "비밀";
    const QString own = QUrl::fromLocalFile(QString::fromStdString((*folder / "index.html").string())).toString();
    const QString outside = QUrl::fromLocalFile(QString::fromStdString(secret.string())).toString();
    for (const QString& url : {own, outside, QStringLiteral("ombrik-calendar://page/../../../../etc/hostname")}) {
        evaluate(page.view, QStringLiteral("window.__read = 'pending'; const x = new XMLHttpRequest();"
                                           "x.onload = () => window.__read = x.status === 200 ? 'read' : 'refused';"
                                           "x.onerror = () => window.__read = 'refused';"
                                           "x.open('GET', '%1'); x.send(); true").arg(url));
        ASSERT_TRUE(waitFor([&] { return evaluate(page.view, "window.__read").toString() != "pending"; })) << url.toStdString();
        EXPECT_EQ(evaluate(page.view, "window.__read").toString(), "refused") << url.toStdString();
    }
    // Asked from the program's side, where nothing stops it before the
    // page's own lock: the navigation ends there, and the page stays.
    QSignalSpy ended(page.view.page(), &QWebEnginePage::loadFinished);
    page.view.page()->setUrl(QUrl(QStringLiteral("data:text/html,<p>다른 페이지</p>")));
    ASSERT_TRUE(waitFor([&] { return !ended.isEmpty(); }));
    EXPECT_FALSE(ended.first().first().toBool());
    EXPECT_EQ(page.view.page()->url(), home);
    EXPECT_TRUE(evaluate(page.view, "document.querySelector('.fc-view') !== null").toBool());
}

TEST(CalendarPage, withoutItsFilesTheViewSaysSo) {
    CalendarFixture f;
    auto& s = f.makeState(false);
    CalendarWebView view(s, f.defaults, nullptr, std::filesystem::path("/nonexistent/calendar"));
    view.show();
    EXPECT_TRUE(waitFor([&] { return evaluate(view, "document.body ? document.body.innerText : ''").toString()
                                         .contains("캘린더 화면 리소스를 찾지 못했습니다."); }, 30000));
}
