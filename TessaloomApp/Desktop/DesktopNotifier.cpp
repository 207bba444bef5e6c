#include "TessaloomApp/Desktop/DesktopNotifier.hpp"

#include "TessaloomCore/Calendar/EventSuggestionCopy.hpp"
#include "TessaloomCore/Files/FileSuggestionCopy.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QUuid>
#include <QVariantMap>

#include <filesystem>

namespace tessaloom {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// Titles name one thing; bodies may carry a file name and a folder. Longer
// outside text (a download's name is anyone's choice) is cut.
constexpr int kTitleLimit = 120;
constexpr int kBodyLimit = 600;

QDBusMessage call(const QString& method) { return QDBusMessage::createMethodCall(kService, kPath, kInterface, method); }

QString text(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

DesktopNotifier::DesktopNotifier(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    if (!bus_.isConnected()) return;
    // Naming the service makes the bus library pass on only the signals of
    // the process that owns the name: nobody else can press our buttons.
    bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
}

bool DesktopNotifier::available() const { return bus_.isConnected(); }

QString DesktopNotifier::plainText(const QString& text, int limit, bool markup, bool multiline) {
    QString clean;
    clean.reserve(std::min<qsizetype>(text.size(), limit + 1));
    for (const QChar c : text) {
        if (c == u'\n' && multiline) clean += c;
        else if (c == u'\t' || (c == u'\n' && !multiline)) clean += u' ';
        else if (c.category() != QChar::Other_Control && c.category() != QChar::Other_Format) clean += c;
        if (clean.size() > limit) break;
    }
    if (clean.size() > limit) {
        clean.truncate(limit - 1);
        if (!clean.isEmpty() && clean.back().isHighSurrogate()) clean.chop(1);
        clean += u'…';
    }
    if (!markup) return clean;
    clean.replace(u'&', QStringLiteral("&amp;"));
    clean.replace(u'<', QStringLiteral("&lt;"));
    clean.replace(u'>', QStringLiteral("&gt;"));
    return clean;
}

void DesktopNotifier::notify(const FileSuggestion& suggestion, const std::string& home, bool recording) {
    if (!suggestion.id || !available()) return;
    const std::string body = recording
        ? FileSuggestionCopy::recordingBody(suggestion.fileName, suggestion.suggestedFolder, home)
        : FileSuggestionCopy::body(suggestion.fileName, suggestion.suggestedFolder, home);
    deliver(QStringLiteral("file-suggestion-%1").arg(*suggestion.id), {Kind::file, *suggestion.id},
            text(recording ? FileSuggestionCopy::recordingTitle : FileSuggestionCopy::title), text(body), true);
}

void DesktopNotifier::notifyTranscript(const std::string& path, const std::string& home) {
    if (!available()) return;
    const std::filesystem::path file(path);
    const QString key = "recording-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    deliver(key, {Kind::transcript, 0}, text(FileSuggestionCopy::transcribedTitle),
            text(FileSuggestionCopy::transcribedBody(file.filename().string(), file.parent_path().string(), home)),
            false);
}

void DesktopNotifier::notifyReview(std::int64_t fresh, const std::string& summary) {
    if (!available()) return;
    deliver(QStringLiteral("review"), {Kind::review, 0}, QStringLiteral("새 정리 제안 %1개").arg(fresh), text(summary),
            false);
}

void DesktopNotifier::notifyEvent(const EventSuggestion& suggestion) {
    if (!available()) return;
    deliver(QStringLiteral("event-suggestion-%1").arg(suggestion.id), {Kind::event, suggestion.id},
            text(EventSuggestionCopy::title), text(EventSuggestionCopy::body(suggestion)), true);
}

void DesktopNotifier::removeEvent(std::int64_t id) { close(QStringLiteral("event-suggestion-%1").arg(id)); }

void DesktopNotifier::pruneEvents(const std::set<std::int64_t>& keep) {
    std::vector<QString> stale;
    for (const auto& [number, subject] : subjects_)
        if (subject.second.kind == Kind::event && !keep.contains(subject.second.id)) stale.push_back(subject.first);
    for (const auto& key : stale) close(key);
}

void DesktopNotifier::remove(std::int64_t id) { close(QStringLiteral("file-suggestion-%1").arg(id)); }

void DesktopNotifier::close(const QString& key) {
    if (auto flight = inFlight_.find(key); flight != inFlight_.end()) flight->second = true;
    const auto it = shownByKey_.find(key);
    if (it == shownByKey_.end()) return;
    const std::uint32_t number = it->second;
    forget(number);
    bus_.asyncCall(call(QStringLiteral("CloseNotification")) << number);
}

std::optional<std::uint32_t> DesktopNotifier::shown(const QString& key) const {
    const auto it = shownByKey_.find(key);
    if (it == shownByKey_.end()) return std::nullopt;
    return it->second;
}

void DesktopNotifier::checkPermission() {
    if (!available()) {
        if (onDenied) onDenied(true);
        return;
    }
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> reply = *w;
        if (onDenied) onDenied(reply.isError());
    });
}

