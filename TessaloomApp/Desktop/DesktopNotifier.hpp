#pragma once
#include "TessaloomApp/Desktop/SuggestionNotifier.hpp"

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <optional>

class QDBusPendingCallWatcher;

namespace tessaloom {

// The notifier on the desktop's notification server
// (org.freedesktop.Notifications). The server numbers what it shows; we keep
// our own record of which number stands for which subject, so a second post
// of one subject replaces the first, a subject decided elsewhere is taken
// back, and an answer is routed only when it names something we posted.
// Answers are taken only from the process that owns the server's name.
class DesktopNotifier : public QObject, public SuggestionNotifier {
    Q_OBJECT
public:
    explicit DesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    bool available() const override;
    void notify(const FileSuggestion& suggestion, const std::string& home, bool recording) override;
    void notifyTranscript(const std::string& path, const std::string& home) override;
    void notifyReview(std::int64_t fresh, const std::string& summary) override;
    void remove(std::int64_t id) override;
    void notifyEvent(const EventSuggestion& suggestion) override;
    void removeEvent(std::int64_t id) override;
    void pruneEvents(const std::set<std::int64_t>& keep) override;
    void checkPermission() override;

    // The server's number of the notification shown for a subject
    // ("file-suggestion-<id>", "review", "recording-<uuid>"), if shown.
    std::optional<std::uint32_t> shown(const QString& key) const;

    // Outside text made fit for a notification: control characters dropped
    // (line breaks kept where `multiline`), cut to `limit` characters with an
    // ellipsis, and `<`, `>`, `&` escaped when the server reads markup.
    static QString plainText(const QString& text, int limit, bool markup, bool multiline);

private slots:
    void actionInvoked(uint number, const QString& action);
    void notificationClosed(uint number, uint reason);

private:
    enum class Kind { file, transcript, review, event };
    struct Subject {
        Kind kind;
        std::int64_t id = 0;
    };
    void deliver(const QString& key, Subject subject, const QString& title, const QString& body, bool buttons);
    void post(const QString& key, Subject subject, const QString& title, const QString& body, bool buttons,
              const QStringList& capabilities);
    void forget(std::uint32_t number);
    void close(const QString& key);

    QDBusConnection bus_;
    std::map<QString, std::uint32_t> shownByKey_;
    std::map<std::uint32_t, std::pair<QString, Subject>> subjects_;
    // Posts under way, by subject; a subject taken back while its post is
    // still on the way is closed as soon as the server numbers it.
    std::map<QString, bool> inFlight_;
};

}  // namespace tessaloom
