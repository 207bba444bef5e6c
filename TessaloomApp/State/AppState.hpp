#pragma once
#include "TessaloomApp/Desktop/UserIdle.hpp"
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/Model/BackgroundJobs.hpp"
#include "TessaloomApp/Model/Organizer.hpp"
#include "TessaloomApp/State/AppStateOptions.hpp"
#include "TessaloomApp/State/Navigation.hpp"
#include "TessaloomApp/State/SettingsKeys.hpp"
#include "TessaloomCore/Memory/Consolidator.hpp"
#include "TessaloomCore/Models/AppPhase.hpp"
#include "TessaloomCore/Models/OnboardingFlow.hpp"
#include "TessaloomCore/Resume/TaskList.hpp"
#include "TessaloomCore/Storage/InstanceLock.hpp"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <optional>
#include <stop_token>
#include <thread>

namespace tessaloom {

class ActivityLogState;
class ChatState;
class CalendarState;
class ConnectionState;
class EventStore;
class TLDatabase;
class ConnectorAuth;
class ConnectorSignIns;
class EraseState;
class ReviewState;
class GraphState;
class StorageState;
class RecordingState;
class FileSuggestionState;
class SerialExecutor;
class TaskState;
struct ChatBackend;

// The one application-wide state: it builds every long-lived service once,
// moves the program through its phases, runs the service loops while the
// phase is ready, and publishes what the screens show. Lives on the GUI
// thread; work that blocks runs on worker threads and comes back through
// queued calls. Every change of a published value emits `changed()`.
class AppState : public QObject {
    Q_OBJECT
public:
    explicit AppState(AppStateOptions options = {}, QObject* parent = nullptr);
    // A state for rendering screens with sample values: it takes no lock,
    // opens no database of its own (it keeps `database` when one is given),
    // reads no stored settings and builds no service; `bootstrap()` does
    // nothing on it. `preview` fills in the sample values once, before the
    // constructor returns. Main thread only.
    struct Preview {};
    AppState(Preview, std::unique_ptr<TLDatabase> database, const std::function<void(AppState&)>& preview,
             QObject* parent = nullptr);
    ~AppState() override;

    // A state made for previews: nothing reaches the system, network or settings.
    bool isPreview() const { return isPreview_; }
    // Seconds between the looks for records due to be organised.
    double batchInterval() const { return options_.batchInterval; }

    // Published values.
    AppSettings settings;
    // Why API keys could not be read or kept, in Korean (see `keys()`).
    std::optional<std::string> keyStorageProblem;
    AppPhase phase = AppPhase::login;
    std::optional<QString> startupError;
    bool bootstrapped = false;
    std::optional<OnboardingStep> onboardingStep;
    PermissionGrants permissionGrants;
    MainTab selectedTab;
    RecordsSection recordsSection;
    SettingsSection settingsSection;
    CustomizeSection customizeSection = CustomizeSection::connectors;
    // Fixed at start: the chat screen comes on screen on its results pane.
    bool showsChatResultsOnOpen = false;
    CollectorStatus status;
    std::int64_t todayCount = 0;
    std::int64_t pendingCount = 0;
    QString lastBatchText = QStringLiteral("아직 정리한 적 없음");
    bool batchRunning = false;
    std::optional<bool> batchResult;
    // While organizing fails: the last failure as a short line with its
    // secrets masked; cleared by the next applied batch.
    std::optional<QString> batchFailure;
    std::int64_t graphVersion = 0;

    // Another running copy holds the instance lock: the request goes to it.
    bool lockHeldElsewhere() const { return lockHeldElsewhere_; }
    bool hasServices() const { return coordinator_ != nullptr; }
    bool servicesRunning() const { return servicesRunning_; }
    TLDatabase* database() const { return db_.get(); }
    // Connector sign-in and tokens, over the same secret store as the keys,
    // the sign-ins as last read from it, and the settings' API keys.
    ConnectorAuth& connectors() const { return *connectors_; }
    ConnectorSignIns& signIns() const { return *signIns_; }
    SettingsKeys& keys() { return keys_; }
    const std::string& databasePath() const { return databasePath_; }
    QString screenName() const;

    // Reads the sign-in status and decides the phase; once per process.
    void bootstrap();
    // The first reads, held until `start()` where `firstReadsWait` says so.
    FirstReads& firstReads() { return firstReads_; }
    void completeOnboarding();
    void advanceOnboarding();
    // Decides the phase from the sign-in, the settings and the first run.
    void updatePhase();
    // Starts a fresh copy of the program and quits this one once it runs.
    bool relaunch();
    void handleAuthLossIfNeeded();
    void togglePause();
    void selectTab(MainTab tab);

    // Saves the settings and hands new clients and switches to the services.
    void applySettings();
    void refresh();
    // One organizing run: up to 20 passes back to back while the backlog
    // drains. `force` runs even with batching switched off.
    void runBatch(bool force);

    // One pass of the idle-time maintenance loop: consolidates when it is
    // due, nothing else is busy, the user is away and the power allows it.
    void maintenancePass();

