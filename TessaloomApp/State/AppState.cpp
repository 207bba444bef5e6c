#include "TessaloomApp/State/AppState.hpp"

#include "TessaloomApp/Desktop/SpeechModelDownload.hpp"
#include "TessaloomApp/Desktop/SuggestionNotifier.hpp"
#include "TessaloomApp/Model/AppFeatures.hpp"

#include "TessaloomApp/State/CalendarState.hpp"
#include "TessaloomApp/State/ConnectionState.hpp"
#include "TessaloomApp/Desktop/Workspace.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Models/MenuBarModel.hpp"

#include "TessaloomApp/Desktop/CollectorAccess.hpp"
#include "TessaloomApp/Desktop/ConnectorDesktop.hpp"
#include "TessaloomApp/Desktop/ConnectorSignIns.hpp"
#include "TessaloomApp/Model/ClientFactory.hpp"
#include "TessaloomApp/Model/ModelErrorText.hpp"
#include "TessaloomApp/State/ActivityLogState.hpp"
#include "TessaloomApp/State/EraseState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/State/GraphState.hpp"
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomApp/State/ReviewState.hpp"
#include "TessaloomApp/State/ShownFailure.hpp"
#include "TessaloomApp/State/StorageState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCollectors/SerialExecutor.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuthManager.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuthStore.hpp"
#include "TessaloomCore/LLM/Codex/CodexOAuthClient.hpp"
#include "TessaloomCore/LLM/Codex/CodexResponsesClient.hpp"
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Memory/LedgerPruning.hpp"
#include "TessaloomCore/Ontology/TBox.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Platform/PowerState.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/FilesToRemove.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/NameText.hpp"
#include "TessaloomCore/Support/SecretText.hpp"
#include "TessaloomCore/Chat/ChatBackend.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QProcess>
#include <algorithm>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <variant>

namespace tessaloom {
namespace {

constexpr int kMaxPassesPerRun = 20;
// Consolidation waits for the user to be away this long; exactly this is enough.
constexpr double kMaintenanceIdleSeconds = 300;

QString clockText() { return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm")); }

std::string prefix(const std::string& text, qsizetype characters) {
    return QString::fromStdString(text).left(characters).toStdString();
}

int msec(double seconds) { return static_cast<int>(seconds * 1000); }

// Whether the power allows background work: the options' answer when they
// give one, else the kernel's power supplies.
bool allowsMaintenance(const AppStateOptions& options) {
    return options.allowsMaintenance ? options.allowsMaintenance() : PowerState::allowsMaintenance();
}

// What the collectors take of the settings.
CollectorSettings collectorSettings(const AppSettings& settings) {
    CollectorSettings c;
    c.captureText = settings.captureText;
    c.captureScreenshots = settings.captureScreenshots;
    c.watchDownloads = settings.watchDownloads;
    c.readChatLogs = settings.readChatLogs;
    c.retentionDays = static_cast<int>(std::clamp<std::int64_t>(settings.retentionDays, 0, AppSettings::kMaxRetentionDays));
    c.excludedBundles = {settings.excludedBundles.begin(), settings.excludedBundles.end()};
    return c;
}

// Brings the main window forward; nothing while there is no window yet.
void bringWindowForward() {
    if (auto& open = WindowOpener::shared().open) open();
}

}  // namespace

AppState::AppState(AppStateOptions options, QObject* parent) : AppState(std::move(options), parent, false) {}

AppState::AppState(Preview, std::unique_ptr<TLDatabase> database, const std::function<void(AppState&)>& preview,
                   QObject* parent)
    : AppState(AppStateOptions(), parent, true) {
    bootstrapped = true;
    tasks_->taskListRead = true;  // a preview shows the tasks its setup wrote
    db_ = std::move(database);
    if (db_) store_ = std::make_unique<EventStore>(*db_);
    preview(*this);
}

AppState::AppState(AppStateOptions options, QObject* parent, bool preview)
    : QObject(parent),
      options_(std::move(options)),
      isPreview_(preview),
      firstReads_(options_.firstReadsWait),
      defaults_(options_.defaults ? options_.defaults : &UserDefaults::standard()),
      vault_(options_.vault ? options_.vault : std::make_shared<SecretServiceVault>()),
      keys_(vault_, *defaults_, settings),
      idle_(options_.collectorEnvironment.displayName),
      databasePath_(options_.databasePath.value_or(TLDatabase::defaultPath())),
      instanceLock_(InstanceLock::forDatabase(databasePath_)),
      statusGeneration_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
    selectedTab = MainTabs::initialTab();
    recordsSection = MainTabs::initialRecordsSection();
    settingsSection = MainTabs::initialSettingsSection();
    customizeSection = MainTabs::initialCustomizeSection();
    showsChatResultsOnOpen = MainTabs::showsChatResultsOnOpen();

