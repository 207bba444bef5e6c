#include "TessaloomApp/Shell/AppState.hpp"

#include "TessaloomApp/Calendar/CalendarService.hpp"
#include "TessaloomApp/Shell/Workspace.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomCore/Models/MenuBarModel.hpp"

#include "TessaloomApp/Shell/ConnectorDesktop.hpp"
#include "TessaloomApp/Shell/DesktopIntegration.hpp"
#include "TessaloomApp/Model/ClientFactory.hpp"
#include "TessaloomApp/Model/ModelErrorText.hpp"
#include "TessaloomApp/Shell/FrameMonitor.hpp"
#include "TessaloomCollectors/ContextSampler.hpp"
#include "TessaloomCore/Chat/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCollectors/Permissions.hpp"
#include "TessaloomCollectors/X11/X11Display.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuthManager.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuthStore.hpp"
#include "TessaloomCore/LLM/Codex/CodexOAuthClient.hpp"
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
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/SecretText.hpp"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QUrl>
#include <fmt/format.h>

namespace tessaloom {
namespace {

constexpr int kMaxPassesPerRun = 20;
constexpr int kRecentLimit = 500;
constexpr int kBatchSummaryLimit = 100;
// Consolidation waits for the user to be away this long; exactly this is enough.
constexpr double kMaintenanceIdleSeconds = 300;

QString clockText() { return QDateTime::currentDateTime().toString(QStringLiteral("HH:mm")); }

std::string prefix(const std::string& text, qsizetype characters) {
    return QString::fromStdString(text).left(characters).toStdString();
}

int msec(double seconds) { return static_cast<int>(seconds * 1000); }

}  // namespace

AppState::AppState(AppStateOptions options, QObject* parent) : AppState(std::move(options), parent, false) {}

AppState::AppState(Preview, std::unique_ptr<TLDatabase> database, const std::function<void(AppState&)>& preview,
                   QObject* parent)
    : AppState(AppStateOptions(), parent, true) {
    bootstrapped = true;
    taskListRead = true;  // a preview shows the tasks its setup wrote
    db_ = std::move(database);
    if (db_) store_ = std::make_unique<EventStore>(*db_);
    preview(*this);
}

AppState::AppState(AppStateOptions options, QObject* parent, bool preview)
    : QObject(parent),
      options_(std::move(options)),
      isPreview_(preview),
      defaults_(options_.defaults ? options_.defaults : &UserDefaults::standard()),
      vault_(options_.vault ? options_.vault : std::make_shared<SecretServiceVault>()),
      databasePath_(options_.databasePath.value_or(TLDatabase::defaultPath())),
      instanceLock_(InstanceLock::forDatabase(databasePath_)),
      statusGeneration_(std::make_shared<std::atomic<std::uint64_t>>(0)) {
    selectedTab = MainTabs::initialTab();
    workspace_ = options_.workspace ? options_.workspace : Workspace::desktop();
    recordsSection = MainTabs::initialRecordsSection();
    settingsSection = MainTabs::initialSettingsSection();
    customizeSection = MainTabs::initialCustomizeSection();
    showsChatResultsOnOpen = MainTabs::showsChatResultsOnOpen();

    codexAuth_ = options_.codexAuth
                     ? options_.codexAuth
                     : std::make_shared<CodexAuthManager>(CodexAuthStore::standard(vault_), CodexOAuthClient());

    auto connectorOptions = ConnectorDesktop::options([] {
        if (auto& open = WindowOpener::shared().open) open();
    });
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

    if (!isPreview_) settings = AppSettings::load(*defaults_, vault_.get(), &keyStorage_);
    keyStorageProblem = keyStorage_.problem;
    if (keyStorageProblem) AppLog::write(*keyStorageProblem);

    for (QTimer* t : {&refreshTimer_, &batchTimer_, &maintenanceTimer_}) t->setSingleShot(true);
    connect(&refreshTimer_, &QTimer::timeout, this, [this] {
        refresh();
        if (servicesRunning_) refreshTimer_.start(msec(options_.refreshInterval));
    });
    connect(&batchTimer_, &QTimer::timeout, this, [this] { runBatch(false); });
    connect(&maintenanceTimer_, &QTimer::timeout, this, [this] { maintenancePass(); });
    setUpRecordings();
    setUpCalendar();
    FrameMonitor::shared().screen = [self = QPointer<AppState>(this)] { return self ? self->screenName() : QString(); };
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
                       QStringLiteral("잠금 파일을 만들 수 없습니다 (") + QString::fromStdString(instanceLock_.path()) + ")";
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
        startupError = QStringLiteral("데이터베이스를 열 수 없습니다: ") + QString::fromUtf8(e.what());
        return;
    }

