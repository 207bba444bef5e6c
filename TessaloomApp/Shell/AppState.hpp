#pragma once
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/Recording/RecordingProblem.hpp"
#include "TessaloomApp/Shell/BackgroundJobs.hpp"
#include "TessaloomApp/Shell/AppFeatures.hpp"
#include "TessaloomApp/Shell/CleanupPreview.hpp"
#include "TessaloomApp/Shell/EraseAsk.hpp"
#include "TessaloomApp/Shell/Organizer.hpp"
#include "TessaloomApp/Shell/SuggestionNotifier.hpp"
#include "TessaloomApp/Views/Files/FileField.hpp"
#include "TessaloomCollectors/CollectorCoordinator.hpp"
#include "TessaloomCore/Files/FileSuggestion.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuth.hpp"
#include "TessaloomCore/Memory/Consolidator.hpp"
#include "TessaloomCore/LLM/Codex/CodexModels.hpp"
#include "TessaloomCore/Models/AppPhase.hpp"
#include "TessaloomCore/Models/OnboardingFlow.hpp"
#include "TessaloomCore/Files/FolderIndex.hpp"
#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Models/BatchRecord.hpp"
#include "TessaloomCore/Models/NodeRef.hpp"
#include "TessaloomCore/Models/Observation.hpp"
#include "TessaloomCore/Recording/IncrementalTranscription.hpp"
#include "TessaloomCore/Recording/RecordingPipeline.hpp"
#include "TessaloomCore/Resume/ResumePlanner.hpp"
#include "TessaloomCore/Resume/TaskList.hpp"
#include "TessaloomCore/Resume/TaskMaterials.hpp"
#include "TessaloomCore/Storage/InstanceLock.hpp"
#include "TessaloomCore/Storage/RetentionPolicy.hpp"
#include "TessaloomCore/Storage/StorageUsage.hpp"
#include "TessaloomCore/Upkeep/ReviewProposal.hpp"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <thread>

namespace tessaloom {

class AudioRecording;
class ChatState;
class CalendarService;
class CodexAuthManager;
class LiveTranscriptions;
class EventStore;
class FolderSuggester;
class SecretVault;
class TLDatabase;
class UserDefaults;
class ConnectorAuth;
class X11Display;
class Workspace;
class GraphTx;
struct NodeDetail;
struct ChatBackend;
struct ChatStateOptions;

// Where the app state keeps its files; the defaults are the user's own.
struct AppStateOptions {
    std::optional<std::string> databasePath;  // TLDatabase::defaultPath() when absent
    UserDefaults* defaults = nullptr;         // UserDefaults::standard() when absent
    std::shared_ptr<SecretVault> vault;       // the Secret Service when absent
    CollectorEnvironment collectorEnvironment;
    // The ChatGPT sign-in and the host of its model list, usage and
    // responses; the user's own sign-in file and the ChatGPT web host when
    // absent.
    std::shared_ptr<CodexAuthManager> codexAuth;
    std::optional<std::string> codexHost;
    // How long a verified model list of one account is trusted before a
    // launch verifies the models again.
    double modelListTTL = 12 * 3600;
    // Loop periods in seconds; tests shorten them.
    double refreshInterval = 5;
    double batchInterval = 60;
    // The first batch after the services start; `batchInterval` when absent.
    std::optional<double> firstBatchDelay;
    double maintenanceInterval = 600;
    // What the maintenance pass asks before it consolidates: seconds since the
    // user's last input (the X display's when absent) and whether the power
    // allows the work (the kernel's power supplies when absent).
    std::function<double()> secondsSinceLastInput;
    std::function<bool()> allowsMaintenance;

