// The AI connection: ChatGPT sign-in and sign-out, the verified model lists,
// usage windows and the two connection tests.
#include "TessaloomApp/State/ConnectionState.hpp"

#include "TessaloomApp/Desktop/Workspace.hpp"
#include "TessaloomApp/Model/ClientFactory.hpp"
#include "TessaloomApp/Model/ModelErrorText.hpp"
#include "TessaloomApp/Model/ModelListCache.hpp"
#include "TessaloomCore/Chat/ChatBackend.hpp"
#include "TessaloomCore/LLM/Codex/CodexAppServerClient.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuthManager.hpp"
#include "TessaloomCore/LLM/Codex/CodexResponsesClient.hpp"
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/LLM/OpenAICompatClient.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/SecretText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <exception>
#include <utility>

namespace tessaloom {

// What one model-list request found, handed back to the GUI thread.
struct ModelListOutcome {
    bool cancelled = false;
    std::optional<std::string> failure;  // the request failed before any list
    std::optional<CodexModelVerification> organize;
    std::optional<CodexModelVerification> chat;
};

namespace {

constexpr double kCheckTimeout = 45;
const char* const kNoOrganizeModels = "현재 연결에서 사용할 수 있는 정리 모델이 없습니다.";
const char* const kNoChatModels = "현재 연결에서 사용할 수 있는 채팅 모델이 없습니다.";

QString q(const std::string& text) { return QString::fromStdString(text); }

// An error's text for a screen, with keys and tokens masked.
std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return SecretText::masked(e.description());
    } catch (const std::exception& e) {
        return SecretText::masked(e.what());
    } catch (...) {
        return "알 수 없는 오류";
    }
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const CodexAuthError& e) {
        return e.kase() == CodexAuthError::Case::cancelled;
    } catch (...) {
        return false;
    }
}

const CodexModel& replacement(const std::vector<CodexModel>& models) {
    for (const auto& m : models)
        if (m.slug == CodexResponsesClient::defaultModel) return m;
    return models.front();
}

bool known(const std::string& slug, const CodexModelVerification& v) {
    for (const auto& m : v.models)
        if (m.slug == slug) return true;
    for (const auto& f : v.failures)
        if (f.model.slug == slug) return true;
    return false;
}

std::string accountKey(const CodexAuthStatus& status) { return status.email.value_or(""); }

}  // namespace