    codexAuth_ = options_.codexAuth
                     ? options_.codexAuth
                     : std::make_shared<CodexAuthManager>(CodexAuthStore::standard(vault_), CodexOAuthClient());
    // The feature states run their reads on this state's workers.
    auto startJob = [this](std::function<void(std::stop_token)> job) { return startWorker(std::move(job)); };
    ConnectionStateOptions connectionOptions;
    connectionOptions.codexAuth = codexAuth_;
    connectionOptions.codexHost = options_.codexHost.value_or(CodexResponsesClient::defaultHost);
    connectionOptions.defaults = defaults_;
    connectionOptions.settings = &settings;
    connectionOptions.modelListTTL = options_.modelListTTL;
    connectionOptions.saveSettings = [this] { saveSettings(); };
    connectionOptions.applySettings = [this] { applySettings(); };
    connectionOptions.startWorker = startJob;
    connectionOptions.makeChatBackend = [this] { return makeChatBackend(); };
    connectionOptions.updatePhase = [this] { updatePhase(); };
    connectionOptions.runBatch = [this] { runBatch(false); };
    connection_ = std::make_unique<ConnectionState>(std::move(connectionOptions));
    connect(connection_.get(), &ConnectionState::changed, this, &AppState::changed);

    auto connectorOptions = ConnectorDesktop::options(bringWindowForward);
    // A new remote MCP token is kept only when it can list the server's
    // tools, the way a chat run will list them.
    connectorOptions.proveRemote = [this](const std::string& id, const std::string& token) {
        if (!db_) throw ChatToolError::unavailable("데이터베이스를 열지 못해 커넥터를 확인할 수 없습니다.");
        ChatScope scope;
        scope.useActivity = false;
        scope.connectors = {id};
        ChatToolAccess access;
        access.connectorToken = [token](const std::string&) { return token; };
        access.connectorResource = [](const std::string&) { return std::string(); };
        access.remoteConnectors = {id};
        ChatTools(*db_, scope, access).remoteRead(id, id + "_tools", {});
    };
    connectors_ = std::make_unique<ConnectorAuth>(*vault_, std::move(connectorOptions));
    signIns_ = std::make_unique<ConnectorSignIns>(*connectors_, isPreview_);