    // Voice recordings: the recorder and its permission check (the desktop's
    // sound server when absent), the engines of the live transcription and
    // the whole-file transcriber behind it (the shared Whisper engine, then
    // the speech recogniser, when absent), the folder of transcript files
    // ("Documents/OMBRIK 녹음" of the home folder when absent) and the period
    // of the audio expiry.
    std::shared_ptr<AudioRecording> recorder;
    std::shared_ptr<RecordingPermissions> recordingPermissions;
    std::function<void()> livePrewarm;
    IncrementalTranscription::ChunkTranscriber liveChunk;
    std::shared_ptr<Transcribing> fileTranscriber;
    std::optional<std::filesystem::path> recordingTextFolder;
    double recordingExpiryInterval = 86400;
    // File-filing suggestions. The notifier announces them (none: nothing is
    // announced); `chooseFolder` asks the user for a folder, starting in the
    // given one (a folder dialog when absent; none when cancelled);
    // `revealFile` shows a file in the file manager (the desktop's when
    // absent). A download is looked at this long after it was reported.
    std::shared_ptr<SuggestionNotifier> notifier;
    std::function<std::optional<std::string>(const std::string& start)> chooseFolder;
    std::function<void(const std::string& path)> revealFile;
    double downloadSettleSeconds = 1.5;
    // Opens what a resume or a graph item names (the desktop's when absent).
    std::shared_ptr<Workspace> workspace;
    // Adjusts the chat controller's options before it is made (the
    // connectors are this state's own unless it sets others).
    std::function<void(ChatStateOptions&)> prepareChat;
};

// A plan waiting for the user in the resume sheet; a new request is a new
// sheet.
struct ResumeRequest {
    std::string id;  // fresh for every request
    ResumePlan plan;
    bool operator==(const ResumeRequest&) const = default;
};

// The recording being captured.
struct ActiveRecording {
    std::int64_t id = 0;
    double startedAt = 0;  // seconds since 1970, as the row's
    bool operator==(const ActiveRecording&) const = default;
};

// What the recording lifecycle asks of features that come with their own
// screens and services; each may be left empty.
struct RecordingHooks {
    // Files a transcript: the id of the filing suggestion made, or none. Runs
    // on the processing thread and may block.
    std::function<std::optional<std::int64_t>(const Recording&, const std::string& excerpt)> suggestFolder;
    // Posts the pending filing suggestion of a transcript as its notification.
    std::function<void(const FileSuggestion&)> notifySuggestion;
    // Delivers a plain notification: title, body, identifier.
    std::function<void(const std::string&, const std::string&, const std::string&)> notify;
};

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

    // True for a state made for previews: code that would reach the system,
    // the network or the stored settings checks it.
    bool isPreview() const { return isPreview_; }
    // Seconds between the looks for records due to be organised.
    double batchInterval() const { return options_.batchInterval; }

    // Published values.
    AppSettings settings;
    // Why API keys could not be read or kept (a locked or absent keyring),
    // in Korean; none when they are.
    std::optional<std::string> keyStorageProblem;
    AppPhase phase = AppPhase::login;
    std::optional<QString> startupError;
    bool bootstrapped = false;
    std::optional<OnboardingStep> onboardingStep;
    PermissionGrants permissionGrants;
    bool loginBlocked = false;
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
    CodexAuthStatus codexStatus;
    std::optional<DeviceCode> deviceCode;
    std::optional<QString> codexMessage;
    std::vector<CodexModel> codexModels;      // usable for organizing
    std::vector<CodexModel> chatCodexModels;  // usable for chat
    bool codexModelsLoading = false;
    std::optional<QString> codexModelsError;
    std::optional<QString> chatCodexModelsError;
    std::optional<CodexUsage> codexUsage;
    std::optional<QString> llmTestResult;
    std::optional<bool> llmTestPassed;  // none while a test runs or before the first
    bool llmTesting = false;
    std::optional<QString> chatTestResult;
    bool chatTesting = false;
    std::int64_t graphVersion = 0;
    bool consolidating = false;
    std::optional<Consolidator::Report> consolidationReport;
    // The weekly tidy-up review: the pending proposals as last read, the
    // sheet that shows them, and a planning run under way.
    std::vector<ReviewProposal> reviewProposals;
    bool reviewSheetOpen = false;
    bool reviewRunning = false;
    // An erase of graph nodes or an apply of review proposals runs; the two
    // exclude each other and share the failure text.
    bool erasing = false;
    std::optional<QString> eraseError;
    // The erase waiting for the user's confirmation (AppState+Erase.cpp).
    std::optional<EraseAsk> eraseAsk;
    // Posts the notice of new review proposals (count, summary); nothing is
    // posted while unset.
    std::function<void(std::int64_t fresh, const QString& summary)> notifyReview;

