#include "TessaloomApp/Views/Calendar/CalendarWebView.hpp"

#include "TessaloomApp/State/CalendarState.hpp"
#include "TessaloomApp/Views/Web/WebModule.hpp"
#include "TessaloomApp/Views/Web/PageFolder.hpp"
#include "TessaloomCore/Calendar/ZonedCalendar.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/BundledResources.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QPointer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <cmath>

namespace tessaloom {
namespace {

const QStringList kViewNames{"timeGridDay", "timeGridWeek", "dayGridMonth"};
const QString kDefaultView = QStringLiteral("timeGridWeek");
constexpr const char* kScheme = "ombrik-calendar";

// Only the page's own files and Qt's channel script ever load: no file of
// the machine outside the page's folder, and no request leaves it.
class LocalOnly : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        if (url.scheme() == QLatin1String("qrc") && url.path().startsWith(QLatin1String("/qtwebchannel/"))) return;
        if (url.scheme() == QLatin1String("data")) return;
        if (url.scheme() == QLatin1String(kScheme) && url.host() == QLatin1String("page")) return;
        info.block(true);
    }
};

// Serves the page's folder under ombrik-calendar://page/.
class CalendarPageFiles : public QWebEngineUrlSchemeHandler {
public:
    CalendarPageFiles(std::filesystem::path root, QObject* parent)
        : QWebEngineUrlSchemeHandler(parent), root_(std::move(root)) {}

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        if (job->requestUrl().host() != QLatin1String("page")) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        answerFromFolder(job, root_, job->requestUrl().path());
    }

private:
    std::filesystem::path root_;
};

// The page never goes anywhere but its own address; the note shown when the
// page's files are missing is the one `data:` page it may show.
class CalendarPage : public QWebEnginePage {
public:
    CalendarPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}
    QUrl home;
    bool fallback = false;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override {
        if (!isMainFrame) return false;
        if (fallback) return url.scheme() == QLatin1String("data");
        return url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) == home;
    }
};

}  // namespace

void CalendarWebView::registerScheme() {
    registerPageScheme(kScheme);
}

CalendarBridge::CalendarBridge(CalendarState& calendar, UserDefaults& defaults, QObject* parent)
    : QObject(parent), calendar_(calendar), defaults_(defaults) {
    openCalendarApp = &CalendarState::openCalendarApp;
}

bool CalendarBridge::isViewName(const QString& name) { return kViewNames.contains(name); }

std::optional<std::int64_t> CalendarBridge::suggestionId(const QJsonObject& body) const {
    const QJsonValue id = body.value("id");
    if (!id.isDouble() || !std::isfinite(id.toDouble())) return std::nullopt;
    const double cut = std::trunc(id.toDouble());
    if (std::fabs(cut) > 9.0e18) return std::nullopt;
    return static_cast<std::int64_t>(cut);
}

