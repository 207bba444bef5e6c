#pragma once
#include "TessaloomApp/Model/BackgroundJobs.hpp"
#include "TessaloomCore/Chat/ChatBackend.hpp"
#include "TessaloomCore/Models/ChatRecords.hpp"
#include "TessaloomCore/LLM/ChatRunEvent.hpp"
#include "TessaloomCore/Chat/ChatSkill.hpp"
#include "TessaloomCore/Chat/ContextSearch.hpp"
#include "TessaloomCore/Support/Clock.hpp"

#include <QObject>
#include <QTimer>

#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessaloom {

class ChatStore;
class ConnectorAuth;
class LLMClient;
class LibraryState;
class LibraryStore;
class ProjectState;
class TLDatabase;
struct ChatLibraryItem;
struct ChatProject;
struct ChatToolAccess;

// What the chat controller takes from its surroundings besides the database
// and the two client factories. The defaults are the program's own.
struct ChatStateOptions {
    // The connectors' sign-in: every run reads its tokens, resources and
    // remote servers through it. Without it a run reaches no connector.
    ConnectorAuth* connectors = nullptr;
    Clock clock = systemClock();
    // Seconds between two ticks of the automation loop.
    double schedulerInterval = 30;
    // Called with every run's tool access before the run starts; tests point
    // the outside services at their loopback servers with it.
    std::function<void(ChatToolAccess&)> prepareAccess;
    // When the conversations, automations, projects and library are read
    // first. On a worker they come newest first: the newest conversations
    // (and every pinned one) at once, the rest in pages after them.
    FirstRead firstRead = FirstRead::now;
    // Holds those reads on a worker until the program lets its first reads
    // start; they go at once without it.
    FirstReads* firstReads = nullptr;
};

// The one chat controller. Lives on the GUI thread as long as the program;
// every chat screen, the projects screens, the customize page and the app
// state hold it. A published value `x` is read with `x()` and announced by
// `xChanged()` after it changed. Plain actions never throw: they put the
// failure's Korean text into `error`. Only deleteConversations (its refusal),
// moveConversations, saveSkill and deleteSkill throw (ChatToolError or the
// store's failure) to the view that calls them.
//
// One answer runs at a time. The run works on a thread of its own; its
// events reach this thread coalesced to the frame rate, so `activeMessage`
// is published at most once a frame while an answer streams. During a run of
// the conversation on screen the last entry of `messages` follows
// `activeMessage`: those updates announce only `activeMessageChanged()`.
class ChatState : public QObject {
    Q_OBJECT
public:
    using MakeBackend = std::function<ChatBackend()>;
    using MakeProjectClient = std::function<std::shared_ptr<LLMClient>()>;

    // Builds the controller and loads it: recovers runs an earlier process
    // left unfinished, loads skills, pins, conversations and automations.
    ChatState(TLDatabase& db, MakeBackend makeClient, MakeProjectClient makeProjectClient,
              ChatStateOptions options = {}, QObject* parent = nullptr);
    ~ChatState() override;

    // --- published values
    // False until the first read of the stored lists came back: an empty
    // list then means "not read yet", not "none".
    bool listsRead() const { return listsRead_; }
    const std::vector<ChatConversation>& conversations() const { return conversations_; }
    const std::map<std::string, std::string>& conversationPreviews() const { return conversationPreviews_; }
    // The conversation on screen; its scope is what the next question may
    // read. It need not be stored yet.
    const ChatConversation& current() const { return current_; }
    const std::vector<ConversationMessage>& messages() const { return messages_; }
    const std::vector<ChatSkill>& skills() const { return skills_; }
    const std::vector<std::string>& pinnedSkillIDs() const { return pinnedSkillIDs_; }
    const std::vector<ChatAutomation>& automations() const { return automations_; }
    const std::string& draft() const { return draft_; }
    const std::vector<std::string>& draftConnectors() const { return draftConnectors_; }
    const std::optional<std::string>& error() const { return error_; }
    // The answer being produced; set exactly while a run is under way.
    const std::optional<ConversationMessage>& activeMessage() const { return activeMessage_; }
    const ChatFocusChoices& focusChoices() const { return focusChoices_; }
    // Each increment asks the composer to take the keyboard focus.
    int inputFocusRequest() const { return inputFocusRequest_; }

    // The composer, the focus picker and the chips change these in place.
    // Nothing is stored here: the chat screen calls saveScope() when the
    // scope or the skills of `current` changed.
    void setCurrent(const ChatConversation& conversation);
    void setDraft(const std::string& text);
    void setDraftConnectors(const std::vector<std::string>& ids);
    void setError(const std::optional<std::string>& text);