    // The feature states read the database this state opens below (none in
    // a preview without one).
    auto database = [this] { return db_.get(); };
    activityLog_ = std::make_unique<ActivityLogState>(ActivityLogStateOptions{database, startJob});
    graph_ = std::make_unique<GraphState>(GraphStateOptions{database, startJob});
    StorageStateOptions storageOptions;
    storageOptions.database = database;
    storageOptions.startWorker = startJob;
    storageOptions.consolidator = [this] { return consolidator_.get(); };
    storageOptions.dataFolder = std::filesystem::path(databasePath_).parent_path();
    storageOptions.graphChanged = [this] { ++graphVersion; };
    storage_ = std::make_unique<StorageState>(std::move(storageOptions));
    TaskStateOptions taskOptions;
    taskOptions.database = database;
    taskOptions.eventStore = [this] { return store_.get(); };
    taskOptions.startWorker = startJob;
    taskOptions.storage = storage_.get();
    taskOptions.workspace = options_.workspace ? options_.workspace : Workspace::desktop();
    taskOptions.openRecordingText = [this](const std::string& key) { recording_->openRecordingText(key); };
    taskOptions.bringForward = bringWindowForward;
    taskOptions.firstReads = &firstReads_;
    tasks_ = std::make_unique<TaskState>(std::move(taskOptions));
    EraseStateOptions eraseOptions;
    eraseOptions.database = database;
    eraseOptions.startWorker = startJob;
    eraseOptions.tasks = [this]() -> const std::vector<TaskSummary>& { return tasks_->taskList; };
    eraseOptions.refreshTasksNow = [this] { tasks_->refreshTasksNow(); };
    eraseOptions.batchRunning = [this] { return batchRunning; };
    eraseOptions.excludeApp = [this](const std::string& bundle) {
        if (std::ranges::find(settings.excludedBundles, bundle) != settings.excludedBundles.end()) return;
        settings.excludedBundles.push_back(bundle);
        if (!isPreview_) applySettings();
    };
    eraseOptions.erased = [this](const NodeRef& ref) {
        if (ref.label == NodeLabel::task || ref.label == NodeLabel::theme) tasks_->selectedTaskId.reset();
        tasks_->setTaskDetailOpen(false);
        ++graphVersion;
        tasks_->refreshTasks();
        refresh();
    };
    erase_ = std::make_unique<EraseState>(std::move(eraseOptions));
    ReviewStateOptions reviewOptions;
    reviewOptions.database = database;
    reviewOptions.startWorker = startJob;
    reviewOptions.makeClient = [this] { return makeClient(); };
    reviewOptions.busy = [this] { return batchRunning || storage_->consolidating || status.paused; };
    reviewOptions.batchRunning = [this] { return batchRunning; };
    reviewOptions.secondsSinceLastInput = [this] { return secondsSinceLastInput(); };
    reviewOptions.allowsMaintenance = [this] { return allowsMaintenance(options_); };
    reviewOptions.eraser = erase_.get();
    reviewOptions.applied = [this] {
        ++graphVersion;
        refresh();
        tasks_->refreshTasks();
    };
    reviewOptions.showGraph = [this] {
        bringWindowForward();
        selectedTab = MainTab::graph;
    };
    review_ = std::make_unique<ReviewState>(std::move(reviewOptions));
    FileSuggestionStateOptions fileOptions;
    fileOptions.database = database;
    fileOptions.events = [this] { return store_.get(); };
    fileOptions.startWorker = startJob;
    fileOptions.settings = [this]() -> const AppSettings& { return settings; };
    fileOptions.makeQuickClient = [this] { return makeQuickClient(); };
    fileOptions.notifier = [this] { return notifier_.get(); };
    fileOptions.tasks = [this]() -> const std::vector<TaskSummary>& { return tasks_->taskList; };
    fileOptions.refreshTasks = [this] { tasks_->refreshTasks(); };
    fileOptions.checkSignIn = [this] { handleAuthLossIfNeeded(); };
    fileOptions.showFiles = [this] {
        selectTab(MainTab::records);
        recordsSection = RecordsSection::files;
        publish();
        bringWindowForward();
    };
    fileOptions.revealFile = options_.revealFile;
    fileOptions.downloadSettleSeconds = options_.downloadSettleSeconds;
    files_ = std::make_unique<FileSuggestionState>(std::move(fileOptions));
    RecordingStateOptions recordingOptions;
    recordingOptions.database = database;
    recordingOptions.startWorker = startJob;
    recordingOptions.makeQuickClient = [this] { return makeQuickClient(); };
    recordingOptions.suggestFolders = [this] { return settings.suggestFolders; };
    recordingOptions.servicesRunning = [this] { return servicesRunning_; };
    recordingOptions.notifier = [this] { return notifier_.get(); };
    recordingOptions.checkSignIn = [this] { handleAuthLossIfNeeded(); };
    recordingOptions.graphChanged = [this] { ++graphVersion; };
    recordingOptions.collectorStatus = [this]() -> const CollectorStatus& { return status; };
    recordingOptions.permissionGrants = [this]() -> const PermissionGrants& { return permissionGrants; };
    recordingOptions.settings = [this]() -> const AppSettings& { return settings; };
    recordingOptions.recorder = options_.recorder;
    recordingOptions.recordingPermissions = options_.recordingPermissions;
    recordingOptions.livePrewarm = options_.livePrewarm;
    recordingOptions.liveChunk = options_.liveChunk;
    recordingOptions.fileTranscriber = options_.fileTranscriber;
    recordingOptions.recordingTextFolder = options_.recordingTextFolder;
    recordingOptions.recordingExpiryInterval = options_.recordingExpiryInterval;
    recordingOptions.speechModelPresent = options_.speechModelPresent;
    recordingOptions.fetchSpeechModel = options_.fetchSpeechModel;
    recording_ = std::make_unique<RecordingState>(std::move(recordingOptions));
    connect(activityLog_.get(), &ActivityLogState::changed, this, &AppState::changed);
    connect(review_.get(), &ReviewState::changed, this, &AppState::changed);
    connect(erase_.get(), &EraseState::changed, this, &AppState::changed);
    connect(storage_.get(), &StorageState::changed, this, &AppState::changed);
    connect(tasks_.get(), &TaskState::changed, this, &AppState::changed);
    connect(files_.get(), &FileSuggestionState::changed, this, &AppState::changed);
    connect(recording_.get(), &RecordingState::changed, this, &AppState::changed);
    if (!isPreview_)
        connect(&SpeechModelDownload::shared(), &SpeechModelDownload::changed, recording_.get(), [this] {
            const auto download = SpeechModelDownload::shared().status();
            if (download.running) return;
            recording_->speechModelChanged(recording_->speechModelPresent(),
                                           download.failure ? std::optional(download.failure->toStdString()) : std::nullopt);
        });

    // The keyring may be slow, locked behind a prompt or not answering at
    // all: the settings come from their file now, the keys they name later.
    if (!isPreview_) {
        keys_.attach(this, startJob, [this](bool arrived) {
            keyStorageProblem = keys_.problem();
            if (arrived) handSettingsToClients();
            publish();
        }, std::chrono::milliseconds(msec(options_.keyringRetryInterval)));
        keys_.load();
        keys_.read();
    }

