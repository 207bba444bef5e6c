#include "TessaloomApp/State/ChatState.hpp"

#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace tessaloom {

namespace {

// The title a conversation got from its first question before titles were
// generated: the question's first 48 characters.
constexpr std::size_t kProvisionalTitleCharacters = 48;

}  // namespace

void ChatState::startScheduler() {
    if (schedulerStarted_) return;
    schedulerStarted_ = true;
    // It reads every stored conversation: one of the program's first reads.
    QPointer<ChatState> self(this);
    FirstReads::run(options_.firstReads, "library collection", [self] {
        if (self && self->schedulerStarted_) self->startLibraryCollection();
    });
    titleStop_ = std::stop_source();
    // Lists still being read start it once they are complete.
    if (listsComplete_) updateOldTitles(conversations_);
    schedulerTimer_.start();
    // The first tick comes at once, not one interval later.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (schedulerStarted_) runDueAutomation();
        },
        Qt::QueuedConnection);
}

void ChatState::runDueAutomation() {
    if (activeMessage_) return;
    const double time = now();
    const ChatAutomation* due = nullptr;
    for (const auto& a : automations_) {
        if (!a.enabled || a.nextRun > time) continue;
        // The earliest wins; between equal times the first in the list.
        if (!due || a.nextRun < due->nextRun) due = &a;
    }
    if (!due) return;
    auto automation = *due;

    ChatConversation conversation;
    conversation.title = "예약 · " + automation.title;
    conversation.scope = automation.scope;
    conversation.skillIDs = automation.skillIDs();
    conversation.projectID = automation.scope.projectID;

    // Counted from now: a schedule missed while the program was closed runs
    // once, not once per missed interval.
    automation.nextRun = time + static_cast<double>(automation.intervalHours) * 3600;
    automation.lastStatus = "실행 중";
    automation.lastConversationID = conversation.id;
    if (!writeAndReload([&] { store_->save(automation); })) return;

    if (begin(automation.prompt, conversation, automation.id, {})) return;
    automation.lastStatus = "시작 실패 — 설정을 확인하세요";
    writeAndReload([&] { store_->save(automation); });
}

void ChatState::updateOldTitles(std::vector<ChatConversation> conversations) {
    if (!titleStop_) return;
    const auto stop = titleStop_->get_token();
    // The messages of every conversation are read off the GUI thread; a
    // failed read ends the search where it is.
    workers_.start([this, &db = db_, stop, conversations = std::move(conversations)](std::stop_token jobStop) {
        std::vector<ProvisionalTitle> due;
        const ChatStore store(db);
        for (const auto& conversation : conversations) {
            if (stop.stop_requested() || jobStop.stop_requested()) return;
            std::vector<ConversationMessage> read;
            try {
                read = store.messages(conversation.id);
            } catch (const std::exception&) {
                break;
            }
            if (read.empty() || read.front().role != "user" ||
                conversation.title != Text::prefix(read.front().text, kProvisionalTitleCharacters))
                continue;
            due.push_back({conversation.id, conversation.title, read.front().text});
        }
        QMetaObject::invokeMethod(
            this, [this, stop, due = std::move(due)]() mutable {
                if (!stop.stop_requested()) titleNext(std::move(due));
            },
            Qt::QueuedConnection);
    });
}

void ChatState::titleNext(std::vector<ProvisionalTitle> due) {
    if (due.empty() || !titleStop_) return;
    const auto stop = titleStop_->get_token();
    auto next = due.front();
    due.erase(due.begin());
    ChatBackend backend;
    try {
        backend = makeClient_();
    } catch (const std::exception&) {
        return;
    }
    // One title request at a time; the next goes out once this one is back,
    // and the first failure ends the back-fill without a message.
    workers_.start([this, stop, backend = std::move(backend), next = std::move(next),
                    rest = std::move(due)](std::stop_token jobStop) mutable {
        std::string title;
        try {
            title = backend.conversationTitle(next.question, jobStop);
        } catch (const std::exception&) {
            return;
        }
        if (jobStop.stop_requested() || stop.stop_requested()) return;
        QMetaObject::invokeMethod(
            this,
            [this, stop, title, next, rest = std::move(rest)]() mutable {
                if (stop.stop_requested()) return;
                applyTitle(title, next.conversationID, next.title);
                titleNext(std::move(rest));
            },
            Qt::QueuedConnection);
    });
}

void ChatState::approve(const ConversationMessage& message) {
    if (!message.automation || message.approvedAutomationID) return;
    try {
        ChatAutomation automation(*message.automation, current_, now());
        automation.scope.libraryIDs = libraryStore().sourceIDs(current_.id, std::nullopt);
        auto approved = message;
        approved.approvedAutomationID = automation.id;
        store_->approve(automation, approved);
        replaceVisible(approved);
        reload();
    } catch (const std::exception& e) {
        showFailure(e, "예약 작업 승인 실패");
    }
}

void ChatState::toggle(const ChatAutomation& automation) {
    auto changed = automation;
    changed.enabled = !automation.enabled;
    // A resumed automation waits one interval; it never runs at once for
    // the time it was paused.
    if (changed.enabled) changed.nextRun = now() + static_cast<double>(changed.intervalHours) * 3600;
    writeAndReload([&] { store_->save(changed); });
}

void ChatState::deleteAutomation(const ChatAutomation& automation) {
    try {
        store_->deleteAutomation(automation.id);
        bool shown = false;
        for (auto& m : messages_) {
            if (m.approvedAutomationID != automation.id) continue;
            m.approvedAutomationID.reset();
            shown = true;
        }
        if (shown) emit messagesChanged();
        reload();
    } catch (const std::exception& e) {
        showFailure(e, "예약 작업 삭제 실패");
    }
}

}  // namespace tessaloom