    // --- models and stores shared with the other screens
    ProjectState& projects() const;
    LibraryState& library() const;
    TLDatabase& db() const { return db_; }
    ChatStore& store() const { return *store_; }

    // Whether the run of the answer under way has a task to cancel, and the
    // composer's stop button: cancels that run, which then ends as
    // "cancelled" with what it had answered.
    bool hasRunTask() const { return runStop_.has_value(); }
    void cancelRun();

    // --- conversations
    void newConversation(const std::optional<std::string>& projectID, const std::vector<ChatFocus>& focus);
    void select(const ChatConversation& conversation);
    // The pinned ones, latest pin first, and the others, latest update
    // first; both keep the store's order between equals.
    std::vector<ChatConversation> pinnedConversations() const;
    std::vector<ChatConversation> recentConversations() const;
    void togglePin(const ChatConversation& conversation);
    void rename(const ChatConversation& conversation, const std::string& title);
    // One conversation, failures into `error` (the sidebar's delete).
    void deleteConversation(const ChatConversation& conversation);
    // Refused at once, thrown, with "응답 중인 채팅은 완료 후 이동하거나 삭제할
    // 수 있어요." while the answering conversation is among them. Otherwise
    // returns at once and deletes them on a worker: the store merges its
    // search indexes with the deletion, which takes a year's store a second.
    // Meanwhile they are in `deleting()`; then the lists are read again and
    // `done` hears the store's failure, if any, as Korean text (without
    // `done` it goes into `error`).
    using Deleted = std::function<void(const std::optional<std::string>& failure)>;
    void deleteConversations(const std::set<std::string>& ids, Deleted done = {});
    // The conversations whose deletion is under way; announced with
    // conversationsChanged().
    const std::set<std::string>& deleting() const { return deleting_; }
    // Into the project, or out of any project for none.
    void moveConversations(const std::set<std::string>& ids, const std::optional<std::string>& projectID);
    // Conversation search off the GUI thread: at most 30 hits, handed to
    // `then` on this thread (never once the controller is gone). A failure
    // sets `error` and hands an empty list.
    void search(const std::string& query, std::function<void(std::vector<ChatSearchHit>)> then);
    // Stops the automation loop, the title back-fill, the projects model's
    // check and the run under way.
    void stop();

    // --- the turn
    // Sends the trimmed draft in `current`; true when a turn started.
    bool send();

    // --- automations
    // Starts the automation loop and the title back-fill once; again only
    // after stop().
    void startScheduler();
    bool schedulerRunning() const { return schedulerStarted_; }
    void approve(const ConversationMessage& message);
    void toggle(const ChatAutomation& automation);
    void deleteAutomation(const ChatAutomation& automation);

    // --- skills, scope, focus and attachments
    std::vector<ChatSkill> pinnedSkills() const;
    // A new own skill without an id, else an edit of the skill with the id.
    void saveSkill(const std::optional<std::string>& id, const std::string& title, const std::string& summary,
                   const std::string& instructions);
    void deleteSkill(const ChatSkill& skill);
    void selectSkill(const std::string& id);
    void togglePinnedSkill(const std::string& id);
    void setFocus(const std::vector<ChatFocus>& focus, bool movesCursor);
    void refreshFocusChoices();
    void saveScope();
    // The files and folders the user chose for the conversation to read
    // (its screen asks); those it reads already are not added again.
    void connectFiles(const std::vector<std::string>& chosen);
    // Stores `current` and imports the files the user chose (its screen
    // asks) into the library, linked to the conversation, or to its project
    // when projectWide and it has one.
    void uploadFiles(const std::vector<std::filesystem::path>& files, bool projectWide);
    void attachLibraryItem(const ChatLibraryItem& item, bool projectWide);

    // One run event applied to the live answer: text pieces and resets
    // change only the text; steps, sources (one per id, the latest last),
    // artifacts and proposals also return true, since the answer is then
    // stored.
    static bool apply(ConversationMessage& answer, const ChatRunEvent& event);
    // The web search key and model of a run: only a chat model on the OpenAI
    // API's own host lends them, and only when the scope allows the web.
    static std::pair<std::string, std::string> webSearchAccess(const ChatBackend& backend, const ChatScope& scope);

signals:
    void conversationsChanged();
    void conversationPreviewsChanged();
    void currentChanged();
    void messagesChanged();
    void skillsChanged();
    void pinnedSkillIDsChanged();
    void automationsChanged();
    void draftChanged();
    void draftConnectorsChanged();
    void errorChanged();
    void activeMessageChanged();
    void focusChoicesChanged();
    void inputFocusRequestChanged();

private:
    struct Run;
    struct RunOutcome;
    struct StoredLists;