ConnectionState::ConnectionState(ConnectionStateOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

QString ConnectionState::friendlyModelError(const QString& message) {
    return q(ModelErrorText::friendly(message.toStdString()));
}

// MARK: sign-in

void ConnectionState::readSignInStatus(std::function<void(std::optional<CodexAuthStatus>)> then) {
    signInWaiting_.push_back(std::move(then));
    if (!signInReadRunning_) startSignInRead();
}

void ConnectionState::startSignInRead() {
    signInReadRunning_ = true;
    signInAnswering_ = std::exchange(signInWaiting_, {});
    auto auth = options_.codexAuth;
    // The previous read has posted its answer before this runs, so this
    // join only waits for its thread to end.
    authWorker_ = std::jthread([this, auth](std::stop_token) {
        std::optional<CodexAuthStatus> status;
        try {
            status = auth->status();
        } catch (const std::exception&) {
            // An unreadable sign-in file answers as no answer.
        }
        QMetaObject::invokeMethod(this, [this, status] {
            signInReadRunning_ = false;
            for (auto& then : std::exchange(signInAnswering_, {})) then(status);
            if (!signInWaiting_.empty() && !signInReadRunning_) startSignInRead();
        }, Qt::QueuedConnection);
    });
}

void ConnectionState::stopSignIn() {
    for (std::jthread* worker : {&loginWorker_, &authWorker_}) {
        if (!worker->joinable()) continue;
        worker->request_stop();
        worker->join();
    }
}

void ConnectionState::startCodexLogin() {
    if (loginRunning_) return;
    loginRunning_ = true;
    cancelCodexModelLoading(true);
    codexMessage.reset();
    loginBlocked = false;
    publish();
    auto auth = options_.codexAuth;
    loginWorker_ = std::jthread([this, auth](std::stop_token stop) {
        try {
            DeviceCode code = auth->beginDeviceLogin(stop);
            QMetaObject::invokeMethod(this, [this, code] {
                deviceCode = code;
                copyDeviceCode();
                // The sign-in server names the page: a web page alone is opened.
                openWebPage(code.verificationURL);
                publish();
            }, Qt::QueuedConnection);
            CodexAuthStatus status = auth->completeDeviceLogin(code, stop);
            QMetaObject::invokeMethod(this, [this, status] {
                loginRunning_ = false;
                deviceCode.reset();
                codexStatus = status;
                codexMessage = QStringLiteral("로그인했습니다");
                options_.updatePhase();
                loadCodexModels(false, [this] { options_.runBatch(); });
                publish();
            }, Qt::QueuedConnection);
        } catch (...) {
            const auto error = std::current_exception();
            const bool cancelled = isCancellation(error);
            bool blocked = false;
            try {
                std::rethrow_exception(error);
            } catch (const CodexAuthError& e) {
                blocked = e.kase() == CodexAuthError::Case::deviceLoginNotEnabled;
            } catch (...) {
            }
            const QString message = q(describe(error));
            QMetaObject::invokeMethod(this, [this, blocked, cancelled, message] {
                loginRunning_ = false;
                deviceCode.reset();
                if (cancelled) codexMessage.reset();
                else codexMessage = message;
                loginBlocked = blocked;
                publish();
            }, Qt::QueuedConnection);
        }
    });
}

void ConnectionState::cancelCodexLogin() {
    if (loginWorker_.joinable()) loginWorker_.request_stop();
}

void ConnectionState::copyDeviceCode() {
    if (!deviceCode) return;
    if (auto* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear();
        clipboard->setText(q(deviceCode->userCode));
    }
}

void ConnectionState::logoutCodex() {
    cancelCodexModelLoading(true);
    ModelListCache::clear(*options_.defaults);
    auto auth = options_.codexAuth;
    startWorker([this, auth](std::stop_token) {
        std::optional<std::string> failure;
        try {
            auth->logout();
        } catch (...) {
            failure = describe(std::current_exception());
        }
        CodexAuthStatus status;
        try {
            status = auth->status();
        } catch (...) {
            // An unreadable sign-in file is no sign-in.
        }
        QMetaObject::invokeMethod(this, [this, status, failure] {
            codexStatus = status;
            codexMessage.reset();
            // The sign-in file is still there: the user must know that this
            // computer still holds the account.
            if (failure) {
                AppLog::write("로그아웃 실패: " + *failure);
                codexMessage = QStringLiteral("로그아웃하지 못했어요. 저장된 로그인 정보를 지울 수 없어요: ") + q(*failure);
            }
            options_.updatePhase();
            publish();
        }, Qt::QueuedConnection);
    });
}

void ConnectionState::refreshCodexStatus() {
    readSignInStatus([this](std::optional<CodexAuthStatus> status) {
        codexStatus = status.value_or(CodexAuthStatus::loggedOut());
        if (!codexStatus.loggedIn) cancelCodexModelLoading(true);
        publish();
        loadCodexModels(false);
        loadCodexUsage();
    });
}

// MARK: model lists

void ConnectionState::selectChatModel(const std::string& id) {
    if (id.empty()) return;
    AppSettings& settings = *options_.settings;
    const std::string& current = settings.chatSameAsOrganize ? settings.codexModel : settings.chatCodexModel;
    if (id == current) return;
    if (settings.chatSameAsOrganize) {
        // The chat goes its own way from organizing, on the same provider.
        settings.chatProvider = settings.llmProvider;
        settings.chatSameAsOrganize = false;
    }
    settings.chatCodexModel = id;
    options_.saveSettings();
    publish();
}

void ConnectionState::cancelCodexModelLoading(bool clear) {
    modelStop_.request_stop();
    modelStop_ = std::stop_source(std::nostopstate);
    modelRequest_ = 0;
    codexModelsLoading = false;
    // A caller waiting on a stopped request waits for nothing more.
    modelWaiters_.clear();
    if (clear) {
        codexModels.clear();
        chatCodexModels.clear();
        codexModelsError.reset();
        chatCodexModelsError.reset();
    }
    publish();
}

void ConnectionState::updateCodexModelProviders() {
    cancelCodexModelLoading(false);
    loadCodexModels(false);
}

void ConnectionState::loadCodexModels(bool force, std::function<void()> then) {
    AppSettings& settings = *options_.settings;
    const bool organizeCodex = settings.llmProvider == "codex";
    const bool judgeCodex = settings.judgeProvider == "gpt" && settings.judgeGPTProvider == "codex";
    const std::string chatProvider = settings.chatSameAsOrganize ? settings.llmProvider : settings.chatProvider;
    bool organize = (organizeCodex || judgeCodex) && (force || codexModels.empty());
    bool chat = chatProvider == "codex" && (force || chatCodexModels.empty());
    if (!codexStatus.loggedIn || codexModelsLoading || (!organize && !chat)) {
        if (then) then();
        return;
    }

    // Lists verified a short while ago for this account stand.
    const std::string account = accountKey(codexStatus);
    if (!force) {
        if (auto cached = ModelListCache::read(*options_.defaults, account, systemNow(), options_.modelListTTL)) {
            if (organize && cached->organize && !cached->organize->empty()) {
                codexModels = *cached->organize;
                organize = false;
            }
            if (chat && cached->chat && !cached->chat->empty()) {
                chatCodexModels = *cached->chat;
                chat = false;
            }
            if (!organize && !chat) {
                publish();
                if (then) then();
                return;
            }
        }
    }

    const std::uint64_t id = ++modelRequestCounter_;
    modelRequest_ = id;
    codexModelsLoading = true;
    if (organize) codexModelsError.reset();
    if (chat) chatCodexModelsError.reset();
    if (then) modelWaiters_.push_back(std::move(then));
    publish();

    auto auth = options_.codexAuth;
    const std::string host = codexHost();
    modelStop_ = startWorker([this, auth, host, id, organize, chat](std::stop_token stop) {
        ModelListOutcome outcome;
        try {
            const auto candidates = CodexResponsesClient::listModels(*auth, HTTPClient::shared(), host, stop);
            if (stop.stop_requested()) throw CancellationError();
            if (candidates.empty()) throw LLMError::backend("모델 후보 목록이 비어 있습니다.");
            bool chatToo = chat;
            if (organize) {
                const auto organizeCheck = [auth, host](const CodexModel& m, std::stop_token s) {
                    CodexResponsesClient client(auth, m.slug, "medium", CodexResponsesClient::defaultEndpoint(host),
                                                HTTPClient::shared(), kCheckTimeout);
                    if (auto r = selfTest(client, s); !r) throw r.error();
                };
                outcome.organize = CodexResponsesClient::verifyModels(candidates, organizeCheck, stop);
                if (stop.stop_requested()) throw CancellationError();
                // An account error stopped the checks; the chat check would
                // only meet it again.
                if (!outcome.organize->isComplete) chatToo = false;
            }
            if (chatToo) {
                const auto chatCheck = [auth](const CodexModel& m, std::stop_token s) {
                    CodexAppServerClient(auth, m.slug).checkConnection(kCheckTimeout, s);
                };
                outcome.chat = CodexResponsesClient::verifyModels(candidates, chatCheck, stop);
                if (stop.stop_requested()) throw CancellationError();
            }
        } catch (...) {
            const auto error = std::current_exception();
            if (isCancellation(error) || stop.stop_requested()) outcome.cancelled = true;
            else outcome.failure = describe(error);
        }
        QMetaObject::invokeMethod(this, [this, id, organize, chat, outcome] {
            applyModelLists(id, organize, chat, outcome);
        }, Qt::QueuedConnection);
    });
}

void ConnectionState::applyModelLists(std::uint64_t id, bool organize, bool chat, const ModelListOutcome& outcome) {
    AppSettings& settings = *options_.settings;
    // Only the newest request writes; a stopped one has no say.
    if (modelRequest_ != id) return;
    bool changedSettings = false;
    if (outcome.failure) {
        const QString text = QStringLiteral("모델 확인 실패: ") + q(ModelErrorText::friendly(*outcome.failure));
        if (organize) codexModelsError = text;
        if (chat) chatCodexModelsError = text;
    } else if (!outcome.cancelled) {
        ModelListCache::Entry cacheEntry;
        if (const auto& v = outcome.organize) {
            codexModels = v->models;
            const auto error = ModelErrorText::verification(*v, kNoOrganizeModels);
            codexModelsError = error ? std::optional(q(*error)) : std::nullopt;
            if (settings.llmProvider == "codex" && v->isComplete && !v->models.empty() &&
                !known(settings.codexModel, *v)) {
                settings.codexModel = replacement(v->models).slug;
                changedSettings = true;
            }
            if (!v->isComplete) {
                if (chat) chatCodexModelsError = codexModelsError;
            } else if (v->failures.empty() && !v->models.empty()) {
                cacheEntry.organize = v->models;
            }
        }
        if (const auto& w = outcome.chat) {
            chatCodexModels = w->models;
            const auto error = ModelErrorText::verification(*w, kNoChatModels);
            chatCodexModelsError = error ? std::optional(q(*error)) : std::nullopt;
            const std::string& chatModel = settings.chatSameAsOrganize ? settings.codexModel : settings.chatCodexModel;
            if (w->isComplete && !w->models.empty() && !known(chatModel, *w)) {
                if (settings.chatSameAsOrganize) {
                    settings.chatProvider = settings.llmProvider;
                    settings.chatSameAsOrganize = false;
                }
                settings.chatCodexModel = replacement(w->models).slug;
                changedSettings = true;
            }
            if (w->isComplete && w->failures.empty() && !w->models.empty()) cacheEntry.chat = w->models;
        }
        if (cacheEntry.organize || cacheEntry.chat)
            ModelListCache::write(*options_.defaults, accountKey(codexStatus), systemNow(), cacheEntry);
    }
    modelRequest_ = 0;
    modelStop_ = std::stop_source(std::nostopstate);
    codexModelsLoading = false;
    if (changedSettings) options_.applySettings();
    publish();
    auto waiters = std::move(modelWaiters_);
    modelWaiters_.clear();
    for (auto& then : waiters) then();
}

// MARK: usage

void ConnectionState::loadCodexUsage() {
    if (!codexStatus.loggedIn) {
        codexUsage.reset();
        publish();
        return;
    }
    auto auth = options_.codexAuth;
    const std::string host = codexHost();
    startWorker([this, auth, host](std::stop_token stop) {
        std::optional<CodexUsage> usage;
        try {
            usage = CodexResponsesClient::fetchUsage(*auth, HTTPClient::shared(), host, stop);
        } catch (...) {
            // Usage is a nicety: no text when it cannot be read.
        }
        QMetaObject::invokeMethod(this, [this, usage] {
            codexUsage = usage;
            publish();
        }, Qt::QueuedConnection);
    });
}

// MARK: connection tests

void ConnectionState::testLLM(std::optional<AppSettings> candidate) {
    AppSettings& settings = *options_.settings;
    // A newer test makes the older one moot; its answer must not land on
    // top of this one's.
    llmTestStop_.request_stop();
    const std::uint64_t id = ++llmTest_;
    llmTestResult = QStringLiteral("확인 중…");
    llmTestPassed.reset();
    llmTesting = true;
    publish();

    const AppSettings tested = candidate.value_or(settings);
    auto auth = options_.codexAuth;
    const std::string host = codexHost();
    llmTestStop_ = startWorker([this, tested, auth, host, id](std::stop_token stop) {
        std::string text;
        bool passed = false;
        std::optional<CodexAuthStatus> status;
        if (tested.llmProvider != "codex") {
            std::shared_ptr<LLMClient> client = ClientFactory::makeOpenAIClient(tested, HTTPClient::shared());
            bool reachable = false;
            if (auto* compat = dynamic_cast<OpenAICompatClient*>(client.get())) reachable = compat->ping(stop);
            auto r = selfTest(*client, stop);
            if (r) {
                passed = true;
                text = "연결됨. " + *r;
            } else {
                const std::string d = SecretText::masked(r.error().description());
                text = reachable ? "서버는 응답하지만 호출에 실패했습니다.\n" + Text::prefix(d, 300)
                                 : "서버에 연결할 수 없습니다. 서버가 켜져 있는지 확인하세요.\n" + Text::prefix(d, 200);
            }
        } else {
            CodexResponsesClient client(auth, tested.codexModel, "medium", CodexResponsesClient::defaultEndpoint(host),
                                        HTTPClient::shared(), kCheckTimeout);
            auto r = selfTest(client, stop);
            if (r) {
                passed = true;
                text = "연결됨. " + *r;
            } else {
                text = Text::prefix(SecretText::masked(r.error().description()), 300);
            }
            try {
                status = auth->status();
            } catch (...) {
            }
        }
        QMetaObject::invokeMethod(this, [this, id, text, passed, status] {
            if (status) codexStatus = *status;
            if (id == llmTest_) {
                llmTestResult = q(text);
                llmTestPassed = passed;
                llmTesting = false;
            }
            publish();
        }, Qt::QueuedConnection);
    });
}

void ConnectionState::testChatLLM() {
    if (chatTesting) return;
    chatTesting = true;
    chatTestResult = QStringLiteral("채팅 연결 확인 중…");
    publish();
    const ChatBackend backend = options_.makeChatBackend();
    startWorker([this, backend](std::stop_token stop) {
        std::string text;
        try {
            backend.checkChatConnection(stop);
            text = "연결됨 · 응답과 도구 호출 확인";
        } catch (...) {
            text = describe(std::current_exception());
        }
        QMetaObject::invokeMethod(this, [this, text] {
            chatTestResult = q(text);
            chatTesting = false;
            publish();
        }, Qt::QueuedConnection);
    });
}

}  // namespace tessaloom