    // Voice recordings (AppStateRecording.cpp).
    std::optional<ActiveRecording> activeRecording;
    std::optional<RecordingPipeline::Step> recordingWork;
    std::optional<RecordingProblem> recordingProblem;
    std::vector<Recording> recordings;  // newest first
    RecordingHooks recordingHooks;

    // Retention, storage and cleanup (AppState+Retention.cpp).
    RetentionPolicy retention = RetentionPolicy::standard;
    std::vector<RetentionPin> retentionPins;  // oldest first
    bool pruneConsented = false;
    std::optional<std::string> rawRecordsSince;  // first day whose screen text is still kept
    std::optional<StorageUsage> storageUsage;
    // The last measurement failed: the storage page says so rather than wait.
    bool storageUsageFailed = false;
    std::optional<CleanupPreview> cleanupPreview;

    // The activity log (AppState+ActivityLog.cpp): the newest observations,
    // newest first, and the newest batch summaries (without their prompts,
    // answers and patches), by id descending; each refresh reads them and
    // publishes only a change.
    std::vector<Observation> recent;
    std::vector<BatchRecord> batches;
    static constexpr int kRecentObservations = 500;
    static constexpr int kRecentBatches = 100;

    // File-filing suggestions (AppState+FileSuggestions.cpp): the waiting
    // ones newest first, then one page of decided ones.
    std::vector<FileSuggestion> fileSuggestions;
    int fileHistoryPage = 0;
    std::int64_t fileHistoryTotal = 0;
    std::optional<std::string> fileError;
    QString fileBadge;  // the number of waiting suggestions, empty when none

    // Whether another running copy holds the instance lock; the program then
    // hands its request over instead of starting (see AppEntry).
    bool lockHeldElsewhere() const { return lockHeldElsewhere_; }
    bool hasServices() const { return coordinator_ != nullptr; }
    bool servicesRunning() const { return servicesRunning_; }
    TLDatabase* database() const { return db_.get(); }
    // Connector sign-in and tokens, over the same secret store as the keys.
    ConnectorAuth& connectors() const { return *connectors_; }
    const std::string& databasePath() const { return databasePath_; }
    QString screenName() const;

    // Reads the sign-in status and decides the phase; once per process.
    void bootstrap();
    void completeOnboarding();
    void advanceOnboarding();
    // Decides the phase from the sign-in, the settings and the first run.
    void updatePhase();
    // Starts a fresh copy of the program and quits this one once it runs.
    bool relaunch();
    void handleAuthLossIfNeeded();
    // Makes `id` the chat's ChatGPT model and saves the settings; an empty
    // or unchanged id changes nothing. The running clients stay as they are:
    // the chat builds its client anew for each turn.
    void selectChatModel(const std::string& id);
    void togglePause();
    // The AI connection. Each call returns at once; its result arrives as
    // published values and `changed()`.
    void startCodexLogin();
    void cancelCodexLogin();
    void copyDeviceCode();
    void logoutCodex();
    void refreshCodexStatus();
    // Lists and verifies the account's models; `then` runs on this thread
    // once the request it started has ended, at once when it starts none,
    // and never when the request is stopped.
    void loadCodexModels(bool force, std::function<void()> then = {});
    void cancelCodexModelLoading(bool clear);
    void updateCodexModelProviders();
    void loadCodexUsage();
    // Tests the organizing connection of `candidate` (the saved settings when
    // absent) without applying it; only the newest test writes its result.
    void testLLM(std::optional<AppSettings> candidate = std::nullopt);
    void testChatLLM();
    static QString friendlyModelError(const QString& message);
    void selectTab(MainTab tab);
    void setTaskDetailOpen(bool open);
    bool taskDetailOpen() const { return taskDetailOpen_; }
    // Shows the detail of one task beside the task list.
    void openTaskDetail(std::int64_t taskId);
    std::optional<std::int64_t> selectedTaskId;  // the task in the detail

