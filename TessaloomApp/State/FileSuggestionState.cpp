// The file-filing flows: a new download becomes a folder suggestion, the
// waiting and decided suggestions are published for the records tab, and the
// user's decisions from a card or a notification are carried out.
#include "TessaloomApp/State/FileSuggestionState.hpp"

#include "TessaloomApp/Desktop/DesktopIntegration.hpp"
#include "TessaloomApp/Desktop/Workspace.hpp"
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/State/ShownFailure.hpp"
#include "TessaloomCore/Files/FileFilingError.hpp"
#include "TessaloomCore/Files/FileSuggestionStore.hpp"
#include "TessaloomCore/Files/FolderSuggester.hpp"
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/Error.hpp"
#include "TessaloomCore/Support/SecretText.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <QPointer>
#include <QTimer>
#include <chrono>
#include <fmt/format.h>
#include <cmath>
#include <future>
#include <set>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;

constexpr int kContextObservations = 120;
constexpr double kContextReach = 600;
constexpr std::size_t kScreenTextLength = 800;
constexpr int kOpenTasks = 6;
constexpr double kCurrentTaskReach = 1800;
constexpr double kFolderIndexLifetime = 1800;
constexpr int kIndexDepth = 4;
constexpr int kIndexFolders = 3000;
constexpr std::size_t kContextLines = 14;
constexpr std::size_t kURLPathLength = 40;
constexpr int kHistoryPageSize = 20;
constexpr std::size_t kFailureLogLength = 200;
constexpr double kMinConfidence = 0.6;
constexpr int kCandidateLimit = 25;

bool exists(const std::string& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// What a filing suggestion is told of the moment: the titles seen since
// `since`, the open tasks and the current one, and (for downloads) the newest
// screen text since then. A failed read leaves its part out.
FolderSuggester::Context filingContext(EventStore& store, TLDatabase& db, double now, double since,
                                       bool withScreenText) {
    FolderSuggester::Context context;
    context.now = now;
    std::vector<Observation> recent;
    try {
        recent = store.recent(kContextObservations);
    } catch (const std::exception&) {
    }
    context.recentTitles = FileSuggestionState::recentContext(recent, since);
    // Only the newest qualifying sample's text is tried.
    for (const Observation& o : recent) {
        if (!withScreenText) break;
        if (o.ts < since || !o.textId) continue;
        try {
            const auto texts = store.texts({*o.textId});
            if (auto it = texts.find(*o.textId); it != texts.end())
                context.screenText = Text::prefix(it->second, kScreenTextLength);
        } catch (const std::exception&) {
        }
        break;
    }
    try {
        context.openTasks = db.read([](Connection& c) { return GraphTx(c).openTasks(kOpenTasks); });
    } catch (const std::exception&) {
    }
    if (!context.openTasks.empty() && context.openTasks.front().lastActive > now - kCurrentTaskReach)
        context.currentTaskKey = context.openTasks.front().id;
    return context;
}

}  // namespace

