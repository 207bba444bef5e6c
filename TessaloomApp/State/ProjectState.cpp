#include "TessaloomApp/State/ProjectState.hpp"

#include "TessaloomApp/State/ShownFailure.hpp"
#include "TessaloomCore/Chat/ProjectOrganizer.hpp"
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <QPointer>
#include <algorithm>
#include <set>

namespace tessaloom {
namespace {

constexpr std::size_t kTitleCharacters = 120;

std::string describe(const std::exception& e) { return shownFailure(e, "프로젝트 작업 실패"); }

// Page by page, newest first: a page costs the same however large the store,
// and a stop is seen between pages.
ProjectState::Lists readStoredLists(const ProjectStore& store, std::stop_token stop) {
    ProjectState::Lists lists{store.projects(), store.proposals(), {}};
    std::optional<ProjectStore::ItemsPageEnd> after;
    do {
        if (stop.stop_requested()) break;
        auto page = store.itemsPage(after, 500);
        lists.items.insert(lists.items.end(), std::make_move_iterator(page.items.begin()),
                           std::make_move_iterator(page.items.end()));
        after = page.next;
    } while (after);
    return lists;
}

}  // namespace

ProjectState::ProjectState(TLDatabase& db, ClientFactory makeClient, FirstRead firstRead, FirstReads* firstReads,
                           QObject* parent)
    : QObject(parent),
      organize([](TLDatabase& d, LLMClient& llm, std::stop_token stop) { return ProjectOrganizer::run(d, llm, stop); }),
      readLists(readStoredLists),
      db_(db), store_(db), makeClient_(std::move(makeClient)), firstRead_(firstRead) {
    if (firstRead == FirstRead::onWorker) {
        listsRead_ = false;
        QPointer<ProjectState> self(this);
        FirstReads::run(firstReads, "projects", [self] {
            if (self) self->readOnWorker();
        });
    } else {
        reload();
    }
}

ProjectState::~ProjectState() = default;

void ProjectState::setError(std::optional<std::string> error) {
    if (error_ == error) return;
    error_ = std::move(error);
    emit errorChanged();
}

void ProjectState::setChecking(bool checking) {
    if (checking_ == checking) return;
    checking_ = checking;
    emit checkingChanged();
}

void ProjectState::reload() {
    listsRead_ = true;
    try {
        projects_ = store_.projects();
        emit projectsChanged();
        proposals_ = store_.proposals();
        emit proposalsChanged();
        if (firstRead_ == FirstRead::onWorker) return readOnWorker();
        reads_.supersede();
        items_ = store_.items();
        emit itemsChanged();
    } catch (const std::exception& e) {
        setError(describe(e));
    }
}

void ProjectState::readOnWorker() {
    reads_.request<Lists>([store = store_, read = readLists](std::stop_token stop) { return read(store, stop); },
                          [this](Lists&& lists) { take(std::move(lists)); },
                          [this](const std::exception& e) {
                              listsRead_ = true;
                              setError(describe(e));
                          });
}

void ProjectState::take(Lists lists) {
    // All in place before anyone hears of one. After the first read the
    // projects and proposals were mostly read on this thread already, by the
    // change that asked; the first is announced whole, none as they may be.
    const bool first = !std::exchange(listsRead_, true);
    const bool projects = first || lists.projects != projects_;
    const bool proposals = first || lists.proposals != proposals_;
    projects_ = std::move(lists.projects);
    proposals_ = std::move(lists.proposals);
    items_ = std::move(lists.items);
    if (projects) emit projectsChanged();
    if (proposals) emit proposalsChanged();
    emit itemsChanged();
}

bool ProjectState::change(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        setError(describe(e));
        return false;
    }
    setError(std::nullopt);
    reload();
    if (onChange) onChange();
    return true;
}

std::optional<ProjectState::Accepted> ProjectState::accept(const ProjectProposal& proposal, const std::string& title) {
    std::optional<Accepted> out;
    const bool accepted = change([&] {
        const auto before = store_.projects();
        ChatProject project = store_.accept(proposal.id, title);
        const bool joined = std::ranges::find(before, project.id, &ChatProject::id) != before.end();
        out = Accepted{std::move(project), joined, proposal.items.size()};
    });
    return accepted ? out : std::nullopt;
}

void ProjectState::dismiss(const ProjectProposal& proposal) {
    change([&] { store_.dismiss(proposal.id); });
}

void ProjectState::move(const std::string& itemID, const std::optional<std::string>& projectID) {
    if (!change([&] { store_.move(itemID, projectID); })) return;
    // In its new place at once, while the items are read again on a worker.
    const auto item = std::ranges::find(items_, itemID, &ProjectItem::id);
    if (item == items_.end() || item->projectID == projectID) return;
    item->projectID = projectID;
    emit itemsChanged();
}

void ProjectState::rename(const ChatProject& project, const std::string& title) {
    const std::string trimmed = Text::trimmed(title);
    if (trimmed.empty()) return;
    ChatProject renamed = project;
    renamed.title = Text::prefix(trimmed, kTitleCharacters);
    renamed.updatedAt = systemNow();
    change([&] { store_.save(renamed); });
}