    // The task list and the detail's navigation (AppState+Tasks.cpp). The
    // reads answer empty when the database is missing or a read fails.
    std::vector<TaskSummary> taskList;  // tasks with sessions, most recent first
    bool taskListRead = false;          // the first read of the list has come back
    std::vector<std::pair<std::string, double>> offTaskToday;  // app name, seconds; most first
    std::optional<NodeRef> openNode;  // shown in the detail instead of the task
    std::vector<NodeRef> nodeTrail;   // the nodes to go back to, oldest first
    // Rebuilds both lists on a worker thread and publishes only what changed;
    // `refreshTasksNow` does the same on this thread before it returns.
    void refreshTasks();
    void refreshTasksNow();
    std::vector<SessionSummary> sessions(std::int64_t taskId) const;
    TaskMaterials taskMaterials(std::int64_t taskId) const;
    // Finds the task in the list (refreshing it once when missing) and shows it.
    void openTaskDetail(const std::string& taskKey);
    void openNodeDetail(const NodeRef& node, bool fromDetail);
    void backNode();
    std::optional<NodeDetail> nodeDetail(const NodeRef& node) const;
    // Keeps the task's raw records from pruning, or lets them go again.
    void toggleTaskPin(const std::string& taskKey);

    // Resume (AppState+Resume.cpp). Preparing publishes `resumeRequest` and
    // brings the main window forward; nothing happens for a node that is
    // neither a task nor a session, or when it cannot be read.
    std::optional<ResumeRequest> resumeRequest;
    void prepareResume(const std::string& label, const std::string& key);
    void prepareResumeTask(std::int64_t taskId);
    void prepareResumeSession(std::int64_t sessionId);
    void dismissResume();
    // Closes the sheet and opens the plan's ticked items: folders at once,
    // 1.2 seconds later (at once without folders) files, pages per browser
    // and applications. Only web, mail and file addresses are opened; files
    // that would run (executables, scripts, desktop entries, AppImages) are
    // shown in the file manager instead, and paths that are gone are skipped.
    void runResume(const ResumePlan& plan);
    void openGraphItem(const std::string& uri);
    void openApp(const std::string& bundle);
    Workspace& workspace() const { return *workspace_; }

    // Saves the settings and hands new clients and switches to the services.
    void applySettings();
    // Whether the program starts at login (the settings' switch), and the
    // switch's action: writes or removes the login item only on the user's
    // word; the failure's text, none when it worked.
    static bool launchAtLogin();
    static std::optional<std::string> setLaunchAtLogin(bool on);
    void refresh();
    // One organizing run: up to 20 passes back to back while the backlog
    // drains. `force` runs even with batching switched off.
    void runBatch(bool force);

    // One consolidation run (usage ledger, digests and, with `prune`, the
    // pruning the user agreed to) on a worker thread; does nothing while one
    // runs. Its report is published when it ends. Returns whether it started.
    bool runConsolidation(bool prune);
    // One pass of the idle-time maintenance loop: consolidates when it is
    // due, nothing else is busy, the user is away and the power allows it.
    void maintenancePass();