    void reload();
    // The first read of the lists on a worker, and its results coming back;
    // a reload since then makes them stale.
    // Answers begun before `started` that are still marked running were cut
    // off by the end of an earlier run of the program.
    void readListsOnWorker(double started);
    void receiveLists(std::uint64_t generation, StoredLists lists);
    // Every stored conversation is now in the list.
    void listsCompleted();
    void replaceVisible(const ConversationMessage& message);
    // Replaces the shown copy without announcing it; whether there was one.
    bool replaceShown(const ConversationMessage& message);
    // The projects and library models and what the controller asks of them.
    void makeModels();
    void reloadProjects();
    // The projects model changed: the lists and the project of `current`
    // follow it.
    void projectsChanged();
    void stopProjects();
    std::optional<ChatProject> project(const std::optional<std::string>& id) const;
    const LibraryStore& libraryStore() const;
    void conversationsDeleted(const std::set<std::string>& ids, const std::optional<std::string>& failure,
                              const Deleted& done);
    void collectAnswer(const ConversationMessage& answer);
    // Runs a store write, then reloads the lists; false, with the failure in
    // `error`, when either fails.
    bool writeAndReload(const std::function<void()>& write);
    bool begin(const std::string& text, ChatConversation conversation, const std::optional<std::string>& automationID,
               const std::vector<std::string>& draftConnectors);
    void receive(const ChatRunEvent& event);
    // Applies the events the run queued since the last frame and publishes
    // the live answer once.
    void flushEvents();
    void finishRun(RunOutcome outcome);
    void requestTitle(ChatBackend backend, std::string question, std::string conversationID);
    void applyTitle(const std::string& title, const std::string& conversationID, const std::string& replacing);
    void runDueAutomation();
    // A conversation still titled after its first question.
    struct ProvisionalTitle {
        std::string conversationID;
        std::string title;
        std::string question;
    };
    void updateOldTitles(std::vector<ChatConversation> conversations);
    void titleNext(std::vector<ProvisionalTitle> due);
    void startLibraryCollection();
    void setErrorText(const std::string& text);
    // Puts the Korean sentence of a failure into `error`; its technical text
    // goes to the app log after `action`.
    void showFailure(const std::exception& e, std::string_view action);
    double now() const { return options_.clock(); }

    TLDatabase& db_;
    ChatStateOptions options_;
    std::unique_ptr<ChatStore> store_;
    MakeBackend makeClient_;
    MakeProjectClient makeProjectClient_;
    std::shared_ptr<ProjectState> projects_;
    std::shared_ptr<LibraryState> library_;

    bool listsRead_ = true;
    bool listsComplete_ = true;
    std::uint64_t listsGeneration_ = 0;
    std::vector<ChatConversation> conversations_;
    std::map<std::string, std::string> conversationPreviews_;
    std::set<std::string> deleting_;
    ChatConversation current_;
    std::vector<ConversationMessage> messages_;
    std::vector<ChatSkill> skills_;
    std::vector<std::string> pinnedSkillIDs_;
    std::vector<ChatAutomation> automations_;
    std::string draft_;
    std::vector<std::string> draftConnectors_;
    std::optional<std::string> error_;
    // The failure of a delete that `error` shows, which the next delete that
    // works takes away.
    std::optional<std::string> deleteFailure_;
    std::optional<ConversationMessage> activeMessage_;
    ChatFocusChoices focusChoices_;
    int inputFocusRequest_ = 0;

    // The run under way: its stop, its events waiting for the next frame.
    std::optional<std::stop_source> runStop_;
    std::uint64_t runGeneration_ = 0;
    std::shared_ptr<std::mutex> eventsMutex_ = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<ChatRunEvent>> pendingEvents_ = std::make_shared<std::vector<ChatRunEvent>>();
    QTimer frameTimer_;

    // The automation loop and the title back-fill.
    QTimer schedulerTimer_;
    bool schedulerStarted_ = false;
    std::optional<std::stop_source> titleStop_;

    // Declared last so that the workers are stopped and joined before
    // anything they use goes.
    BackgroundJobs workers_;
};

}  // namespace tessaloom