    const auto capturesDir = std::filesystem::path(databasePath_).parent_path() / "captures";
    store_ = std::make_unique<EventStore>(*db_);
    coordinator_ = std::make_unique<CollectorCoordinator>(EventStore(*db_), capturesDir, collectorSettings(),
                                                          options_.collectorEnvironment);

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
    makeRecordingPipeline();
    reloadReviewProposals();
    loadRetentionState();
    installFileSuggestions();
    makeChat();
    if (notifier_) {
        QPointer<AppState> self(this);
        notifier_->onEventAction = [self](SuggestionNotifier::EventAction action, std::int64_t id) {
            QMetaObject::invokeMethod(self.data(), [self, action, id] {
                if (self) self->handleEventNotificationAction(action, id);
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
    if (AppFeatures::calendarOn()) attachCalendar(db_.get(), organizer_.get());
}

AppState::~AppState() {
    shutdown();
}

CollectorSettings AppState::collectorSettings() const {
    CollectorSettings c;
    c.captureText = settings.captureText;
    c.captureScreenshots = settings.captureScreenshots;
    c.watchDownloads = settings.watchDownloads;
    c.readChatLogs = settings.readChatLogs;
    c.retentionDays = static_cast<int>(std::clamp<std::int64_t>(settings.retentionDays, 0, AppSettings::kMaxRetentionDays));
    c.excludedBundles = {settings.excludedBundles.begin(), settings.excludedBundles.end()};
    return c;
}

std::shared_ptr<LLMClient> AppState::makeClient() const {
    return ClientFactory::makeClient(settings, codexAuth_, HTTPClient::shared(), codexHost());
}
std::shared_ptr<LLMClient> AppState::makeQuickClient() const {
    return ClientFactory::makeQuickClient(settings, codexAuth_, HTTPClient::shared(), codexHost());
}
ActivityJudging AppState::makeJudge() const {
    return ClientFactory::makeJudge(settings, codexAuth_, HTTPClient::shared(), codexHost());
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

void AppState::readSignInStatus(std::function<void(std::optional<CodexAuthStatus>)> then) {
    auto auth = codexAuth_;
    authWorker_ = std::jthread([this, auth, then = std::move(then)](std::stop_token) {
        std::optional<CodexAuthStatus> status;
        try {
            status = auth->status();
        } catch (const std::exception&) {
            // An unreadable sign-in file answers as no answer.
        }
        QMetaObject::invokeMethod(this, [then, status] { then(status); }, Qt::QueuedConnection);
    });
}

void AppState::bootstrap() {
    if (bootstrapped || bootstrapping_ || isPreview_) return;
    bootstrapping_ = true;
    readSignInStatus([this](std::optional<CodexAuthStatus> status) {
        codexStatus = status.value_or(CodexAuthStatus::loggedOut());
        bootstrapped = true;
        bootstrapping_ = false;
        updatePhase();
        // Before the ready phase the first run or the sign-in loads them.
        if (phase == AppPhase::ready) loadCodexModels(false);
    });
}

void AppState::updatePhase() {
    const AppPhase old = phase;
    const bool signedIn = !(!codexStatus.loggedIn && settings.llmProvider == "codex");
    const bool completed = defaults_->boolValue("tessaloom.onboardingCompleted").value_or(false);
    // A user without a ChatGPT sign-in who organizes through another server
    // still passes the sign-in step.
    phase = AppPhases::decide(signedIn, completed);
    onboardingStep = OnboardingFlow::stepAfter(onboardingStep, phase);
    // Finishing the first run brings the user to the graph; a sign-in that
    // returns keeps the tab he was on.
    if (old == AppPhase::permissions && phase == AppPhase::ready) {
        selectedTab = MainTab::graph;
        taskDetailOpen_ = false;
    }
    if (phase != old || !bootstrapLogged_) {
        bootstrapLogged_ = true;
        permissionGrants = {Permissions::accessibility(false), Permissions::screenRecording()};
        const char* name = phase == AppPhase::login ? "login" : phase == AppPhase::permissions ? "permissions" : "ready";
        AppLog::write(fmt::format("단계: {} (손쉬운 사용 {}, 화면 기록 {})", name,
                                  permissionGrants.accessibility ? "허용" : "없음",
                                  permissionGrants.screenRecording ? "허용" : "없음"));
    }
    if (AppPhases::runsServices(phase))
        startServices();
    else
        stopServices();
    publish();
}

void AppState::completeOnboarding() {
    defaults_->setBool("tessaloom.onboardingCompleted", true);
    updatePhase();
    // The first batch uses the models the lists settle on.
    QPointer<AppState> self(this);
    loadCodexModels(false, [self] {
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
    readSignInStatus([this](std::optional<CodexAuthStatus> status) {
        if (!status || settings.llmProvider != "codex" || status->loggedIn || phase != AppPhase::ready) return;
        cancelCodexModelLoading(true);
        codexStatus = *status;
        codexMessage = QStringLiteral("ChatGPT 연결이 끊겨 다시 로그인해야 합니다. 계정 설정에서 Codex 연결을 해제했거나 "
                                      "다른 곳에서 로그아웃하면 이렇게 됩니다.");
        AppLog::write("로그인 무효화 감지 → 로그인 화면으로");
        updatePhase();
        if (auto& open = WindowOpener::shared().open) open();
    });
}

void AppState::selectChatModel(const std::string& id) {
    if (id.empty()) return;
    const std::string& current = settings.chatSameAsOrganize ? settings.codexModel : settings.chatCodexModel;
    if (id == current) return;
    if (settings.chatSameAsOrganize) {
        // The chat goes its own way from organizing, on the same provider.
        settings.chatProvider = settings.llmProvider;
        settings.chatSameAsOrganize = false;
    }
    settings.chatCodexModel = id;
    saveSettings();
    publish();
}

void AppState::togglePause() {
    if (!coordinator_) return;
    coordinator_->setPaused(!status.paused);
}

void AppState::selectTab(MainTab tab) {
    if (tab == selectedTab) return;
    selectedTab = tab;
    setTaskDetailOpen(false);
    publish();
}

void AppState::setTaskDetailOpen(bool open) {
    if (open == taskDetailOpen_) return;
    taskDetailOpen_ = open;
    if (!open) {
        openNode.reset();
        nodeTrail.clear();
    }
    publish();
}

void AppState::openTaskDetail(std::int64_t taskId) {
    selectedTaskId = taskId;
    openNode.reset();
    nodeTrail.clear();
    taskDetailOpen_ = true;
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
            self->status = s;
            self->publish();
        }, Qt::QueuedConnection);
    });
    coordinator_->setOnFileAppeared(downloadCallback());
    coordinator_->start();

    refresh();
    refreshTimer_.start(msec(options_.refreshInterval));
    batchTimer_.start(msec(options_.firstBatchDelay.value_or(options_.batchInterval)));
    scheduleMaintenance();
    startRecordingLoop();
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
    ++recordingLoopGeneration_;
    recordingExpiryTimer_.stop();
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
    // Tested in this order; the first that fails skips the run.
    if (consolidator_ && !consolidating && !batchRunning && !status.paused && consolidator_->isDue() &&
        secondsSinceLastInput() >= kMaintenanceIdleSeconds &&
        (options_.allowsMaintenance ? options_.allowsMaintenance() : PowerState::allowsMaintenance()))
        runConsolidation(true);
    // Asked on every pass, whether or not consolidation ran.
    reviewIfDue();
    scheduleMaintenance();
}

double AppState::secondsSinceLastInput() {
    if (options_.secondsSinceLastInput) return options_.secondsSinceLastInput();
    if (!idleDisplay_) idleDisplay_ = std::make_unique<X11Display>(options_.collectorEnvironment.displayName);
    return IdleMonitor::secondsSinceLastInput(*idleDisplay_);
}

bool AppState::runConsolidation(bool prune) {
    if (!consolidator_ || consolidating) return false;
    consolidating = true;
    publish();
    if (consolidationWorker_.joinable()) consolidationWorker_.join();  // the last run, already finished
    Consolidator* consolidator = consolidator_.get();
    consolidationWorker_ = std::jthread([this, consolidator, prune](std::stop_token stop) {
        std::optional<Consolidator::Report> report;
        try {
            report = consolidator->run(prune, false, std::nullopt, stop);
        } catch (const CancellationError&) {
            return;  // the program is quitting; the run is due again at the next start
        }
        QMetaObject::invokeMethod(this, [this, report = std::move(*report)] { finishConsolidation(report); },
                                  Qt::QueuedConnection);
    });
    return true;
}

void AppState::refresh() {
    // A preview shows the values its setup wrote, whatever its database holds.
    if (!store_ || isPreview_) return;
    const QDateTime midnight(QDate::currentDate(), QTime(0, 0));
    bool dirty = false;
    try {
        const auto counts = store_->counts(static_cast<double>(midnight.toSecsSinceEpoch()));
        if (counts.total != todayCount) todayCount = counts.total, dirty = true;
        if (counts.unprocessed != pendingCount) pendingCount = counts.unprocessed, dirty = true;
    } catch (const std::exception&) {
        // Counts stay as they were until the next refresh reads them.
    }
    if (dirty) publish();
    refreshActivity();
    refreshFileSuggestions();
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
    if (erasing) {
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
    eventsAnnounced_ = 0;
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
            outcome.message = e.what();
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
            // One run announces at most three new event suggestions.
            eventsAnnounced_ += announceEventSuggestions(3 - eventsAnnounced_);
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
    refreshTasks();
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
    // Keys the keyring did not give at start are asked for again (it may
    // have been unlocked since); those still unread are left in it untouched.
    if (!keyStorage_.unread.empty()) settings.readUnreadKeys(vault_.get(), keyStorage_);
    const auto saved = settings.save(*defaults_, vault_.get(), keyStorage_.unread);
    keyStorageProblem = saved.problem ? saved.problem : keyStorage_.problem;
    keyStorage_ = saved;
    keyStorage_.problem = keyStorageProblem;
}

void AppState::applySettings() {
    saveSettings();
    if (coordinator_) coordinator_->update(collectorSettings());
    if (consolidator_) consolidator_->setLLM(makeClient());
    buildSuggester();
    folderIndex_.reset();  // the next suggestion scans the roots as they are now
    if (organizer_) {
        organizer_->setModels(makeClient(), makeJudge());
        organizer_->setScreenCards(settings.screenCards && settings.captureScreenshots);
    }
    makeRecordingPipeline();
    publish();
}

bool AppState::launchAtLogin() { return DesktopIntegration::loginItemInstalled(); }

std::optional<std::string> AppState::setLaunchAtLogin(bool on) {
    try {
        DesktopIntegration::setLoginItem(QCoreApplication::applicationFilePath().toStdString(), on);
        return std::nullopt;
    } catch (const std::exception& e) {
        AppLog::write(std::string("로그인 항목을 바꾸지 못함: ") + e.what());
        return std::string(e.what());
    }
}

void AppState::shutdown() {
    closeRecordingsForQuit();
    stopServices();
    for (std::jthread* worker : {&loginWorker_, &authWorker_}) {
        if (!worker->joinable()) continue;
        worker->request_stop();
        worker->join();
    }
    if (batchWorker_.joinable()) batchWorker_.join();
    // A consolidation stops between its steps and inside its model calls;
    // what it finished stays.
    if (consolidationWorker_.joinable()) {
        consolidationWorker_.request_stop();
        consolidationWorker_.join();
    }
    if (recordingWorker_.joinable()) recordingWorker_.join();
    workers_.stopAll();
}

}  // namespace tessaloom