    // Plans the weekly review when it is due: once a local day, while the
    // user is away, the power allows it and nothing else is busy; a failed
    // run waits a day.
    void reviewIfDue();
    // One planning run on a worker thread, whatever the schedule; stores the
    // proposals and announces new ones.
    void runReview();
    // Carries out the proposals chosen in the sheet (`selected` among
    // `shown`) and dismisses the other shown ones, in one write.
    void applyReview(const std::set<std::int64_t>& selected, const std::set<std::int64_t>& shown);
    // The review notice was opened: the main window on the tasks tab, the
    // sheet when anything is pending.
    void openReview();
    // "yyyy-MM-dd" of the time in the zone (the machine's own when empty).
    static std::string reviewDay(double time, std::string_view timeZone = {});
    // "업무 합치기 2 · 끝난 할 일 1": the count of each kind, in kind order.
    static QString reviewSummary(const std::vector<ReviewProposal>& proposals);
    // The title of a kind of proposal ("업무 합치기").
    static QString reviewKindTitle(ReviewProposal::Kind kind);
    // The review sheet opens and closes with this; closing decides nothing.
    void setReviewSheetOpen(bool open);
    void clearEraseError();
    // Retention, storage, cleanup and pins. None reports an error: a failed
    // read or write leaves the published values as the next reload finds them.
    void loadRetentionState();
    void updateRetention(const RetentionPolicy& policy);
    // Measures on a worker thread; `storageUsage` follows when it ends, none
    // with `storageUsageFailed` set when the measurement failed.
    void refreshStorage();
    // Consolidates without pruning, then publishes what a cleanup would delete.
    void prepareCleanup();
    // Records the first consent when the preview asks for it, closes the
    // preview and consolidates with pruning.
    void confirmCleanup();
    void dismissCleanup();
    std::vector<Digest> digests(const std::string& taskKey) const;
    void editDigest(std::int64_t id, const std::string& body);
    bool isTaskPinned(const std::string& taskKey) const;
    bool isDayPinned(double time) const;
    void toggleDayPin(double time);

    // Reads behind the activity log. The first two are one keyed read each on
    // this thread; none when there is no database, no such row or the read
    // fails. The paged reads run on a worker thread and hand their result to
    // `then` on this thread (never once this state is gone); a failed read
    // hands empty lists.
    std::optional<std::string> screenText(std::int64_t textId) const;
    std::optional<BatchRecord> batchDetail(std::int64_t id) const;
    void olderBatches(std::int64_t beforeId, std::function<void(std::vector<BatchRecord>)> then);
    void batchObservations(std::vector<std::int64_t> batchIds, std::function<void(std::vector<Observation>)> then);
    void setPin(RetentionPin::Kind kind, const std::string& key, bool on);

    // Erasing one graph node with the raw records behind it
    // (AppState+Erase.cpp). The preview is a dry run: none without a database
    // or when it fails. Asking publishes `eraseAsk`, or clears it for a node
    // that is gone or may not be erased. `erase` returns at once; it waits for
    // a running batch, erases in one write, deletes the files behind it under
    // the data folder and compacts the database, with `erasing` set all along.
    std::optional<TaskEraser::Report> erasePreview(const NodeRef& ref) const;
    void askErase(const NodeRef& ref);
    void erase(const NodeRef& ref, bool excludeApp);

    // The graph page's documents (AppState+Graph.cpp): what it draws first
    // (tasks, projects, themes, the links among them and the whole graph's
    // counts) and one node's neighbourhood of at most `limit` links, each
    // written off the GUI thread from one read and handed to `then` here;
    // each call is answered, {"nodes":[],"links":[]} without a database or
    // when the read fails.
    void graphCoreJSON(std::function<void(std::string)> then);
    void graphNodeJSON(std::int64_t id, int limit, std::function<void(std::string)> then);