    for (QTimer* t : {&refreshTimer_, &batchTimer_, &maintenanceTimer_}) t->setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] {
        refresh();
        if (servicesRunning_) refreshTimer_.start(msec(options_.refreshInterval));
    });
    connect(&batchTimer_, &QTimer::timeout, this, [this] { runBatch(false); });
    connect(&maintenanceTimer_, &QTimer::timeout, this, [this] { maintenancePass(); });
    CalendarStateOptions calendarOptions;
    calendarOptions.defaults = defaults_;
    calendarOptions.connectors = connectors_.get();
    calendarOptions.featureOn = AppFeatures::calendarOn();
    calendarOptions.preview = isPreview_;
    calendarOptions.notifier = [this] { return notifier_; };
    calendarOptions.openTrayPanel = [this] {
        if (!openTrayPanel) return false;
        openTrayPanel();
        return true;
    };
    calendar_ = std::make_unique<CalendarState>(std::move(calendarOptions));
    // A preview takes no lock, opens no database and builds no service.
    if (isPreview_) return;

    try {
        Paths::createPrivateDirectories(std::filesystem::path(databasePath_).parent_path());
    } catch (const std::exception&) {
        // The lock below fails and reports the folder.
    }
    const auto lock = instanceLock_.acquire();
    if (lock == InstanceLock::Result::heldElsewhere) {
        lockHeldElsewhere_ = true;
        startupError = QStringLiteral("OMBRIK이 이미 실행 중이에요. 메뉴 막대의 아이콘을 확인해 주세요.");
        AppLog::write("이미 실행 중인 Ombrik 이 있어 시작하지 않음 (터미널에서 scripts/run 으로 띄운 것이 있는지도 확인해 주세요)");
        return;
    }
    if (lock == InstanceLock::Result::unavailable) {
        startupError = QStringLiteral("데이터베이스를 열 수 없습니다: ") +
                       QStringLiteral("잠금 파일을 만들 수 없습니다 (") +
                       QString::fromStdString(NameText::inSentence(instanceLock_.path())) + ")";
        return;
    }

    try {
        db_ = std::make_unique<TLDatabase>(databasePath_);
        const double now = systemNow();
        db_->write([&](Connection& c) {
            GraphTx tx(c);
            TBox::seed(tx, now);
        });
    } catch (const std::exception& e) {
        db_.reset();
        startupError = QStringLiteral("데이터베이스를 열 수 없습니다: ") +
                       QString::fromStdString(shownFailure(e, "데이터베이스 열기 실패"));
        return;
    }

    // What an earlier run listed for removal and left (killed in between, or
    // a file that would not go) is judged again on a worker: the judge reads
    // every row that names a file, seconds on a year's store, which the
    // window does not wait for. Killed again meanwhile, the list stays for
    // the next start.
    FirstReads::run(&firstReads_, "leftover files", [this] {
        startWorker([db = db_.get(), hold = options_.beforeLeftovers](std::stop_token stop) {
            if (hold) hold();
            if (!stop.stop_requested()) FilesToRemove::removeLeftovers(*db);
        });
    });

    const auto capturesDir = std::filesystem::path(databasePath_).parent_path() / "captures";
    store_ = std::make_unique<EventStore>(*db_);
    coordinator_ = std::make_unique<CollectorCoordinator>(EventStore(*db_), capturesDir, collectorSettings(settings),
                                                          options_.collectorEnvironment);
    // A year of screenshot rows takes a while to look through.
    if (!firstReads_.started()) {
        coordinator_->holdCleanup(true);
        FirstReads::run(&firstReads_, "screenshots", [this] {
            if (coordinator_) coordinator_->holdCleanup(false);
        });
    }

    if (auto& factory = organizerFactory()) {
        OrganizerSetup setup;
        setup.db = db_.get();
        setup.llm = makeClient();
        setup.config = ClientFactory::batchConfig(defaults_->boolValue("themes").value_or(false),
                                                  defaults_->stringValue("batchPipeline"), AppFeatures::calendarOn());
        setup.judge = makeJudge();
        setup.home = Paths::home().string();
        organizer_ = factory(setup);
        if (organizer_) {
            organizer_->setScreenCards(settings.screenCards && settings.captureScreenshots);
            // Themes are assigned once as the program starts, when the
            // "themes" default turned them on.
            Organizer* organizer = organizer_.get();
            startWorker([this, organizer](std::stop_token) {
                if (!organizer->assignThemes()) return;
                QMetaObject::invokeMethod(this, [this] {
                    ++graphVersion;
                    publish();
                }, Qt::QueuedConnection);
            });
        }
    }

    auto ledger = LedgerBuilder::standard();
    consolidator_ = std::make_unique<Consolidator>(*db_, makeClient(), ledger, [] { return systemNow(); },
                                                   std::make_shared<PrunerRetention>(*db_, ledger));
    recording_->makeRecordingPipeline();
    review_->reloadReviewProposals();
    storage_->loadRetentionState();
    notifier_ = options_.notifier;
    files_->install();
    // Transcripts are filed like downloads, and a moved or restored
    // transcript is followed by its recording.
    recording_->recordingHooks.suggestFolder = [files = files_.get(), stop = recording_->quitToken()](
                                                   const Recording& r, const std::string& excerpt) {
        return files->suggestRecordingFolder(r, excerpt, stop);
    };
    files_->onSuggestionFileMoved = [recording = recording_.get()](const std::string& from, const std::string& to) {
        recording->recordingTextMoved(from, to);
    };
    if (notifier_) {
        QPointer<AppState> self(this);
        notifier_->onReview = [self] {
            QMetaObject::invokeMethod(self.data(), [self] {
                if (self) self->review_->openReview();
            }, Qt::QueuedConnection);
        };
        recording_->recordingHooks.notifySuggestion = [notifier = notifier_](const FileSuggestion& suggestion) {
            notifier->notify(suggestion, Paths::home().string(), true);
        };
        review_->notifyReview = [notifier = notifier_](std::int64_t fresh, const QString& summary) {
            notifier->notifyReview(fresh, summary.toStdString());
        };
    }
    makeChat();
    if (notifier_) {
        QPointer<AppState> self(this);
        notifier_->onEventAction = [self](SuggestionNotifier::EventAction action, std::int64_t id) {
            QMetaObject::invokeMethod(self.data(), [self, action, id] {
                if (self) self->calendar_->handleEventNotificationAction(action, id);
            }, Qt::QueuedConnection);
        };
        notifier_->onDenied = [self](bool denied) {
            QMetaObject::invokeMethod(self.data(), [self, denied] {
                if (!self || self->notificationsDenied == denied) return;
                self->notificationsDenied = denied;
                self->publish();
            }, Qt::QueuedConnection);
        };
    }
    if (AppFeatures::calendarOn()) calendar_->attachCalendar(db_.get(), organizer_.get());
}

