#include "TessaloomApp/State/ChatState.hpp"

#include "TessaloomApp/State/ShownFailure.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <fmt/format.h>

#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <set>

namespace tessaloom {

namespace {
constexpr const char* kBusyConversation = "응답 중인 채팅은 완료 후 이동하거나 삭제할 수 있어요.";
// The first read shows this many of the newest conversations; the rest
// follow in larger pages.
constexpr int kFirstPage = 100;
constexpr int kLaterPage = 500;

std::vector<std::string> idsOf(const std::vector<ChatConversation>& conversations) {
    std::vector<std::string> ids;
    ids.reserve(conversations.size());
    for (const auto& c : conversations) ids.push_back(c.id);
    return ids;
}

std::optional<ChatStore::ConversationPageEnd> endOf(const std::vector<ChatConversation>& page) {
    if (page.empty()) return std::nullopt;
    return ChatStore::ConversationPageEnd{page.back().updatedAt, page.back().id};
}
}  // namespace

// One read of the stored lists handed to the GUI thread.
struct ChatState::StoredLists {
    std::vector<ChatConversation> conversations;
    std::map<std::string, std::string> previews;
    std::optional<std::vector<ChatAutomation>> automations;
    // What the focus picker offers a new conversation outside any project.
    std::optional<ChatFocusChoices> focusChoices;
    bool complete = false;
};

ChatState::ChatState(TLDatabase& db, MakeBackend makeClient, MakeProjectClient makeProjectClient,
                     ChatStateOptions options, QObject* parent)
    : QObject(parent),
      db_(db),
      options_(std::move(options)),
      store_(std::make_unique<ChatStore>(db)),
      makeClient_(std::move(makeClient)),
      makeProjectClient_(std::move(makeProjectClient)) {
    if (!options_.clock) options_.clock = systemClock();

    // Run events are applied once a frame: a burst of text pieces becomes
    // one publication of the live answer.
    frameTimer_.setSingleShot(true);
    frameTimer_.setInterval(16);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { flushEvents(); });
    schedulerTimer_.setInterval(static_cast<int>(options_.schedulerInterval * 1000));
    connect(&schedulerTimer_, &QTimer::timeout, this, [this] { runDueAutomation(); });

    makeModels();

    const bool later = options_.firstRead == FirstRead::onWorker;
    try {
        if (!later) store_->recoverInterruptedRuns();
        skills_ = store_->skills();
        pinnedSkillIDs_ = store_->pinnedSkillIDs();
        if (!later) reload();
    } catch (const std::exception& e) {
        error_ = shownFailure(e, "채팅 목록 읽기 실패");
    }
    if (later) {
        listsRead_ = false;
        listsComplete_ = false;
        // Answers this process begins from now on are its own, not cut off,
        // even those begun while the read waits to start.
        QPointer<ChatState> self(this);
        FirstReads::run(options_.firstReads, "chat", [self, started = now()] {
            if (self) self->readListsOnWorker(started);
        });
    } else {
        refreshFocusChoices();
    }
}

ChatState::~ChatState() {
    workers_.stopAll();
}

void ChatState::setCurrent(const ChatConversation& conversation) {
    current_ = conversation;
    emit currentChanged();
}

void ChatState::setDraft(const std::string& text) {
    if (draft_ == text) return;
    draft_ = text;
    emit draftChanged();
}

void ChatState::setDraftConnectors(const std::vector<std::string>& ids) {
    if (draftConnectors_ == ids) return;
    draftConnectors_ = ids;
    emit draftConnectorsChanged();
}

void ChatState::setError(const std::optional<std::string>& text) {
    if (error_ == text) return;
    error_ = text;
    emit errorChanged();
}

void ChatState::setErrorText(const std::string& text) { setError(text); }

void ChatState::showFailure(const std::exception& e, std::string_view action) { setError(shownFailure(e, action)); }

void ChatState::cancelRun() {
    if (runStop_) runStop_->request_stop();
}