    // File-filing suggestions. Each runs on the GUI thread; a download's flow
    // and an index build go on in the background and return here.
    void fileDownloaded(const std::string& path, const std::optional<std::string>& origin);
    // Calls `then` with the cached index, or with a fresh one once built; a
    // build in flight is shared by every caller that asks meanwhile.
    void currentFolderIndex(std::function<void(const FolderIndex&)> then);
    static std::vector<std::string> recentContext(const std::vector<Observation>& observations, double since);
    void refreshFileSuggestions();
    int pendingFileSuggestions() const;
    // The task field of each suggestion whose context names a task of the
    // task list that has one, coloured as the tasks screen colours it.
    FileFieldMap fileFields(const std::vector<FileSuggestion>& suggestions) const;
    static FileFieldMap fileFields(const std::vector<FileSuggestion>& suggestions,
                                   const std::vector<TaskSummary>& tasks);
    void setFileHistoryPage(int page);
    void clearFileError();
    void acceptSuggestion(const FileSuggestion& suggestion);
    void chooseFolderAndMove(const FileSuggestion& suggestion);
    void ignoreSuggestion(const FileSuggestion& suggestion);
    void undoSuggestion(const FileSuggestion& suggestion);
    void revealSuggestionFile(const FileSuggestion& suggestion);
    // Shows the file selected in the file manager (its folder where none answers).
    void revealInFileManager(const std::string& path);
    static std::string revealPath(const FileSuggestion& suggestion);
    void handleNotificationAction(SuggestionNotifier::Action action, std::int64_t id);
    // Told of every file a decision moved, so that a moved transcript is
    // followed by its recording.
    std::function<void(const std::string& from, const std::string& to)> onSuggestionFileMoved;
    bool folderIndexCached() const { return folderIndex_.has_value(); }

    // Closes what must not be cut off and stops the services; called as the
    // program quits.
    void shutdown();

    // Voice recordings. None of them fails towards the caller: failures are
    // published as `recordingProblem` or logged. Each returns at once; `done`
    // runs on this thread when its work has ended (never once this state is
    // gone).
    void startRecording(std::function<void()> done = {});
    void stopRecording();
    // Stops the recorder and closes the row of the recording being captured;
    // its id, none when nothing was captured.
    std::optional<std::int64_t> closeActiveRecording();
    // Queues a recording for processing; recordings are processed one at a
    // time in the order queued, and one already queued is not queued again.
    void enqueueRecording(std::int64_t id, std::function<void()> done = {});
    // Picks up what a previous run left unfinished.
    void resumeRecordings(std::function<void()> done = {});
    void retranscribe(const Recording& recording, std::function<void()> done = {});
    void deleteRecording(const Recording& recording);
    // "recording:<id>" → the transcript file when it exists.
    std::optional<std::filesystem::path> recordingTextURL(const std::string& key) const;
    void openRecordingText(const std::string& key);
    void recordingTextMoved(const std::optional<std::string>& from, const std::string& to);
    void refreshRecordings();
    bool recordingQueued(std::int64_t id) const { return queuedRecordingIds_.contains(id); }

    std::shared_ptr<LLMClient> makeClient() const;
    std::shared_ptr<LLMClient> makeQuickClient() const;
    ActivityJudging makeJudge() const;