AppState::~AppState() {
    shutdown();
}

std::shared_ptr<LLMClient> AppState::makeClient() const {
    return ClientFactory::makeClient(settings, codexAuth_, HTTPClient::shared(), connection_->codexHost());
}
std::shared_ptr<LLMClient> AppState::makeQuickClient() const {
    return ClientFactory::makeQuickClient(settings, codexAuth_, HTTPClient::shared(), connection_->codexHost());
}
ActivityJudging AppState::makeJudge() const {
    return ClientFactory::makeJudge(settings, codexAuth_, HTTPClient::shared(), connection_->codexHost());
}

QString AppState::screenName() const {
    switch (selectedTab) {
    case MainTab::records:
        return QStringLiteral("정리 > ") + MainTabs::rawValue(recordsSection);
    case MainTab::settings: {
        const char* section = settingsSection == SettingsSection::general ? "일반"
                              : settingsSection == SettingsSection::ai    ? "AI 연결"
                                                                          : "활동 로그";
        return QStringLiteral("설정 > ") + QString::fromUtf8(section);
    }
    default:
        return MainTabs::rawValue(selectedTab);
    }
}

// MARK: phases

void AppState::bootstrap() {
    if (bootstrapped || bootstrapping_ || isPreview_) return;
    bootstrapping_ = true;
    // The ChatGPT sign-in lives in the keyring. Only when the settings
    // organize through it does the phase wait for it; otherwise the program
    // goes on and the account rows learn the sign-in when it is read.
    const bool phaseWaits = settings.llmProvider == "codex";
    connection_->readSignInStatus([this](std::optional<CodexAuthStatus> status) {
        connection_->codexStatus = status.value_or(CodexAuthStatus::loggedOut());
        bootstrapped = true;
        bootstrapping_ = false;
        updatePhase();
        // Before the ready phase the first run or the sign-in loads them.
        if (phase == AppPhase::ready) connection_->loadCodexModels(false);
    });
    if (phaseWaits) return;
    bootstrapped = true;
    updatePhase();
}

void AppState::updatePhase() {
    const AppPhase old = phase;
    const bool signedIn = !(!connection_->codexStatus.loggedIn && settings.llmProvider == "codex");
    const bool completed = defaults_->boolValue("tessaloom.onboardingCompleted").value_or(false);
    // A user without a ChatGPT sign-in who organizes through another server
    // still passes the sign-in step.
    phase = AppPhases::decide(signedIn, completed);
    onboardingStep = OnboardingFlow::stepAfter(onboardingStep, phase);
    // Finishing the first run brings the user to the graph; a sign-in that
    // returns keeps the tab he was on.
    if (old == AppPhase::permissions && phase == AppPhase::ready) {
        selectedTab = MainTab::graph;
        tasks_->markTaskDetailClosed();
    }
    if (phase != old || !bootstrapLogged_) {
        bootstrapLogged_ = true;
        logPhase();
    }
    if (AppPhases::runsServices(phase))
        startServices();
    else
        stopServices();
    publish();
}

