#include "TessaloomApp/Shell/OnboardingPermissions.hpp"

#include "TessaloomApp/Desktop/DesktopGrants.hpp"
#include "TessaloomApp/Desktop/DesktopIntegration.hpp"
#include "TessaloomApp/Desktop/SpeechModelDownload.hpp"
#include "TessaloomApp/Desktop/CollectorAccess.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Platform/UserDirs.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QCoreApplication>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

namespace tessaloom {
namespace fs = std::filesystem;
using Item = OnboardingPermissions::Item;

namespace {

constexpr std::array<std::pair<Item, std::string_view>, 9> kRaw = {{
    {Item::notifications, "notifications"},
    {Item::microphone, "microphone"},
    {Item::speech, "speech"},
    {Item::downloads, "downloads"},
    {Item::documents, "documents"},
    {Item::calendar, "calendar"},
    {Item::loginItem, "loginItem"},
    {Item::codingLogs, "codingLogs"},
    {Item::secrets, "secrets"},
}};

bool listable(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    return !ec;
}

std::vector<fs::path> folders(Item item) {
    const fs::path home = Paths::home();
    switch (item) {
    case Item::downloads: return {UserDirs::downloads()};
    case Item::documents: return {UserDirs::folder("DOCUMENTS").value_or(home / "Documents")};
    case Item::codingLogs: return {home / ".claude/projects", home / ".codex/sessions"};
    default: return {};
    }
}

}  // namespace

// One request at a time, in the order given, off the main thread.
class OnboardingPermissions::Worker {
public:
    Worker() : thread_([this](std::stop_token stop) { loop(stop); }) {}
    ~Worker() {
        thread_.request_stop();
        wake_.notify_all();
    }
    void post(std::function<void(std::stop_token)> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        wake_.notify_all();
    }
    // What the main thread last published, for `requestAll` to skip.
    void setGranted(const std::set<Item>& granted) {
        std::lock_guard lock(mutex_);
        granted_ = granted;
    }
    bool isGranted(Item item) {
        std::lock_guard lock(mutex_);
        return granted_.contains(item);
    }

private:
    void loop(std::stop_token stop) {
        while (true) {
            std::function<void(std::stop_token)> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, stop, [this] { return !jobs_.empty(); });
                if (stop.stop_requested()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job(stop);
        }
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<std::function<void(std::stop_token)>> jobs_;
    std::set<Item> granted_;
    std::jthread thread_;  // last: it stops before the queue goes
};

std::string_view OnboardingPermissions::rawValue(Item item) {
    for (const auto& [i, raw] : kRaw)
        if (i == item) return raw;
    return {};
}

std::optional<Item> OnboardingPermissions::itemFromRaw(std::string_view raw) {
    for (const auto& [i, value] : kRaw)
        if (value == raw) return i;
    return std::nullopt;
}

bool OnboardingPermissions::isFolder(Item item) {
    return item == Item::downloads || item == Item::documents || item == Item::codingLogs;
}

std::optional<std::set<Item>> OnboardingPermissions::fixedFromRaw(const char* raw) {
    if (!raw) return std::nullopt;
    std::set<Item> items;
    std::string_view rest(raw);
    while (true) {
        const auto comma = rest.find(',');
        if (auto item = itemFromRaw(rest.substr(0, comma))) items.insert(*item);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return items;
}

OnboardingPermissions::Desktop OnboardingPermissions::linuxDesktop() {
    Desktop d;
    d.read = [](Item item) {
        switch (item) {
        case Item::notifications: return DesktopGrants::notifications();
        case Item::microphone: return DesktopGrants::microphone();
        case Item::speech: return SpeechModelDownload::modelPresent();
        case Item::calendar: return DesktopGrants::calendarStore();
        case Item::loginItem: return DesktopIntegration::loginItemInstalled();
        case Item::secrets: return DesktopGrants::secretService();
        case Item::downloads:
        case Item::documents:
        case Item::codingLogs: return false;
        }
        return false;
    };
    d.ask = [](Item item, bool openSettingsOnFail) {
        switch (item) {
        case Item::notifications: return DesktopGrants::notifications();
        case Item::microphone:
            // No prompt on Linux: an input is chosen in the sound settings.
            if (DesktopGrants::microphone()) return true;
            if (openSettingsOnFail) CollectorAccess::openSettings(Permissions::Pane::microphone);
            return false;
        case Item::speech:
            if (SpeechModelDownload::modelPresent()) return true;
            SpeechModelDownload::shared().start();
            return false;
        case Item::downloads:
        case Item::documents:
        case Item::codingLogs:
            for (const auto& folder : folders(item))
                if (listable(folder)) return true;
            if (openSettingsOnFail) CollectorAccess::openSettings(Permissions::Pane::filesAndFolders);
            return false;
        case Item::calendar: return DesktopGrants::startCalendarStore();
        case Item::loginItem:
            return DesktopIntegration::installLoginItem(QCoreApplication::applicationFilePath().toStdString());
        case Item::secrets: return DesktopGrants::startSecretService();
        }
        return false;
    };
    // The page reads these every second: one display connection serves the
    // readings of the thread that makes them, so that the desktop is
    // connected to once (on KDE that loads the program's script into KWin and
    // waits for its first report; a display that failed is tried again only
    // after its wait). It goes with that thread, since letting it go may
    // call the compositor too.
    d.collectors = [] {
        thread_local X11Display display;
        return CollectorAccess::read(display);
    };
    d.enableAccessibility = CollectorAccess::enableAccessibility;
    d.requestScreenRecording = CollectorAccess::requestScreenRecording;
    return d;
}

OnboardingPermissions::OnboardingPermissions(QObject* parent)
    : OnboardingPermissions(fixedFromRaw(std::getenv("TESSALOOM_ONBOARDING_GRANTED")), linuxDesktop(), parent) {}

OnboardingPermissions::OnboardingPermissions(std::optional<std::set<Item>> fixed, Desktop desktop, QObject* parent)
    : QObject(parent),
      fixed_(std::move(fixed)),
      desktop_(std::move(desktop)),
      worker_(std::make_unique<Worker>()),
      probe_(std::make_unique<Worker>()) {
    if (fixed_) granted_ = *fixed_;
}

OnboardingPermissions::~OnboardingPermissions() = default;

void OnboardingPermissions::publish(std::set<Item> next, std::optional<PermissionGrants> collectors) {
    if (next == granted_ && collectors == collectorGrants_) return;
    granted_ = std::move(next);
    collectorGrants_ = collectors;
    worker_->setGranted(granted_);
    emit changed();
}

void OnboardingPermissions::refresh() {
    if (fixed_ && !desktop_.collectors) return;
    if (probing_) {
        probeAgain_ = true;
        return;
    }
    probing_ = true;
    const Desktop desktop = desktop_;
    const bool tiles = !fixed_;
    probe_->post([this, desktop, tiles](std::stop_token stop) {
        std::set<Item> found;
        for (Item item : allItems) {
            if (stop.stop_requested() || !tiles) break;
            if (!isFolder(item) && desktop.read(item)) found.insert(item);
        }
        if (stop.stop_requested()) return;
        std::optional<PermissionGrants> collectors;
        if (desktop.collectors) collectors = desktop.collectors();
        QMetaObject::invokeMethod(
            this, [this, found, collectors] { finishProbe(found, collectors); }, Qt::QueuedConnection);
    });
}

void OnboardingPermissions::finishProbe(std::set<Item> found, std::optional<PermissionGrants> collectors) {
    probing_ = false;
    if (fixed_) {
        found = *fixed_;
    } else {
        // A folder once listed stays granted for the sheet's life.
        for (Item item : allItems)
            if (isFolder(item) && granted_.contains(item)) found.insert(item);
    }
    publish(std::move(found), collectors ? collectors : collectorGrants_);
    if (std::exchange(probeAgain_, false)) refresh();
}

void OnboardingPermissions::finishAsk(Item item, bool found) {
    if (found && isFolder(item)) {
        auto next = granted_;
        next.insert(item);
        publish(std::move(next), collectorGrants_);
    }
    refresh();
}

void OnboardingPermissions::request(Item item, bool openSettingsOnFail) {
    if (fixed_) return;
    worker_->post([this, item, openSettingsOnFail, ask = desktop_.ask](std::stop_token) {
        const bool found = ask(item, openSettingsOnFail);
        QMetaObject::invokeMethod(this, [this, item, found] { finishAsk(item, found); }, Qt::QueuedConnection);
    });
}

void OnboardingPermissions::requestAccessibility(bool openSettingsOnFail) {
    if (!desktop_.enableAccessibility || askingAccessibility_) return;
    askingAccessibility_ = true;
    accessibilityAnswer_.reset();
    emit changed();
    worker_->post([this, enable = desktop_.enableAccessibility, openSettingsOnFail](std::stop_token) {
        const CollectorAccess::Enabled answer = enable(openSettingsOnFail);
        QMetaObject::invokeMethod(this, [this, answer] {
            askingAccessibility_ = false;
            if (answer != CollectorAccess::Enabled::on) accessibilityAnswer_ = answer;
            emit changed();
            refresh();
        }, Qt::QueuedConnection);
    });
}

void OnboardingPermissions::setAccessibilityAnswer(std::optional<CollectorAccess::Enabled> answer) {
    accessibilityAnswer_ = answer;
    emit changed();
}

void OnboardingPermissions::requestScreenRecording() {
    if (!desktop_.requestScreenRecording) return;
    worker_->post([ask = desktop_.requestScreenRecording](std::stop_token) { ask(); });
}

void OnboardingPermissions::requestAll() {
    if (fixed_) return;
    worker_->post([this, ask = desktop_.ask](std::stop_token stop) {
        for (Item item : allItems) {
            if (stop.stop_requested()) return;
            if (worker_->isGranted(item)) continue;
            const bool found = ask(item, false);
            QMetaObject::invokeMethod(this, [this, item, found] { finishAsk(item, found); }, Qt::QueuedConnection);
        }
    });
}

}  // namespace tessaloom