void DesktopNotifier::deliver(const QString& key, Subject subject, const QString& title, const QString& body,
                              bool buttons) {
    inFlight_[key] = false;
    // The server may have changed since the last post: ask what it shows.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call(QStringLiteral("GetCapabilities"))), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, key, subject, title, body, buttons](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                QDBusPendingReply<QStringList> reply = *w;
                if (onDenied) onDenied(reply.isError());
                if (reply.isError()) {
                    inFlight_.erase(key);
                    AppLog::write("알림 보내기 실패: " + reply.error().message().toStdString());
                    return;
                }
                post(key, subject, title, body, buttons, reply.value());
            });
}

void DesktopNotifier::post(const QString& key, Subject subject, const QString& title, const QString& body,
                           bool buttons, const QStringList& capabilities) {
    const bool markup = capabilities.contains(QStringLiteral("body-markup"));
    // Without buttons a server that reports clicks still opens the screen.
    QStringList actions{QStringLiteral("default"), QStringLiteral("열기")};
    if (buttons && capabilities.contains(QStringLiteral("actions"))) {
        if (subject.kind == Kind::event)
            actions << QStringLiteral("register") << QStringLiteral("등록") << QStringLiteral("ignore")
                    << QStringLiteral("무시");
        else
            actions << QStringLiteral("move") << QStringLiteral("옮기기") << QStringLiteral("ignore")
                    << QStringLiteral("무시");
    }
    if (subject.kind == Kind::transcript) actions.clear();
    QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("ombrik")},
                      {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))}};
    const auto previous = shownByKey_.find(key);
    const std::uint32_t replaces = previous == shownByKey_.end() ? 0 : previous->second;
    QDBusMessage message = call(QStringLiteral("Notify"));
    message << QStringLiteral("OMBRIK") << replaces << QString() << plainText(title, kTitleLimit, false, false)
            << plainText(body, kBodyLimit, markup, true) << actions << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key, subject, replaces](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<uint> reply = *w;
        const bool cancelled = inFlight_[key];
        inFlight_.erase(key);
        if (reply.isError()) {
            AppLog::write("알림 보내기 실패: " + reply.error().message().toStdString());
            return;
        }
        const std::uint32_t number = reply.value();
        if (replaces && replaces != number) forget(replaces);
        if (cancelled) {
            bus_.asyncCall(call(QStringLiteral("CloseNotification")) << number);
            return;
        }
        shownByKey_[key] = number;
        subjects_[number] = {key, subject};
    });
}

void DesktopNotifier::forget(std::uint32_t number) {
    const auto it = subjects_.find(number);
    if (it == subjects_.end()) return;
    if (auto k = shownByKey_.find(it->second.first); k != shownByKey_.end() && k->second == number) shownByKey_.erase(k);
    subjects_.erase(it);
}

void DesktopNotifier::actionInvoked(uint number, const QString& action) {
    const auto it = subjects_.find(number);
    if (it == subjects_.end()) {
        AppLog::write("알림 응답 무시: 보낸 적 없는 알림 " + std::to_string(number));
        return;
    }
    const Subject subject = it->second.second;
    switch (subject.kind) {
    case Kind::file:
        if (onAction) {
            const Action chosen = action == QStringLiteral("move")     ? Action::move
                                  : action == QStringLiteral("ignore") ? Action::ignore
                                                                       : Action::open;
            onAction(chosen, subject.id);
        }
        break;
    case Kind::review:
        if (onReview) onReview();
        break;
    case Kind::event:
        if (onEventAction) {
            const EventAction chosen = action == QStringLiteral("register") ? EventAction::registerEvent
                                       : action == QStringLiteral("ignore") ? EventAction::ignore
                                                                            : EventAction::open;
            onEventAction(chosen, subject.id);
        }
        break;
    case Kind::transcript:
        break;
    }
}

void DesktopNotifier::notificationClosed(uint number, uint) { forget(number); }

}  // namespace tessaloom
