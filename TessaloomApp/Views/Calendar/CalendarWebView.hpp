#pragma once
#include <QJsonValue>
#include <QObject>
#include <QWebEngineView>

#include <cstdint>
#include <filesystem>
#include <optional>

class QWebChannel;
class QWebEngineProfile;

namespace tessaloom {

class CalendarState;
class UserDefaults;

// The page's one channel object, "ombrik". The page posts a message with its
// number; every message is answered exactly once through `reply`, with null
// where there is nothing to say, malformed messages included.
class CalendarBridge : public QObject {
    Q_OBJECT
public:
    CalendarBridge(CalendarState& calendar, UserDefaults& defaults, QObject* parent = nullptr);

    static constexpr const char* viewKey = "calendarView";
    static bool isViewName(const QString& name);

    Q_INVOKABLE void post(const QJsonValue& message, int id);
    void answer(int id, const QJsonValue& value) { emit reply(id, value.toVariant()); }
    // Opens the desktop's calendar application; set by tests.
    std::function<void()> openCalendarApp;

signals:
    // The answer as plain values (maps, lists, texts, numbers, null), which
    // the channel hands to the page as script values.
    void reply(int id, const QVariant& value);
    // The page shows its first events.
    void drawn();

private:
    std::optional<std::int64_t> suggestionId(const QJsonObject& body) const;
    CalendarState& calendar_;
    UserDefaults& defaults_;
};

// The web calendar: our page from the resource folder "calendar" in Qt
// WebEngine, served under its own scheme and talking to the app only
// through the bridge. The page may not leave itself, and nothing outside its
// folder is fetched. Tells the page to
// fetch again whenever the service's change counter moved.
class CalendarWebView : public QWebEngineView {
    Q_OBJECT
public:
    CalendarWebView(CalendarState& calendar, UserDefaults& defaults, QWidget* parent = nullptr,
                    std::optional<std::filesystem::path> folder = std::nullopt);
    ~CalendarWebView() override;

    // The page's scheme; registered before the web engine starts.
    static void registerScheme();
    static constexpr const char* refetchScript = "window.ombrik && window.ombrik.refetch()";
    static QString missingPage();
    // The folder "calendar" among the program's resources, if shipped.
    static std::optional<std::filesystem::path> directory();

    CalendarBridge& bridge() { return *bridge_; }
    std::int64_t seen() const { return seen_; }
    // Asks the page to fetch again when the change counter moved since it last fetched.
    void followChanges();

private:
    CalendarState& calendar_;
    QWebEngineProfile* profile_ = nullptr;
    QWebChannel* channel_ = nullptr;
    CalendarBridge* bridge_ = nullptr;
    std::int64_t seen_ = -1;
};

}  // namespace tessaloom