void CalendarBridge::post(const QJsonValue& message, int id) {
    if (!message.isObject() || !message.toObject().value("type").isString()) {
        answer(id, QJsonValue());
        return;
    }
    const QJsonObject body = message.toObject();
    const QString type = body.value("type").toString();
    if (type == "init") {
        const auto stored = defaults_.stringValue(viewKey);
        const QString view = stored && isViewName(QString::fromStdString(*stored)) ? QString::fromStdString(*stored)
                                                                                     : kDefaultView;
        const int firstDay = static_cast<int>(QLocale::system().firstDayOfWeek()) % 7;
        answer(id, QJsonObject{{"view", view}, {"firstDay", firstDay}});
        return;
    }
    if (type == "events") {
        const QJsonValue s = body.value("start"), e = body.value("end");
        const auto from = s.isString() ? ZonedCalendar::parseInternetDateTime(s.toString().toStdString(), false)
                                       : std::nullopt;
        const auto to = e.isString() ? ZonedCalendar::parseInternetDateTime(e.toString().toStdString(), false)
                                     : std::nullopt;
        if (!from || !to) {
            answer(id, QJsonArray());
            return;
        }
        QPointer<CalendarBridge> self(this);
        calendar_.feed(*from, *to, [self, id](std::vector<JSONValue> records) {
            if (!self) return;
            const std::string text = JSONValue(JSONValue::Array(records.begin(), records.end())).dump();
            self->answer(id, QJsonDocument::fromJson(QByteArray::fromStdString(text)).array());
        });
        return;
    }
    if (type == "drawn") {
        answer(id, QJsonValue());
        emit drawn();
        return;
    }
    if (type == "view") {
        const QJsonValue name = body.value("name");
        if (name.isString() && isViewName(name.toString())) defaults_.setString(viewKey, name.toString().toStdString());
        answer(id, QJsonValue());
        return;
    }
    if (type == "register" || type == "dismiss") {
        std::optional<EventSuggestion> found;
        if (const auto want = suggestionId(body))
            for (const auto& s : calendar_.suggestions())
                if (s.id == *want) {
                    found = s;
                    break;
                }
        if (type == "register") {
            answer(id, QJsonValue());
            if (found) calendar_.registerSuggestion(*found);
        } else {
            if (found) calendar_.dismiss(*found);
            answer(id, QJsonValue());
        }
        return;
    }
    if (type == "openCalendarApp" && openCalendarApp) openCalendarApp();
    answer(id, QJsonValue());
}

std::optional<std::filesystem::path> CalendarWebView::directory() {
    auto folder = BundledResources::url("calendar");
    if (!folder || !std::filesystem::is_directory(*folder)) return std::nullopt;
    std::error_code ec;
    auto real = std::filesystem::canonical(*folder, ec);
    return ec ? std::nullopt : std::optional(real);
}

QString CalendarWebView::missingPage() {
    return QStringLiteral("<body style='font:14px sans-serif;padding:40px;color:#736D68'>"
                          "캘린더 화면 리소스를 찾지 못했습니다.</body>");
}

CalendarWebView::CalendarWebView(CalendarState& calendar, UserDefaults& defaults, QWidget* parent,
                                 std::optional<std::filesystem::path> folder)
    : QWebEngineView(parent), calendar_(calendar) {
    setAccessibleName(QStringLiteral("캘린더"));
    if (!folder) folder = directory();
    profile_ = new QWebEngineProfile(this);  // in memory: nothing of the page is kept on disk
    profile_->setUrlRequestInterceptor(new LocalOnly(profile_));
    auto* page = new CalendarPage(profile_, profile_);
    page->setBackgroundColor(Qt::white);
    channel_ = new QWebChannel(page);
    bridge_ = new CalendarBridge(calendar, defaults, channel_);
    channel_->registerObject(QStringLiteral("ombrik"), bridge_);
    page->setWebChannel(channel_);
    setPage(page);
    // The first load shows the current state: no fetch request is due yet.
    seen_ = calendar.changes();
    connect(&calendar, &CalendarState::changed, this, &CalendarWebView::followChanges);
    if (!folder || !std::filesystem::exists(*folder / "index.html")) {
        if (!folder) AppLog::write("캘린더 화면 리소스를 찾지 못함");
        page->fallback = true;
        page->setHtml(missingPage());
        return;
    }
    std::error_code ec;
    const auto root = std::filesystem::canonical(*folder, ec);
    profile_->installUrlSchemeHandler(kScheme, new CalendarPageFiles(ec ? *folder : root, profile_));
    page->home = QUrl(QStringLiteral("%1://page/index.html").arg(QLatin1String(kScheme)));
    WebModule::expectDrawing(*this);
    connect(bridge_, &CalendarBridge::drawn, this, [this] { setProperty(WebModule::drawnProperty, true); });
    page->load(page->home);
}

CalendarWebView::~CalendarWebView() {
    disconnect(&calendar_, nullptr, this, nullptr);
    // The page goes before its profile, while the view still stands.
    delete page();
}

void CalendarWebView::followChanges() {
    if (calendar_.changes() == seen_) return;
    seen_ = calendar_.changes();
    page()->runJavaScript(QString::fromLatin1(refetchScript));
}

}  // namespace tessaloom