    // The chat (AppState+Chat.cpp): the one controller, none without a
    // database or in a preview. Its automation loop runs while the services
    // do. `askAbout` opens a new conversation focused on the task;
    // `askInChat` opens one and sends the question (blank text does nothing).
    ChatState* chat() const { return chat_ ? chat_.get() : previewChat_.get(); }
    // A preview (snapshot) state has no controller of its own; it shows this
    // one, which several preview states may share.
    void setPreviewChat(std::shared_ptr<ChatState> chat) { previewChat_ = std::move(chat); }
    void askAbout(const TaskSummary& task);
    void askInChat(const std::string& text);
    // A new backend of the chat connection as the settings are now.
    ChatBackend makeChatBackend() const;
    // The user defaults the state reads and writes; screens keep their own
    // small preferences there (the chat's search panel offsets).
    UserDefaults& userDefaults() const { return *defaults_; }
    // The calendar (AppState+Calendar.cpp): the one calendar service, which
    // exists whether or not the calendar feature is on; only with it on is
    // it attached, are new suggestions announced and notification answers
    // taken.
    CalendarService& calendar() const { return *calendar_; }
    void attachCalendar(TLDatabase* db, Organizer* organizer);
    // Announces at most `limit` suggestions not announced before; how many.
    int announceEventSuggestions(int limit);
    void handleEventNotificationAction(SuggestionNotifier::EventAction action, std::int64_t id);
    // Opens the tray panel as a click on the tray icon does; set by the tray.
    std::function<void()> openTrayPanel;
    // No notification server answered the notifier's last question.
    bool notificationsDenied = false;

signals:
    void changed();

private:
    AppState(AppStateOptions options, QObject* parent, bool preview);
    // Reads the sign-in status off the GUI thread and hands it back on it;
    // none when it cannot be read.
    void readSignInStatus(std::function<void(std::optional<CodexAuthStatus>)> then);
    void startServices();
    void stopServices();
    void makeChat();
    void scheduleBatch();
    void scheduleMaintenance();
    double secondsSinceLastInput();
    void batchPass(bool force, int passes, bool applied);
    void finishReview(std::optional<std::vector<ReviewProposal>> planned, const std::string& failure, double now);
    void applyChosen(const std::set<std::int64_t>& selected, const std::set<std::int64_t>& shown);
    void eraseOnceIdle(const NodeRef& ref, bool excludeApp);
    void finishErase(const NodeRef& ref, bool excludeApp, const TaskEraser::Report& report);
    void reloadReviewProposals();
    void finishBatch(bool force, bool failed, bool applied);
    CollectorSettings collectorSettings() const;
    // Publishes a finished consolidation and runs what waited for it.
    void finishConsolidation(Consolidator::Report report);
    void planCleanup();
    // File suggestions: the suggester built from the current settings, the
    // downloads' callback, and what applying the settings changes.
    void installFileSuggestions();
    void buildSuggester();
    CollectorCoordinator::OnFileAppeared downloadCallback();
    void suggestFor(const std::string& path, const std::optional<std::string>& origin);
    void fileMoved(const std::string& from, const std::string& to);
    // Files a finished transcript; runs on the processing thread and waits
    // for the GUI thread's index and context. The id of the suggestion made.
    std::optional<std::int64_t> suggestRecordingFolder(const Recording& recording, const std::string& excerpt,
                                                       std::stop_token stop);
    void publishBadge();
    void refreshActivity();
    void publish() { emit changed(); }
    // Runs `job` on a worker thread of its own; returns the worker's stop
    // source. Finished workers are joined at the next start.
    std::stop_source startWorker(std::function<void(std::stop_token)> job);
    // Writes a graph document on a worker from one read and hands it to
    // `then` on the GUI thread.
    void readGraphDocument(std::function<std::string(GraphTx&, std::stop_token)> write,
                           std::function<void(std::string)> then);
    void applyModelLists(std::uint64_t id, bool organize, bool chat, const struct ModelListOutcome& outcome);
    std::string codexHost() const;

    // Voice recordings (AppStateRecording.cpp).
    void setUpRecordings();
    void makeRecordingPipeline();
    void startRecordingLoop();
    void expireRecordingAudio();
    void beginRecording(const std::optional<RecordingProblem>& problem);
    void processNextRecording();
    void finishRecordingRun(std::int64_t id);
    void publishRecordingStep(std::uint64_t token, const RecordingPipeline::Step& step);
    void discardLiveSession(const std::string& audioPath);
    void notifyRecordingReady(const Recording& r);
    void closeRecordingsForQuit();

    // Writes the settings to the defaults file and the keyring, leaving the
    // keys the keyring could not give listed and untouched; a preview writes
    // nothing.
    void saveSettings();