    // The feature states this owner builds and wires; each lives as long as
    // this state and announces its changes through `changed()` as well.
    ActivityLogState& activityLog() const { return *activityLog_; }
    GraphState& graph() const { return *graph_; }
    StorageState& storage() const { return *storage_; }
    // Erasing graph nodes, whose progress the review's apply shares.
    EraseState& eraser() const { return *erase_; }
    ReviewState& review() const { return *review_; }
    // The AI connection: sign-in, model lists, usage and connection tests.
    ConnectionState& connection() const { return *connection_; }
    // The task list, the task and node details beside it, and resuming.
    TaskState& tasks() const { return *tasks_; }
    // Voice recordings and what is kept of windows; file suggestions (and the file manager).
    RecordingState& recording() const { return *recording_; }
    FileSuggestionState& files() const { return *files_; }

    // Closes what must not be cut off and stops the services as the program quits.
    void shutdown();

    std::shared_ptr<LLMClient> makeClient() const;
    std::shared_ptr<LLMClient> makeQuickClient() const;
    ActivityJudging makeJudge() const;

    // The chat: the one controller, none without a database or in a preview.
    // Its automation loop runs while the services do. `askAbout` opens a new
    // conversation focused on the task; `askInChat` opens one and sends the
    // question (blank text does nothing).
    ChatState* chat() const { return chat_ ? chat_.get() : previewChat_.get(); }
    // A preview state has no chat controller of its own; it shows this one.
    void setPreviewChat(std::shared_ptr<ChatState> chat) { previewChat_ = std::move(chat); }
    void askAbout(const TaskSummary& task);
    void askInChat(const std::string& text);
    // A new backend of the chat connection as the settings are now.
    ChatBackend makeChatBackend() const;
    // The user defaults; screens keep small preferences of their own there.
    UserDefaults& userDefaults() const { return *defaults_; }
    // The calendar: its one service and the announcement of its suggestions.
    CalendarState& calendar() const { return *calendar_; }
    // Opens the tray panel as a click on the tray icon does; set by the tray.
    std::function<void()> openTrayPanel;
    // No notification server answered the notifier's last question.
    bool notificationsDenied = false;

signals:
    void changed();

private:
    AppState(AppStateOptions options, QObject* parent, bool preview);
    void startServices();
    void stopServices();
    void makeChat();
    void scheduleBatch();
    void scheduleMaintenance();
    double secondsSinceLastInput();
    void batchPass(bool force, int passes, bool applied);
    void finishBatch(bool force, bool failed, bool applied);
    void publish() { emit changed(); }
    void logPhase();
    // Runs `job` on a worker thread of its own; returns the worker's stop
    // source. Finished workers are joined at the next start.
    std::stop_source startWorker(std::function<void(std::stop_token)> job);

    // Hands the settings as they are to the organizer, the consolidator,
    // the file suggestions and the recordings.
    void handSettingsToClients();

    // Writes the settings to the defaults file and the keyring; a preview
    // writes nothing.
    void saveSettings();

    AppStateOptions options_;
    bool isPreview_ = false;
    FirstReads firstReads_;
    UserDefaults* defaults_;
    std::shared_ptr<SecretVault> vault_;
    SettingsKeys keys_;
    UserIdle idle_;
    std::string databasePath_;
    InstanceLock instanceLock_;
    bool lockHeldElsewhere_ = false;
    std::shared_ptr<CodexAuthManager> codexAuth_;
    // Before the database and the workers: it outlives every run that uses
    // its host, and its jobs on the workers are joined before it goes.
    std::unique_ptr<ConnectionState> connection_;
    std::unique_ptr<ConnectorAuth> connectors_;
    std::unique_ptr<ConnectorSignIns> signIns_;
    std::unique_ptr<TLDatabase> db_;
    std::unique_ptr<EventStore> store_;
    // After the database: it goes first, its runs stopped.
    std::unique_ptr<ChatState> chat_;
    std::shared_ptr<ChatState> previewChat_;
    std::unique_ptr<ActivityLogState> activityLog_;
    std::unique_ptr<GraphState> graph_;
    std::unique_ptr<EraseState> erase_;
    std::unique_ptr<ReviewState> review_;
    std::unique_ptr<CollectorCoordinator> coordinator_;
    std::unique_ptr<Organizer> organizer_;
    std::unique_ptr<Consolidator> consolidator_;
    std::unique_ptr<StorageState> storage_;  // after the consolidator its runs use
    std::unique_ptr<FileSuggestionState> files_;
    // After the file suggestions: its processing runs file transcripts there.
    std::unique_ptr<RecordingState> recording_;
    std::shared_ptr<SuggestionNotifier> notifier_;
    std::unique_ptr<TaskState> tasks_;  // after the storage state its pins use
    bool servicesRunning_ = false;
    bool bootstrapLogged_ = false;
    bool bootstrapping_ = false;
    std::shared_ptr<std::stop_source> serviceStop_;  // the services' current run
    QTimer refreshTimer_;
    QTimer batchTimer_;
    QTimer maintenanceTimer_;
    std::shared_ptr<std::atomic<std::uint64_t>> statusGeneration_;

    std::unique_ptr<CalendarState> calendar_;
    // Declared last so that they are joined before anything they use goes.
    std::unique_ptr<SerialExecutor> grantsReader_;  // made at the first phase line
    BackgroundJobs workers_;
    std::jthread batchWorker_;
};

}  // namespace tessaloom
