#include "TessaloomApp/State/ChatState.hpp"

#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <QMetaObject>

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
    startLibraryCollection();
    titleStop_ = std::stop_source();
    updateOldTitles(conversations_);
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
    try {
        store_->save(automation);
        reload();
    } catch (const std::exception& e) {
        setErrorText(e.what());
        return;
    }

    if (begin(automation.prompt, conversation, automation.id, {})) return;
    automation.lastStatus = "시작 실패 — 설정을 확인하세요";
    try {
        store_->save(automation);
        reload();
    } catch (const std::exception& e) {
        setErrorText(e.what());
    }
}

void ChatState::updateOldTitles(std::vector<ChatConversation> conversations) {
    if (!titleStop_) return;
    const auto stop = titleStop_->get_token();
    while (!conversations.empty()) {
        if (stop.stop_requested()) return;
        const auto conversation = conversations.front();
        conversations.erase(conversations.begin());
        std::vector<ConversationMessage> read;
        try {
            read = store_->messages(conversation.id);
        } catch (const std::exception&) {
            return;
        }
        if (read.empty() || read.front().role != "user" ||
            conversation.title != Text::prefix(read.front().text, kProvisionalTitleCharacters))
            continue;

        // One title request at a time; the rest goes on once it is back.
        ChatBackend backend;
        try {
            backend = makeClient_();
        } catch (const std::exception&) {
            return;
        }
        workers_.start([this, stop, backend = std::move(backend), question = read.front().text, conversation,
                        rest = std::move(conversations)](std::stop_token jobStop) mutable {
            std::optional<std::string> title;
            try {
                title = backend.conversationTitle(question, jobStop);
            } catch (const std::exception&) {
                return;
            }
            if (jobStop.stop_requested() || stop.stop_requested()) return;
            QMetaObject::invokeMethod(
                this,
                [this, stop, title = *title, conversation, rest = std::move(rest)]() mutable {
                    if (stop.stop_requested()) return;
                    applyTitle(title, conversation.id, conversation.title);
                    updateOldTitles(std::move(rest));
                },
                Qt::QueuedConnection);
        });
        return;
    }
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
        setErrorText(e.what());
    }
}

void ChatState::toggle(const ChatAutomation& automation) {
    auto changed = automation;
    changed.enabled = !automation.enabled;
    // A resumed automation waits one interval; it never runs at once for
    // the time it was paused.
    if (changed.enabled) changed.nextRun = now() + static_cast<double>(changed.intervalHours) * 3600;
    try {
        store_->save(changed);
        reload();
    } catch (const std::exception& e) {
        setErrorText(e.what());
    }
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
        setErrorText(e.what());
    }
}

}  // namespace tessaloom