// The phase's line names the collectors' two grants as the desktop gives
// them now. Reading them waits on the accessibility bus and the compositor
// (a KWin whose script never reports holds a connection for seconds): one
// reader takes them after another, off the GUI thread, and each line is
// written once its grants are in, in the order of the phases. A preview keeps
// the grants its setup chose.
void AppState::logPhase() {
    if (isPreview_) return;
    const char* name = phase == AppPhase::login ? "login" : phase == AppPhase::permissions ? "permissions" : "ready";
    if (!grantsReader_) grantsReader_ = std::make_unique<SerialExecutor>();
    QPointer<AppState> self(this);
    grantsReader_->post([self, name] {
        const PermissionGrants grants = CollectorAccess::read();
        QMetaObject::invokeMethod(self.data(), [self, name, grants] {
            if (!self) return;
            AppLog::write(fmt::format("단계: {} (손쉬운 사용 {}, 화면 기록 {})", name, grants.accessibility ? "허용" : "없음",
                                      grants.screenRecording ? "허용" : "없음"));
            if (grants == self->permissionGrants) return;
            self->permissionGrants = grants;
            self->publish();
        }, Qt::QueuedConnection);
    });
}

void AppState::completeOnboarding() {
    defaults_->setBool("tessaloom.onboardingCompleted", true);
    updatePhase();
    // The first batch uses the models the lists settle on.
    QPointer<AppState> self(this);
    connection_->loadCodexModels(false, [self] {
        if (self) self->runBatch(false);
    });
}

void AppState::advanceOnboarding() {
    if (!onboardingStep) return;
    onboardingStep = OnboardingFlow::advance(onboardingStep, phase);
    publish();
}

bool AppState::relaunch() {
    // The new copy must find the lock free, and this copy quits only once the
    // new one runs: a failed start leaves the user with the running program.
    instanceLock_.release();
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), {})) {
        instanceLock_.acquire();
        AppLog::write("다시 시작하지 못함: 새 프로그램을 띄울 수 없음");
        return false;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return true;
}

void AppState::handleAuthLossIfNeeded() {
    if (settings.llmProvider != "codex") return;
    connection_->readSignInStatus([this](std::optional<CodexAuthStatus> status) {
        if (!status || settings.llmProvider != "codex" || status->loggedIn || phase != AppPhase::ready) return;
        connection_->cancelCodexModelLoading(true);
        connection_->codexStatus = *status;
        connection_->codexMessage = QStringLiteral("ChatGPT 연결이 끊겨 다시 로그인해야 합니다. 계정 설정에서 Codex 연결을 해제했거나 "
                                      "다른 곳에서 로그아웃하면 이렇게 됩니다.");
        AppLog::write("로그인 무효화 감지 → 로그인 화면으로");
        updatePhase();
        bringWindowForward();
    });
}

void AppState::togglePause() {
    if (!coordinator_) return;
    coordinator_->setPaused(!status.paused);
}

void AppState::selectTab(MainTab tab) {
    if (tab == selectedTab) return;
    selectedTab = tab;
    tasks_->setTaskDetailOpen(false);
    publish();
}

// MARK: services

void AppState::startServices() {
    if (servicesRunning_ || !coordinator_) return;
    servicesRunning_ = true;
    serviceStop_ = std::make_shared<std::stop_source>();
    if (notifier_) notifier_->checkPermission();

    const auto generation = ++*statusGeneration_;
    auto generations = statusGeneration_;
    QPointer<AppState> self(this);
    coordinator_->setOnChange([self, generation, generations](const CollectorStatus& s) {
        QMetaObject::invokeMethod(self.data(), [self, s, generation, generations] {
            // A report of a run the services already left is stale.
            if (!self || generations->load() != generation) return;
            // Every screen redraws on a publish; the counts and the last row
            // that change with each written row are shown by none, and a
            // storm of window switches would redraw the window a few times
            // a second for nothing.
            CollectorStatus onScreen = s;
            onScreen.observations = self->status.observations;
            onScreen.screenshots = self->status.screenshots;
            onScreen.lastObservation = self->status.lastObservation;
            const bool shown = onScreen != self->status;
            self->status = s;
            if (shown) self->publish();
        }, Qt::QueuedConnection);
    });
    coordinator_->setOnFileAppeared(files_->downloadCallback());
    coordinator_->start();

    refresh();
    refreshTimer_.start(msec(options_.refreshInterval));
    batchTimer_.start(msec(options_.firstBatchDelay.value_or(options_.batchInterval)));
    scheduleMaintenance();
    recording_->startRecordingLoop();
    if (chat_) chat_->startScheduler();
    if (!organizer_) AppLog::write("정리기가 없어 일괄 정리를 하지 않음 (이 빌드에는 정리 기능이 아직 없음)");
}

void AppState::stopServices() {
    if (!servicesRunning_) return;
    servicesRunning_ = false;
    ++*statusGeneration_;
    if (serviceStop_) serviceStop_->request_stop();
    refreshTimer_.stop();
    batchTimer_.stop();
    maintenanceTimer_.stop();
    recording_->stopRecordingLoop();
    if (coordinator_) coordinator_->stop();
    if (chat_) chat_->stop();
}

void AppState::scheduleBatch() {
    if (servicesRunning_) batchTimer_.start(msec(options_.batchInterval));
}