bool ProjectState::update(const ChatProject& project, const std::string& title, const std::string& goal,
                          const std::string& instructions, ProjectMemoryMode memoryMode) {
    std::vector<ChatProject> stored;
    try {
        stored = store_.projects();
    } catch (const std::exception& e) {
        setError(describe(e));
        return false;
    }
    const auto it = std::find_if(stored.begin(), stored.end(), [&](const ChatProject& p) { return p.id == project.id; });
    if (it == stored.end()) {
        setError("프로젝트가 삭제되었습니다.");
        return false;
    }
    const std::string trimmed = Text::trimmed(title);
    if (trimmed.empty()) return false;
    // The stored copy keeps the folders connected since the editor opened.
    ChatProject edited = *it;
    edited.title = Text::prefix(trimmed, kTitleCharacters);
    edited.goal = goal;
    edited.instructions = instructions;
    edited.memoryMode = memoryMode;
    edited.updatedAt = systemNow();
    return change([&] { store_.save(edited); });
}

void ProjectState::remove(const ChatProject& project) {
    change([&] { store_.remove(project.id); });
}

void ProjectState::connectFolders(const ChatProject& project, const std::vector<std::string>& chosen) {
    std::set<std::string> paths(project.paths.begin(), project.paths.end());
    paths.insert(chosen.begin(), chosen.end());
    ChatProject connected = project;
    connected.paths.assign(paths.begin(), paths.end());  // std::set orders by bytes
    change([&] { store_.save(connected); });
}

void ProjectState::disconnect(const std::string& path, const ChatProject& project) {
    ChatProject kept = project;
    std::erase(kept.paths, path);
    change([&] { store_.save(kept); });
}

std::optional<std::string> ProjectState::projectOf(const std::string& itemID) const {
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const ProjectItem& i) { return i.id == itemID; });
    if (it == items_.end()) return std::nullopt;
    return it->projectID;
}

// The check: passes of the organizer on a worker, each handed back here,
// where the model reloads between passes. A check owns its identity; once
// stop() or a newer check replaced it, its passes change nothing here.

void ProjectState::check() {
    if (checking_) {
        reviewRequested_ = true;
        return;
    }
    const std::uint64_t review = ++lastReview_;
    std::shared_ptr<LLMClient> llm = makeClient_ ? makeClient_() : nullptr;
    reviewID_ = review;
    reviewTask_.emplace();
    setChecking(true);
    setError(std::nullopt);
    reviewRequested_ = false;
    if (!llm) {  // the factory always makes one, an unusable client at worst
        endCheck(review);
        return;
    }
    runPass(review, std::move(llm), reviewTask_->get_token());
}

void ProjectState::runPass(std::uint64_t review, std::shared_ptr<LLMClient> llm, std::stop_token stop) {
    TLDatabase* db = &db_;
    workers_.start([this, db, organize = organize, review, llm, stop](std::stop_token own) {
        // Either the check's stop or the model going away ends the pass.
        std::stop_source both;
        std::stop_callback fromCheck(stop, [&] { both.request_stop(); });
        std::stop_callback fromOwner(own, [&] { both.request_stop(); });
        int examined = 0;
        std::optional<std::string> failure;
        bool cancelled = false;
        try {
            examined = organize(*db, *llm, both.get_token());
        } catch (const CancellationError&) {
            cancelled = true;
        } catch (const LLMError& e) {
            failure = "프로젝트 확인 실패: " + e.description();
        } catch (const std::exception& e) {
            failure = "프로젝트 확인 실패: " + describe(e);
        }
        QMetaObject::invokeMethod(
            this, [=, this] { finishPass(review, llm, stop, examined, failure, cancelled); }, Qt::QueuedConnection);
    });
}

void ProjectState::finishPass(std::uint64_t review, std::shared_ptr<LLMClient> llm, std::stop_token stop, int examined,
                              const std::optional<std::string>& failure, bool cancelled) {
    const bool current = reviewID_ == review;
    cancelled = cancelled || stop.stop_requested();
    if (failure || cancelled) {
        if (failure && current && !cancelled) setError(*failure);
        endCheck(review);
        return;
    }
    if (examined > 0) {
        if (!current) return;
        reload();
        runPass(review, std::move(llm), stop);
        return;
    }
    if (reviewRequested_ && current) {
        reviewRequested_ = false;
        runPass(review, std::move(llm), stop);
        return;
    }
    if (current) reload();
    endCheck(review);
}

void ProjectState::endCheck(std::uint64_t review) {
    if (reviewID_ != review) return;
    reviewID_.reset();
    reviewTask_.reset();
    setChecking(false);
}

void ProjectState::stop() {
    if (reviewTask_) reviewTask_->request_stop();
    reviewTask_.reset();
    reviewID_.reset();
    reviewRequested_ = false;
    setChecking(false);
}

}  // namespace tessaloom