// --- lists

void ChatState::reload() {
    ++listsGeneration_;  // a first read still under way is older than this
    const bool firstReadPending = !listsRead_;
    conversations_ = store_->conversations();
    listsRead_ = true;
    if (firstReadPending) refreshFocusChoices();
    emit conversationsChanged();
    conversationPreviews_ = store_->conversationPreviews();
    emit conversationPreviewsChanged();
    automations_ = store_->automations();
    emit automationsChanged();
    if (!listsComplete_) listsCompleted();
}

void ChatState::readListsOnWorker(double started) {
    const auto generation = ++listsGeneration_;
    QPointer<ChatState> self(this);
    workers_.start([self, db = &db_, generation, started](std::stop_token stop) {
        const auto hand = [&](StoredLists lists) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, generation, lists = std::move(lists)]() mutable {
                    if (self) self->receiveLists(generation, std::move(lists));
                },
                Qt::QueuedConnection);
        };
        const ChatStore store(*db);
        try {
            store.recoverInterruptedRuns(started);
            StoredLists first;
            first.automations = store.automations();
            auto all = store.conversationsPage(std::nullopt, kFirstPage);
            first.complete = std::ssize(all) < kFirstPage;
            first.conversations = all;
            if (!first.complete) {
                // A pinned conversation shows in its section however old.
                std::set<std::string> shown;
                for (const auto& c : all) shown.insert(c.id);
                for (auto& pinned : store.pinnedConversations())
                    if (!shown.contains(pinned.id)) first.conversations.push_back(std::move(pinned));
                std::ranges::stable_sort(first.conversations, std::greater<>(), &ChatConversation::updatedAt);
            }
            first.previews = store.conversationPreviews(idsOf(first.conversations));
            try {
                first.focusChoices = ContextSearch(*db, std::nullopt, {}, true).focusChoices();
            } catch (const std::exception&) {
                // The picker then offers nothing; the chat goes on without it.
            }
            auto previews = first.previews;
            const bool complete = first.complete;
            hand(std::move(first));
            if (complete) return;
            for (auto after = endOf(all);;) {
                if (stop.stop_requested()) return;
                auto page = store.conversationsPage(after, kLaterPage);
                after = endOf(page);
                previews.merge(store.conversationPreviews(idsOf(page)));
                const bool last = std::ssize(page) < kLaterPage;
                all.insert(all.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
                if (last) break;
            }
            hand(StoredLists{std::move(all), std::move(previews), std::nullopt, std::nullopt, true});
        } catch (const std::exception& e) {
            QMetaObject::invokeMethod(
                self.data(),
                [self, generation, text = shownFailure(e, "채팅 목록 읽기 실패")] {
                    if (!self || generation != self->listsGeneration_) return;
                    self->listsRead_ = true;
                    self->setErrorText(text);
                    emit self->conversationsChanged();
                },
                Qt::QueuedConnection);
        }
    });
}

void ChatState::receiveLists(std::uint64_t generation, StoredLists lists) {
    if (generation != listsGeneration_) return;
    const bool first = !listsRead_;
    listsRead_ = true;
    conversations_ = std::move(lists.conversations);
    emit conversationsChanged();
    conversationPreviews_ = std::move(lists.previews);
    emit conversationPreviewsChanged();
    if (lists.automations) {
        automations_ = std::move(*lists.automations);
        emit automationsChanged();
        // The loop's first tick found no automations yet.
        if (first && schedulerStarted_) runDueAutomation();
    }
    // A conversation of a project chosen meanwhile has read its own.
    if (lists.focusChoices && !current_.projectID && *lists.focusChoices != focusChoices_) {
        focusChoices_ = std::move(*lists.focusChoices);
        emit focusChoicesChanged();
    }
    if (lists.complete) listsCompleted();
}

void ChatState::listsCompleted() {
    listsComplete_ = true;
    // The title back-fill waited for every conversation.
    if (schedulerStarted_) updateOldTitles(conversations_);
}