void AppState::scheduleMaintenance() {
    if (servicesRunning_) maintenanceTimer_.start(msec(options_.maintenanceInterval));
}

void AppState::maintenancePass() {
    QPointer<AppState> self(this);
    const auto pass = [self] {
        if (!self) return;
        // Tested in this order; the first that fails skips the run.
        if (self->consolidator_ && !self->storage_->consolidating && !self->batchRunning && !self->status.paused &&
            self->consolidator_->isDue() && self->secondsSinceLastInput() >= kMaintenanceIdleSeconds &&
            allowsMaintenance(self->options_))
            self->storage_->runConsolidation(true);
        // Asked on every pass, whether or not consolidation ran.
        self->review_->reviewIfDue();
        self->scheduleMaintenance();
    };
    if (options_.secondsSinceLastInput) return pass();
    // The display's idle time may wait on the compositor: the pass goes on
    // once a worker has read it.
    idle_.read(this, pass);
}

// The pass reads the display's idle time just before it asks.
double AppState::secondsSinceLastInput() {
    return options_.secondsSinceLastInput ? options_.secondsSinceLastInput() : idle_.seconds();
}

void AppState::refresh() {
    // A preview shows the values its setup wrote, whatever its database holds.
    if (!store_ || isPreview_) return;
    const QDateTime midnight(QDate::currentDate(), QTime(0, 0));
    const auto since = static_cast<double>(midnight.toSecsSinceEpoch());
    // The day's rows are counted off the GUI thread: a busy day holds many.
    QPointer<AppState> self(this);
    startWorker([self, store = store_.get(), since](std::stop_token) {
        EventStore::Counts counts;
        try {
            counts = store->counts(since);
        } catch (const std::exception&) {
            return;  // counts stay as they were until the next refresh reads them
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, counts] {
                if (!self) return;
                bool dirty = false;
                if (counts.total != self->todayCount) self->todayCount = counts.total, dirty = true;
                if (counts.unprocessed != self->pendingCount) self->pendingCount = counts.unprocessed, dirty = true;
                if (dirty) self->publish();
            },
            Qt::QueuedConnection);
    });
    activityLog_->refresh();
    files_->refreshFileSuggestions();
}

void AppState::runBatch(bool force) {
    // A batch belongs to a running session: never before the ready phase or
    // after the services stopped (a sign-out), unless the user asks for one.
    if (!force && (phase != AppPhase::ready || !servicesRunning_)) return;
    if (!settings.batchEnabled && !force) {
        scheduleBatch();
        return;
    }
    if (batchRunning) return;
    // An erase or an apply of review proposals takes tasks away under the
    // batch's feet; a scheduled run comes back at the next interval.
    if (erase_->erasing) {
        if (!force) scheduleBatch();
        return;
    }
    if (!organizer_) {
        if (force) {
            lastBatchText = clockText() + QStringLiteral(" 정리 실패: 정리 기능이 아직 없어요");
            batchResult = false;
            publish();
        }
        scheduleBatch();
        return;
    }
    batchRunning = true;
    batchResult.reset();
    calendar_->batchStarted();
    publish();
    batchPass(force, 0, false);
}

void AppState::batchPass(bool force, int passes, bool applied) {
    Organizer* organizer = organizer_.get();
    auto stop = serviceStop_ ? serviceStop_->get_token() : std::stop_token();
    batchWorker_ = std::jthread([this, organizer, force, passes, applied, stop](std::stop_token) {
        OrganizerOutcome outcome;
        try {
            outcome = organizer->runIfDue(force, stop);
        } catch (const std::exception& e) {
            outcome.kind = OrganizerOutcome::Kind::failed;
            outcome.message = shownFailure(e, "정리 실패");
        }
        QMetaObject::invokeMethod(this, [this, outcome, force, passes, applied] {
            switch (outcome.kind) {
            case OrganizerOutcome::Kind::skipped:
                finishBatch(force, false, applied);
                return;
            case OrganizerOutcome::Kind::failed: {
                // Model errors may echo a key or a token back.
                const std::string message = SecretText::masked(outcome.message);
                AppLog::write("정리 실패: " + prefix(message, 200));
                lastBatchText = clockText() + QStringLiteral(" 정리 실패: ") + QString::fromStdString(prefix(message, 120));
                batchFailure = QString::fromStdString(ModelErrorText::friendly(message));
                handleAuthLossIfNeeded();
                finishBatch(force, true, applied);
                return;
            }
            case OrganizerOutcome::Kind::ok: break;
            }
            batchFailure.reset();
            calendar_->batchPassApplied();
            AppLog::write(fmt::format("정리 성공: 세션 {}, 새 업무 {}, 자료 {}", outcome.sessions, outcome.tasksCreated,
                                      outcome.resources));
            lastBatchText = QString::fromStdString(
                MenuBarModel::batchSummary(clockText().toStdString(), outcome.tasksCreated, outcome.resources));
            if (outcome.deferredJudgmentRows && *outcome.deferredJudgmentRows >= 1) {
                lastBatchText += QStringLiteral(" · 판단 대기 %1행").arg(*outcome.deferredJudgmentRows);
                finishBatch(force, false, true);
                return;
            }
            const bool stopped = serviceStop_ && serviceStop_->stop_requested();
            if (passes + 1 >= kMaxPassesPerRun || (stopped && !force)) {
                finishBatch(force, false, true);
                return;
            }
            batchPass(force, passes + 1, true);
        }, Qt::QueuedConnection);
    });
}