FileSuggestionState::FileSuggestionState(FileSuggestionStateOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {}

void FileSuggestionState::install() {
    buildSuggester();
    SuggestionNotifier* notifier = options_.notifier();
    if (!notifier) return;
    QPointer<FileSuggestionState> self(this);
    notifier->onAction = [self](SuggestionNotifier::Action action, std::int64_t id) {
        QMetaObject::invokeMethod(self.data(), [self, action, id] {
            if (self) self->handleNotificationAction(action, id);
        }, Qt::QueuedConnection);
    };
}

void FileSuggestionState::applySettings() {
    buildSuggester();
    folderIndex_.reset();  // the next suggestion scans the roots as they are now
}

void FileSuggestionState::buildSuggester() {
    TLDatabase* db = options_.database();
    if (!db) return;
    const std::string home = Paths::home().string();
    std::vector<std::string> roots;
    for (const auto& root : options_.settings().folderRoots) roots.push_back(FolderSuggester::expand(root, home));
    // The suggester holds its client by reference: the client lives as long
    // as the suggester, also in a worker still using a replaced one.
    auto llm = options_.makeQuickClient();
    suggester_ = std::shared_ptr<FolderSuggester>(
        new FolderSuggester(*db, *llm, home, std::move(roots), kMinConfidence, kCandidateLimit),
        [llm](FolderSuggester* s) { delete s; });
}

CollectorCoordinator::OnFileAppeared FileSuggestionState::downloadCallback() {
    QPointer<FileSuggestionState> self(this);
    return [self](const std::string& path, const std::optional<std::string>& origin) {
        QMetaObject::invokeMethod(self.data(), [self, path, origin] {
            if (self) self->fileDownloaded(path, origin);
        }, Qt::QueuedConnection);
    };
}

void FileSuggestionState::fileDownloaded(const std::string& path, const std::optional<std::string>& origin) {
    if (!options_.settings().suggestFolders) return;
    if (!suggester_ || !options_.events() || !options_.database()) return;
    QPointer<FileSuggestionState> self(this);
    QTimer::singleShot(static_cast<int>(options_.downloadSettleSeconds * 1000), this, [self, path, origin] {
        if (self) self->suggestFor(path, origin);
    });
}

void FileSuggestionState::suggestFor(const std::string& path, const std::optional<std::string>& origin) {
    if (!exists(path) || !suggester_ || !options_.events()) return;
    const double now = systemNow();
    QPointer<FileSuggestionState> self(this);
    currentFolderIndex([self, path, origin, now](const FolderIndex& index) {
        if (!self || !self->suggester_ || !self->options_.events()) return;
        FileSuggestionState& s = *self;
        FolderSuggester::Context context =
            filingContext(*s.options_.events(), *s.options_.database(), now, now - kContextReach, true);
        context.kind = FolderSuggester::Context::Kind::download;

        const std::string fileName = fs::path(path).filename().string();
        auto suggester = s.suggester_;
        s.options_.startWorker([self, suggester, path, origin, index, context, fileName](std::stop_token stop) {
            std::optional<FileSuggestion> made;
            std::optional<std::string> failure;
            try {
                made = suggester->suggest(path, origin, index, context, stop);
            } catch (const std::exception& e) {
                failure = std::string(e.what());
            }
            if (stop.stop_requested()) return;
            QMetaObject::invokeMethod(self.data(), [self, made, failure, fileName] {
                if (!self) return;
                if (failure) {
                    AppLog::write("파일 제안 실패: " + fileName + ": " +
                                  Text::prefix(SecretText::masked(*failure), kFailureLogLength));
                    self->options_.checkSignIn();
                    return;
                }
                if (!made) {
                    AppLog::write("파일 제안 없음: " + fileName);
                    return;
                }
                const auto percent = static_cast<long long>(std::trunc(made->confidence * 100));
                AppLog::write("파일 제안: " + fileName + " → " + made->suggestedFolder + " (" + made->source + ", " +
                              std::to_string(percent) + "%)");
                self->refreshFileSuggestions();
                if (SuggestionNotifier* notifier = self->options_.notifier())
                    notifier->notify(*made, Paths::home().string(), false);
            }, Qt::QueuedConnection);
        });
    });
}

std::optional<std::int64_t> FileSuggestionState::suggestRecordingFolder(const Recording& recording,
                                                                        const std::string& excerpt,
                                                                        std::stop_token stop) {
    // The index and the context are the GUI thread's; the model is asked
    // here, on the processing thread, which waits for the answer.
    struct Request {
        std::shared_ptr<FolderSuggester> suggester;
        FolderIndex index;
        FolderSuggester::Context context;
    };
    auto request = std::make_shared<std::promise<std::optional<Request>>>();
    auto requested = request->get_future();
    QMetaObject::invokeMethod(this, [this, request, recording, excerpt] {
        if (!options_.settings().suggestFolders || !suggester_ || !options_.database() || !recording.textPath) {
            request->set_value(std::nullopt);
            return;
        }
        const double now = systemNow();
        // Waiters of the index live in this state: the callback never
        // outlives it.
        currentFolderIndex([this, request, recording, excerpt, now](const FolderIndex& index) {
            if (!suggester_ || !options_.events() || !options_.database()) {
                request->set_value(std::nullopt);
                return;
            }
            FolderSuggester::Context context = filingContext(*options_.events(), *options_.database(), now,
                                                             recording.startedAt - kContextReach, false);
            context.contentExcerpt = excerpt;
            context.kind = FolderSuggester::Context::Kind::recording;
            request->set_value(Request{suggester_, index, std::move(context)});
        });
    }, Qt::QueuedConnection);
    // Quitting stops the wait: the GUI thread then no longer answers.
    while (requested.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) throwIfCancelled(stop);
    const auto asked = requested.get();
    if (!asked) return std::nullopt;
    const auto made = asked->suggester->suggest(*recording.textPath, std::nullopt, asked->index, asked->context, stop);
    if (!made) return std::nullopt;
    AppLog::write("녹음 폴더 제안: " + made->fileName + " → " + made->suggestedFolder);
    QMetaObject::invokeMethod(this, [this] { refreshFileSuggestions(); }, Qt::QueuedConnection);
    return made->id;
}

void FileSuggestionState::currentFolderIndex(std::function<void(const FolderIndex&)> then) {
    if (folderIndex_ && systemNow() - folderIndexAt_ < kFolderIndexLifetime) {
        then(*folderIndex_);
        return;
    }
    folderIndexWaiters_.push_back(std::move(then));
    if (folderIndexBuilding_) return;  // every caller meanwhile waits for the one build
    folderIndexBuilding_ = true;
    const std::string home = Paths::home().string();
    std::vector<std::string> roots;
    for (const auto& root : options_.settings().folderRoots) roots.push_back(FolderSuggester::expand(root, home));
    QPointer<FileSuggestionState> self(this);
    options_.startWorker([self, roots, home](std::stop_token stop) {
        FolderIndex index;
        try {
            index = FolderIndex::scan(roots, home, kIndexDepth, kIndexFolders);
        } catch (const std::exception&) {
            // Unreadable roots give an empty index: no folder ranks.
        }
        if (stop.stop_requested()) return;
        QMetaObject::invokeMethod(self.data(), [self, index = std::move(index)] {
            if (!self) return;
            self->folderIndex_ = index;
            self->folderIndexAt_ = systemNow();
            self->folderIndexBuilding_ = false;
            AppLog::write("폴더 색인: " + std::to_string(index.folders().size()) + "개");
            auto waiters = std::exchange(self->folderIndexWaiters_, {});
            for (auto& w : waiters) w(index);
        }, Qt::QueuedConnection);
    });
}

std::vector<std::string> FileSuggestionState::recentContext(const std::vector<Observation>& observations,
                                                            double since) {
    std::vector<std::string> lines;
    std::set<std::string> taken;
    const auto add = [&](std::string line) {
        if (taken.insert(line).second) lines.push_back(std::move(line));
    };
    for (const Observation& o : observations) {
        if (o.ts < since) continue;
        if (o.windowTitle && !o.windowTitle->empty()) add(*o.windowTitle);
        if (o.url) {
            if (const auto parts = URLParts::parse(*o.url); parts && parts->host && !parts->host->empty()) {
                const std::string path = percentDecoded(parts->path).value_or(parts->path);
                add(*parts->host + Text::prefix(path, kURLPathLength));
            }
        }
        if (o.docPath) add(fs::path(*o.docPath).filename().string());
        if (lines.size() >= kContextLines) break;
    }
    return lines;
}

void FileSuggestionState::refreshFileSuggestions() {
    TLDatabase* db = options_.database();
    if (!db) return;
    // The cards and rows show the field of the task each file was filed for.
    if (options_.tasks().empty()) options_.refreshTasks();
    const FileSuggestionStore store(*db);
    try {
        const auto gone = store.closeGone(systemNow(), exists);
        SuggestionNotifier* notifier = options_.notifier();
        if (notifier && notifier->available())
            for (const auto id : gone) notifier->remove(id);
    } catch (const std::exception&) {
    }
    std::vector<FileSuggestion> list;
    try {
        list = store.pending();
    } catch (const std::exception&) {
    }
    const std::size_t waiting = list.size();
    std::int64_t total = 0;
    try {
        total = store.decidedCount();
    } catch (const std::exception&) {
    }
    const int lastPage = static_cast<int>(std::max<std::int64_t>(0, (total - 1) / kHistoryPageSize));
    const int page = std::clamp(fileHistoryPage, 0, lastPage);
    try {
        auto decided = store.decided(kHistoryPageSize, page * kHistoryPageSize);
        list.insert(list.end(), std::make_move_iterator(decided.begin()), std::make_move_iterator(decided.end()));
    } catch (const std::exception&) {
    }
    bool dirty = false;
    if (page != fileHistoryPage) fileHistoryPage = page, dirty = true;
    if (total != fileHistoryTotal) fileHistoryTotal = total, dirty = true;
    if (list != fileSuggestions) fileSuggestions = std::move(list), dirty = true;
    const QString badge = waiting ? QString::number(waiting) : QString();
    if (badge != fileBadge) {
        fileBadge = badge;
        publishBadge();
        dirty = true;
    }
    if (dirty) publish();
}

// The launcher's count on the program's icon.
void FileSuggestionState::publishBadge() { DesktopIntegration::showLauncherCount(fileBadge.toLongLong()); }

int FileSuggestionState::pendingFileSuggestions() const {
    return static_cast<int>(std::ranges::count_if(fileSuggestions, [](const FileSuggestion& s) { return s.status == "pending"; }));
}

std::map<std::int64_t, std::string> FileSuggestionState::taskFields(const std::vector<FileSuggestion>& suggestions) const {
    return taskFields(suggestions, options_.tasks());
}

std::map<std::int64_t, std::string> FileSuggestionState::taskFields(const std::vector<FileSuggestion>& suggestions,
                                                                    const std::vector<TaskSummary>& tasks) {
    // The first of a repeated key wins.
    std::map<std::string, std::optional<std::string>> taskFields;
    for (const auto& t : tasks) taskFields.try_emplace(t.key, t.field);
    std::map<std::int64_t, std::string> out;
    for (const auto& s : suggestions) {
        if (!s.id || !s.context) continue;
        const auto context = FolderSuggester::decodeContext(*s.context);
        if (!context || !context->currentTaskKey) continue;
        const auto task = taskFields.find(*context->currentTaskKey);
        if (task == taskFields.end() || !task->second) continue;
        out.emplace(*s.id, *task->second);
    }
    return out;
}

void FileSuggestionState::setFileHistoryPage(int page) {
    fileHistoryPage = std::max(0, page);
    refreshFileSuggestions();
}

void FileSuggestionState::clearFileError() {
    if (!fileError) return;
    fileError.reset();
    publish();
}

void FileSuggestionState::fileMoved(const std::string& from, const std::string& to) {
    if (onSuggestionFileMoved) onSuggestionFileMoved(from, to);
}

void FileSuggestionState::acceptSuggestion(const FileSuggestion& suggestion) {
    if (!suggester_ || !suggestion.id) return;
    try {
        const std::string moved = suggester_->accept(*suggestion.id, systemNow());
        AppLog::write("파일 옮김: " + suggestion.fileName + " → " + moved);
        fileMoved(suggestion.path, moved);
    } catch (const std::exception& e) {
        fileError = "옮기지 못했습니다. " + shownFailure(e, "파일 옮기기 실패");
    }
    if (SuggestionNotifier* notifier = options_.notifier()) notifier->remove(*suggestion.id);
    refreshFileSuggestions();
    publish();
}

void FileSuggestionState::moveToFolder(const FileSuggestion& suggestion, const std::optional<std::string>& folder) {
    if (!suggester_ || !suggestion.id) return;
    // Cancelled: the suggestion waits on, and so does its notification.
    if (!folder || folder->empty()) return;
    try {
        const std::string moved = suggester_->rejectAndMove(*suggestion.id, *folder, systemNow());
        AppLog::write("파일 옮김(직접 선택): " + suggestion.fileName + " → " + moved);
        fileMoved(suggestion.path, moved);
    } catch (const std::exception& e) {
        fileError = "옮기지 못했습니다. " + shownFailure(e, "파일 옮기기 실패");
    }
    if (SuggestionNotifier* notifier = options_.notifier()) notifier->remove(*suggestion.id);
    refreshFileSuggestions();
    publish();
}

void FileSuggestionState::ignoreSuggestion(const FileSuggestion& suggestion) {
    if (!suggester_ || !suggestion.id) return;
    try {
        suggester_->ignore(*suggestion.id, systemNow());
    } catch (const std::exception&) {
        // The suggestion stays as it was and shows so after the refresh.
    }
    if (SuggestionNotifier* notifier = options_.notifier()) notifier->remove(*suggestion.id);
    refreshFileSuggestions();
}

void FileSuggestionState::undoSuggestion(const FileSuggestion& suggestion) {
    if (!suggester_ || !suggestion.id) return;
    try {
        const std::string back = suggester_->undo(*suggestion.id, systemNow());
        AppLog::write("파일 되돌림: " + back);
        if (suggestion.movedTo) fileMoved(*suggestion.movedTo, back);
    } catch (const std::exception& e) {
        fileError = "되돌리지 못했습니다. " + shownFailure(e, "파일 되돌리기 실패");
    }
    refreshFileSuggestions();
    publish();
}

std::string FileSuggestionState::revealPath(const FileSuggestion& suggestion) {
    if (suggestion.status == "moved" && suggestion.movedTo) return *suggestion.movedTo;
    return suggestion.path;
}

void FileSuggestionState::revealSuggestionFile(const FileSuggestion& suggestion) {
    revealInFileManager(revealPath(suggestion));
}

void FileSuggestionState::revealInFileManager(const std::string& path) {
    if (options_.revealFile)
        options_.revealFile(path);
    else
        Workspace::desktop()->reveal(path);
}

void FileSuggestionState::handleNotificationAction(SuggestionNotifier::Action action, std::int64_t id) {
    // A suggestion whose file vanished is closed before anything is done.
    refreshFileSuggestions();
    const auto it = std::ranges::find_if(fileSuggestions, [id](const FileSuggestion& s) { return s.id == id; });
    if (it == fileSuggestions.end() || it->status != "pending") {
        AppLog::write(fmt::format("파일 제안 알림 응답 무시: {}번 제안은 기다리는 제안이 아님", id));
        return;
    }
    const FileSuggestion suggestion = *it;
    switch (action) {
    case SuggestionNotifier::Action::move:
        acceptSuggestion(suggestion);
        break;
    case SuggestionNotifier::Action::ignore:
        ignoreSuggestion(suggestion);
        break;
    case SuggestionNotifier::Action::open:
        options_.showFiles();
        break;
    }
}

}  // namespace tessaloom