bool ChatState::writeAndReload(const std::function<void()>& write) {
    try {
        write();
        reload();
        return true;
    } catch (const std::exception& e) {
        showFailure(e, "채팅 저장 실패");
        return false;
    }
}

void ChatState::replaceVisible(const ConversationMessage& message) {
    if (!replaceShown(message)) return;
    emit messagesChanged();
}

bool ChatState::replaceShown(const ConversationMessage& message) {
    if (message.conversationID != current_.id) return false;
    const auto it = std::ranges::find(messages_, message.id, &ConversationMessage::id);
    if (it == messages_.end()) return false;
    *it = message;
    return true;
}

std::vector<ChatConversation> ChatState::pinnedConversations() const {
    std::vector<ChatConversation> out;
    std::ranges::copy_if(conversations_, std::back_inserter(out), [](const auto& c) { return c.pinnedAt.has_value(); });
    std::ranges::stable_sort(out, std::greater<>(), [](const ChatConversation& c) { return *c.pinnedAt; });
    return out;
}

std::vector<ChatConversation> ChatState::recentConversations() const {
    std::vector<ChatConversation> out;
    std::ranges::copy_if(conversations_, std::back_inserter(out), [](const auto& c) { return !c.pinnedAt; });
    std::ranges::stable_sort(out, std::greater<>(), &ChatConversation::updatedAt);
    return out;
}

// --- conversations

void ChatState::newConversation(const std::optional<std::string>& projectID, const std::vector<ChatFocus>& focus) {
    setDraftConnectors({});
    ChatConversation fresh;
    fresh.projectID = projectID;
    fresh.scope.focus = focus;
    current_ = fresh;
    emit currentChanged();
    messages_.clear();
    emit messagesChanged();
    setDraft("");
    setError(std::nullopt);
    if (!focus.empty()) {
        refreshFocusChoices();
        ++inputFocusRequest_;
        emit inputFocusRequestChanged();
    }
}

void ChatState::select(const ChatConversation& conversation) {
    setDraftConnectors({});
    std::vector<ConversationMessage> read;
    try {
        read = store_->messages(conversation.id);
    } catch (const std::exception& e) {
        showFailure(e, "대화 읽기 실패");
        return;
    }
    current_ = conversation;
    // Skills deleted meanwhile leave the shown conversation; the change is
    // stored with its next save.
    std::erase_if(current_.skillIDs, [&](const std::string& id) {
        return std::ranges::none_of(skills_, [&](const ChatSkill& s) { return s.id == id; });
    });
    messages_ = std::move(read);
    if (activeMessage_ && activeMessage_->conversationID == current_.id) replaceShown(*activeMessage_);
    emit currentChanged();
    emit messagesChanged();
    setDraft("");
    setError(std::nullopt);
}

void ChatState::togglePin(const ChatConversation& conversation) {
    try {
        const bool pin = !conversation.pinnedAt.has_value();
        const double at = now();
        store_->setPinned(conversation.id, pin, at);
        if (current_.id == conversation.id) {
            current_.pinnedAt = pin ? std::optional<double>(at) : std::nullopt;
            emit currentChanged();
        }
        reload();
    } catch (const std::exception& e) {
        showFailure(e, "대화 고정 실패");
    }
}

void ChatState::rename(const ChatConversation& conversation, const std::string& title) {
    const auto trimmed = Text::trimmed(title);
    if (trimmed.empty()) return;
    try {
        store_->renameConversation(conversation.id, trimmed);
        if (current_.id == conversation.id) {
            current_.title = trimmed;
            emit currentChanged();
        }
        reload();
    } catch (const std::exception& e) {
        showFailure(e, "대화 이름 바꾸기 실패");
    }
}

void ChatState::deleteConversation(const ChatConversation& conversation) {
    try {
        deleteConversations({conversation.id});
    } catch (const std::exception& e) {
        showFailure(e, "대화 삭제 실패");
        deleteFailure_ = error_;
    }
}