void AppState::finishBatch(bool force, bool failed, bool applied) {
    if (applied) ++graphVersion;
    refresh();
    tasks_->refreshTasks();
    if (force) {
        batchResult = !failed;
        QPointer<AppState> self(this);
        QTimer::singleShot(2500, this, [self] {
            if (self && !self->batchRunning) {
                self->batchResult.reset();
                self->publish();
            }
        });
    }
    batchRunning = false;
    publish();
    scheduleBatch();
}

void AppState::saveSettings() {
    // A preview shows sample settings: they must never reach the user's
    // settings file or keyring.
    if (isPreview_) return;
    keys_.save();
    keyStorageProblem = keys_.problem();
}

void AppState::applySettings() {
    saveSettings();
    if (coordinator_) coordinator_->update(collectorSettings(settings));
    handSettingsToClients();
    publish();
}

void AppState::handSettingsToClients() {
    if (consolidator_) consolidator_->setLLM(makeClient());
    files_->applySettings();
    if (organizer_) {
        organizer_->setModels(makeClient(), makeJudge());
        organizer_->setScreenCards(settings.screenCards && settings.captureScreenshots);
    }
    recording_->makeRecordingPipeline();
}

std::stop_source AppState::startWorker(std::function<void(std::stop_token)> job) {
    return workers_.start(std::move(job));
}

void AppState::shutdown() {
    recording_->closeRecordingsForQuit();
    stopServices();
    connection_->stopSignIn();
    if (batchWorker_.joinable()) batchWorker_.join();
    storage_->stopConsolidation();
    recording_->waitForRun();
    workers_.stopAll();
}

// The chat controller this state builds and the ways other screens open a
// conversation.

ChatBackend AppState::makeChatBackend() const {
    return std::visit(
        [](const auto& client) {
            using T = std::decay_t<decltype(client)>;
            if constexpr (std::is_same_v<T, std::shared_ptr<CodexAppServerClient>>) return ChatBackend::ofCodex(client);
            else return ChatBackend::ofModel(client);
        },
        ClientFactory::makeChatClient(settings, codexAuth_, HTTPClient::shared()));
}

void AppState::makeChat() {
    if (!db_) return;
    ChatStateOptions options;
    options.connectors = connectors_.get();
    // The window comes up before the stored conversations, projects and
    // library are read (their reads start with the program's first reads);
    // they fill in as they arrive.
    options.firstRead = FirstRead::onWorker;
    options.firstReads = &firstReads_;
    if (options_.prepareChat) options_.prepareChat(options);
    // Each run and each title asks for a new backend: a settings change
    // reaches the next question without a restart.
    chat_ = std::make_unique<ChatState>(*db_, [this] { return makeChatBackend(); }, [this] { return makeClient(); },
                                        std::move(options));
    // The graph draws the user's projects with their tasks: it draws again
    // when a project or a task's project changes, not on every reload of
    // the lists (a batch reloads them without changing either).
    auto drawn = std::make_shared<std::string>();
    const auto redrawIfChanged = [this, drawn] {
        // The first read of the lists is what the graph first drew with.
        if (!chat_->projects().listsRead()) return;
        std::string now;
        for (const auto& p : chat_->projects().projects()) now += p.id + '\x1f' + p.title + '\x1e';
        now += '\x1d';
        for (const auto& item : chat_->projects().items())
            now += item.id + '\x1f' + item.projectID.value_or("") + '\x1e';
        if (now == *drawn) return;
        const bool first = drawn->empty();
        *drawn = std::move(now);
        if (first) return;
        ++graphVersion;
        publish();
    };
    redrawIfChanged();
    connect(&chat_->projects(), &ProjectState::projectsChanged, this, redrawIfChanged);
    connect(&chat_->projects(), &ProjectState::itemsChanged, this, redrawIfChanged);
}

void AppState::askAbout(const TaskSummary& task) {
    if (!chat_) return;
    chat_->newConversation(std::nullopt, {ChatFocus{ChatFocus::Kind::task, task.key, task.title}});
    tasks_->setTaskDetailOpen(false);
    selectTab(MainTab::chat);
}

void AppState::askInChat(const std::string& text) {
    if (!chat_ || Text::trimmed(text).empty()) return;
    chat_->newConversation(std::nullopt, {});
    chat_->setDraft(text);
    tasks_->setTaskDetailOpen(false);
    selectTab(MainTab::chat);
    chat_->send();
}

}  // namespace tessaloom