    AppStateOptions options_;
    bool isPreview_ = false;
    UserDefaults* defaults_;
    std::shared_ptr<SecretVault> vault_;
    AppSettings::KeyStorage keyStorage_;
    std::string databasePath_;
    InstanceLock instanceLock_;
    bool lockHeldElsewhere_ = false;
    std::shared_ptr<CodexAuthManager> codexAuth_;
    std::unique_ptr<ConnectorAuth> connectors_;
    std::unique_ptr<TLDatabase> db_;
    std::unique_ptr<EventStore> store_;
    // After the database: it goes first, its runs stopped.
    std::unique_ptr<ChatState> chat_;
    std::shared_ptr<ChatState> previewChat_;
    std::unique_ptr<CollectorCoordinator> coordinator_;
    std::unique_ptr<Organizer> organizer_;
    std::unique_ptr<Consolidator> consolidator_;
    std::vector<std::function<void()>> afterConsolidation_;  // run once the current run has ended
    std::shared_ptr<FolderSuggester> suggester_;
    std::shared_ptr<SuggestionNotifier> notifier_;
    std::shared_ptr<Workspace> workspace_;
    std::uint64_t taskListGeneration_ = 0;
    void publishTaskLists(std::vector<TaskSummary> tasks,
                          std::optional<std::vector<std::pair<std::string, double>>> offTask);
    void prepareResumeNode(const GraphNode& node);
    void openPlanned(const ResumePlan::Item& item);
    void openFileSafely(const std::string& path, const std::optional<std::string>& with);
    std::optional<FolderIndex> folderIndex_;
    double folderIndexAt_ = 0;
    bool folderIndexBuilding_ = false;
    std::vector<std::function<void(const FolderIndex&)>> folderIndexWaiters_;
    std::unique_ptr<X11Display> idleDisplay_;  // opened by the first maintenance pass that asks
    bool servicesRunning_ = false;
    bool bootstrapLogged_ = false;
    bool bootstrapping_ = false;
    bool loginRunning_ = false;
    bool taskDetailOpen_ = false;
    std::shared_ptr<std::stop_source> serviceStop_;  // the services' current run
    QTimer refreshTimer_;
    QTimer batchTimer_;
    QTimer maintenanceTimer_;
    std::shared_ptr<std::atomic<std::uint64_t>> statusGeneration_;
    std::uint64_t modelRequest_ = 0;  // the newest model-list request; 0 when none may write
    std::uint64_t modelRequestCounter_ = 0;
    std::stop_source modelStop_;
    std::vector<std::function<void()>> modelWaiters_;
    std::uint64_t llmTest_ = 0;
    std::stop_source llmTestStop_;

    // Voice recordings.
    std::shared_ptr<AudioRecording> recorder_;
    std::shared_ptr<RecordingPermissions> recordingPermissions_;
    std::shared_ptr<LiveTranscriptions> liveTranscriptions_;
    std::shared_ptr<RecordingPipeline> recordingPipeline_;
    std::deque<std::pair<std::int64_t, std::function<void()>>> recordingQueue_;
    std::set<std::int64_t> queuedRecordingIds_;
    bool recordingRunning_ = false;
    std::uint64_t recordingStepToken_ = 0;
    std::uint64_t recordingLoopGeneration_ = 0;
    QTimer recordingExpiryTimer_;
    std::stop_source recordingStop_;  // stops a run in flight when the program quits
    // The calendar service, and the suggestions announced during the batch
    // run under way.
    std::unique_ptr<CalendarService> calendar_;
    int eventsAnnounced_ = 0;
    void setUpCalendar();
    // Declared last so that they are joined before anything they use goes.
    BackgroundJobs workers_;
    std::jthread authWorker_;
    std::jthread loginWorker_;
    std::jthread batchWorker_;
    std::jthread consolidationWorker_;
    std::jthread recordingWorker_;
};

}  // namespace tessaloom