void ChatState::deleteConversations(const std::set<std::string>& ids, Deleted done) {
    if (activeMessage_ && ids.contains(activeMessage_->conversationID))
        throw ChatToolError::unavailable(kBusyConversation);
    deleting_.insert(ids.begin(), ids.end());
    emit conversationsChanged();
    workers_.start([this, db = &db_, ids, done = std::move(done)](std::stop_token) {
        // Not stopped halfway: the deletion is one write, and going away
        // waits for it.
        std::optional<std::string> failure;
        try {
            ChatStore(*db).deleteConversations(std::vector<std::string>(ids.begin(), ids.end()));
        } catch (const std::exception& e) {
            // Said as what did not happen, then why: the reason alone
            // ("the store is busy") leaves the user guessing.
            const std::string notDone = ids.size() == 1 ? std::string("대화를 삭제하지 못했습니다. ")
                                                        : fmt::format("채팅 {}개를 삭제하지 못했습니다. ", ids.size());
            failure = notDone + shownFailure(e, "대화 삭제 실패");
        }
        QMetaObject::invokeMethod(
            this, [this, ids, failure, done] { conversationsDeleted(ids, failure, done); }, Qt::QueuedConnection);
    });
}

void ChatState::conversationsDeleted(const std::set<std::string>& ids, const std::optional<std::string>& failure,
                                     const Deleted& done) {
    for (const auto& id : ids) deleting_.erase(id);
    auto outcome = failure;
    if (!outcome) {
        try {
            reload();
            reloadProjects();
        } catch (const std::exception& e) {
            outcome = shownFailure(e, "채팅 목록 읽기 실패");
        }
    }
    if (outcome) emit conversationsChanged();
    if (!outcome && ids.contains(current_.id)) {
        if (!conversations_.empty()) select(conversations_.front());
        else newConversation(std::nullopt, {});
    }
    // A delete that worked takes away what an earlier one's failure said.
    if (!outcome) {
        if (deleteFailure_ && deleteFailure_ == error_) setError(std::nullopt);
        deleteFailure_.reset();
    }
    if (done) {
        done(outcome);
    } else if (outcome) {
        setErrorText(*outcome);
        deleteFailure_ = outcome;
    }
}

void ChatState::moveConversations(const std::set<std::string>& ids, const std::optional<std::string>& projectID) {
    if (activeMessage_ && ids.contains(activeMessage_->conversationID))
        throw ChatToolError::unavailable(kBusyConversation);
    std::vector<std::string> items;
    for (const auto& id : ids) items.push_back("conversation:" + id);
    ProjectStore(db_).move(items, projectID);
    reload();
    reloadProjects();
    if (!ids.contains(current_.id)) return;
    current_.projectID = projectID;
    emit currentChanged();
    refreshFocusChoices();
}

void ChatState::search(const std::string& query, std::function<void(std::vector<ChatSearchHit>)> then) {
    TLDatabase* db = &db_;
    workers_.start([this, db, query, then = std::move(then)](std::stop_token stop) {
        std::vector<ChatSearchHit> hits;
        std::optional<std::string> failure;
        try {
            hits = ChatStore(*db).searchConversations(query, 30);
        } catch (const std::exception& e) {
            failure = shownFailure(e, "대화 검색 실패");
        }
        if (stop.stop_requested()) return;
        QMetaObject::invokeMethod(
            this,
            [this, hits = std::move(hits), failure, then] {
                if (failure) setErrorText(*failure);
                if (then) then(failure ? std::vector<ChatSearchHit>{} : hits);
            },
            Qt::QueuedConnection);
    });
}

void ChatState::stop() {
    schedulerTimer_.stop();
    schedulerStarted_ = false;
    if (titleStop_) titleStop_->request_stop();
    titleStop_.reset();
    stopProjects();
    cancelRun();
}

}  // namespace tessaloom
