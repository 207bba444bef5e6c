// The projects model over a real database: the check's passes and how stop
// and repeated checks shape them, and the user's changes with the outcome
// every screen relies on (error, reload, change callback).
#include "TessaloomApp/State/ProjectState.hpp"
#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/ListReadGauge.hpp"
#include "support/TestSupport.hpp"

#include <QEvent>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace tessaloom {
namespace {
using testing::settle;

// Answers the organizer's call with the groups the test sets; waits for the
// test's go-ahead first while `held` is set.
struct ScriptedLLM : LLMClient {
    std::mutex mutex;
    std::condition_variable_any wake;
    bool held = false;
    std::string reply = R"({"groups":[]})";
    std::atomic<int> calls = 0;
    std::optional<LLMError> failure;

    std::string modelName() const override { return "scripted"; }
    LLMResult callFunction(const std::string&, const std::string&, const ToolSpec&, std::stop_token stop) override {
        ++calls;
        std::unique_lock lock(mutex);
        wake.wait(lock, stop, [&] { return !held; });
        if (failure) throw *failure;
        return {reply, "scripted", 0, 0, ""};
    }
    void release() {
        std::lock_guard lock(mutex);
        held = false;
        wake.notify_all();
    }
};

std::vector<std::string> addTasks(TLDatabase& db, const std::vector<std::string>& titles) {
    std::vector<std::string> ids;
    db.write([&](Connection& c) {
        for (const auto& title : titles) {
            c.run("INSERT INTO nodes (label, key, title, created_at, updated_at) VALUES ('Task', ?, ?, 1, 1)",
                  "k-" + title, title);
            ids.push_back("task:" + std::to_string(c.lastInsertRowid()));
        }
    });
    return ids;
}

std::string groups(const std::vector<std::string>& items, const std::string& title = "보고서") {
    return nlohmann::json{{"groups", {{{"target", ""}, {"title", title}, {"goal", "분기 보고"}, {"reason", "같은 문서"},
                                       {"items", items}}}}}
        .dump();
}

struct ProjectFixture {
    testing::TempDatabase db;
    std::shared_ptr<ScriptedLLM> llm = std::make_shared<ScriptedLLM>();
    ProjectState state{db.get(), [this] { return llm; }};
    int changes = 0;

    ProjectFixture() {
        state.onChange = [this] { ++changes; };
    }
    ChatProject project(const std::string& title, std::vector<std::string> paths = {}) {
        ChatProject p(title, "목표");
        p.paths = std::move(paths);
        state.store().save(p);
        state.reload();
        return p;
    }
    // Runs a check to its end; its proposals are then in the model.
    void checkAndWait() {
        state.check();
        ASSERT_TRUE(settle([&] { return !state.checking(); }));
    }
};

TEST(ProjectState, aCheckRecordsProposalsAndAcceptingOrDismissingThemFollowsTheChangePattern) {
    ProjectFixture f;
    const auto tasks = addTasks(f.db.get(), {"a", "b", "c", "d"});
    f.llm->reply = nlohmann::json{{"groups",
                                   {{{"target", ""}, {"title", "보고서"}, {"goal", "g"}, {"reason", "r"}, {"items", {tasks[0], tasks[1]}}},
                                    {{"target", ""}, {"title", "여행"}, {"goal", "g"}, {"reason", "r"}, {"items", {tasks[2], tasks[3]}}}}}}
                       .dump();
    f.checkAndWait();
    ASSERT_EQ(f.state.proposals().size(), 2u);
    EXPECT_FALSE(f.state.error());
    EXPECT_EQ(f.changes, 0) << "a check changes projects only through its proposals";

    // An empty title is refused by the store, shown, and nothing else happens.
    f.state.accept(f.state.proposals()[0], "  \n");
    EXPECT_EQ(f.state.error(), "프로젝트 이름을 입력하세요.");
    EXPECT_EQ(f.changes, 0);
    EXPECT_EQ(f.state.proposals().size(), 2u);

    const std::string title(150, 'x');
    f.state.accept(f.state.proposals()[0], " " + title + " ");
    EXPECT_FALSE(f.state.error()) << "a success clears the error";
    EXPECT_EQ(f.changes, 1);
    ASSERT_EQ(f.state.projects().size(), 1u);
    EXPECT_EQ(f.state.projects()[0].title, std::string(120, 'x'));
    EXPECT_EQ(f.state.projectOf(tasks[0]), f.state.projects()[0].id);

    f.state.dismiss(f.state.proposals().at(0));
    EXPECT_EQ(f.changes, 2);
    EXPECT_TRUE(f.state.proposals().empty());
    // Dismissed items are not proposed again.
    f.llm->calls = 0;
    f.checkAndWait();
    EXPECT_EQ(f.llm->calls, 0);
}

TEST(ProjectState, movingRenamingAndDeleting) {
    ProjectFixture f;
    const auto tasks = addTasks(f.db.get(), {"a"});
    const auto kept = f.project("보관");

    f.state.move(tasks[0], kept.id);
    EXPECT_EQ(f.state.projectOf(tasks[0]), kept.id);
    f.state.move(tasks[0], std::nullopt);
    EXPECT_EQ(f.state.projectOf(tasks[0]), std::nullopt);
    EXPECT_EQ(f.changes, 2);

    struct Failure {
        std::string item;
        std::optional<std::string> project;
        const char* message;
    };
    const Failure failures[] = {
        {tasks[0], "no-such-project", "프로젝트를 찾을 수 없습니다."},
        {"task:99999", kept.id, "업무를 찾을 수 없습니다."},
        {"conversation:none", kept.id, "대화를 찾을 수 없습니다."},
        {"note:1", kept.id, "옮길 항목을 찾을 수 없습니다."},
    };
    for (const auto& c : failures) {
        const auto before = f.state.items();
        f.state.move(c.item, c.project);
        EXPECT_EQ(f.state.error(), c.message) << c.item;
        EXPECT_EQ(f.state.items(), before);
    }
    EXPECT_EQ(f.changes, 2) << "a failed move calls nothing";

    // Only spaces: nothing saved, the earlier error untouched.
    f.state.rename(kept, " \t\n");
    EXPECT_EQ(f.state.error(), "옮길 항목을 찾을 수 없습니다.");
    EXPECT_EQ(f.state.projects()[0].title, "보관");
    // A letter with a combining mark counts as one character.
    std::string longTitle;
    for (int i = 0; i < 150; ++i) longTitle += "e\u0301";
    f.state.rename(kept, longTitle);
    EXPECT_FALSE(f.state.error());
    EXPECT_EQ(f.state.projects()[0].title.size(), 120u * 3);
    EXPECT_GT(f.state.projects()[0].updatedAt, kept.updatedAt - 1);

    f.state.move(tasks[0], kept.id);
    f.state.remove(kept);
    EXPECT_TRUE(f.state.projects().empty());
    EXPECT_EQ(f.state.projectOf(tasks[0]), std::nullopt) << "the task stays, out of any project";
    EXPECT_EQ(f.state.items().size(), 1u);
}

// The program's state reads on workers, where a year's items take seconds:
// after a change the projects are current at once and a moved item shows in
// its new place at once, while the items are read again on a worker and
// handed over through the event loop.
TEST(ProjectState, theProgramsStateReadsTheItemsAgainOnAWorkerAfterAChange) {
    testing::TempDatabase db;
    const auto tasks = addTasks(db.get(), {"a", "b"});
    ProjectState state(db.get(), [] { return std::shared_ptr<LLMClient>(); }, FirstRead::onWorker);
    int projectChanges = 0;
    QObject::connect(&state, &ProjectState::projectsChanged, [&] { ++projectChanges; });
    ASSERT_TRUE(settle([&] { return state.listsRead() && state.items().size() == 2u; }));
    EXPECT_EQ(projectChanges, 1) << "the screens hear that the projects are read, though there are none";
    int itemChanges = 0;
    QObject::connect(&state, &ProjectState::itemsChanged, [&] { ++itemChanges; });

    ChatProject kept("보관", "목표");
    state.store().save(kept);
    state.reload();
    ASSERT_EQ(state.projects().size(), 1u);

    addTasks(db.get(), {"c"});  // stored elsewhere meanwhile
    state.move(tasks[0], kept.id);
    EXPECT_FALSE(state.error());
    EXPECT_EQ(state.projectOf(tasks[0]), kept.id);
    EXPECT_EQ(state.items().size(), 2u) << "the items are not read on the GUI thread";
    EXPECT_EQ(itemChanges, 1);
    ASSERT_TRUE(settle([&] { return state.items().size() == 3u; }));
    EXPECT_EQ(state.projectOf(tasks[0]), kept.id);
    EXPECT_EQ(state.projectOf(tasks[1]), std::nullopt);
}

// Ten changes in a burst while the items are read: the read under way stops
// at its next step and one more read follows it, never two side by side, and
// what lands holds every change of the burst.
TEST(ProjectState, aBurstOfChangesReadsTheItemsAtMostTwiceOneReadAtATime) {
    testing::TempDatabase db;
    const auto tasks = addTasks(db.get(), {"a", "b"});
    const ChatProject kept("보관", "목표");
    ProjectStore(db.get()).save(kept);
    FirstReads gate(true);
    ProjectState state(db.get(), {}, FirstRead::onWorker, &gate);
    testing::ListReadGauge gauge;
    state.readLists = gauge.wrap(state.readLists);
    gate.start();
    ASSERT_TRUE(settle([&] { return gauge.started == 1; }));

    addTasks(db.get(), {"c"});
    for (int i = 0; i < 10; ++i)
        state.move(tasks[i % 2], i % 4 < 2 ? std::optional(kept.id) : std::nullopt);
    EXPECT_FALSE(state.error());
    ASSERT_TRUE(settle([&] { return gauge.started >= 2; }));
    gauge.release();
    ASSERT_TRUE(settle([&] { return state.items().size() == 3u; }));
    EXPECT_EQ(state.projectOf(tasks[0]), kept.id);
    EXPECT_EQ(state.projectOf(tasks[1]), kept.id);
    settle([] { return false; }, 300);  // nothing more is read
    EXPECT_EQ(gauge.started, 2);
    EXPECT_EQ(gauge.most, 1);
}

// A read begun before a change and landing after it (slow, or the change
// read the lists on this thread) is older than what the change shows: it is
// dropped, and the screen never goes back to it.
TEST(ProjectState, aReadBegunBeforeAChangeNeverLandsOverIt) {
    for (const FirstRead firstRead : {FirstRead::now, FirstRead::onWorker}) {
        SCOPED_TRACE(firstRead == FirstRead::now ? "items read on this thread" : "items read on a worker");
        testing::TempDatabase db;
        addTasks(db.get(), {"a", "b"});
        FirstReads gate(true);
        ProjectState state(db.get(), {}, firstRead, &gate);
        testing::ListReadGauge gauge;
        gauge.yields = false;
        state.readLists = gauge.wrap(state.readLists);
        gate.start();
        if (firstRead == FirstRead::now) state.readOnWorker();  // as after a library change
        ASSERT_TRUE(settle([&] { return gauge.read == 1; }));

        std::vector<std::size_t> projects, items;
        QObject::connect(&state, &ProjectState::projectsChanged, [&] { projects.push_back(state.projects().size()); });
        QObject::connect(&state, &ProjectState::itemsChanged, [&] {
            projects.push_back(state.projects().size());
            items.push_back(state.items().size());
        });
        state.store().save(ChatProject("보관", "목표"));
        addTasks(db.get(), {"c"});
        state.reload();
        const std::size_t before = items.size();
        gauge.release();
        state.readOnWorker();  // lands after the held read
        ASSERT_TRUE(settle([&] { return items.size() > before; }));
        EXPECT_EQ(projects, std::vector<std::size_t>(projects.size(), 1u));
        EXPECT_EQ(items, std::vector<std::size_t>(items.size(), 3u));
        EXPECT_EQ(state.items().size(), 3u);
    }
}

// Counts the calls other threads queue to an object: a worker's read hands
// its lists over as one.
struct QueuedCalls : QObject {
    explicit QueuedCalls(QObject& target) { target.installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MetaCall) ++count;
        return false;
    }
    int count = 0;
};

// A reload on this thread while a read runs on the worker, and nothing asked
// after it: the read lands to find its lists older than the reload's, and
// they are dropped.
TEST(ProjectState, aReadOvertakenByAReloadIsDroppedWithNothingAskedAfterIt) {
    testing::TempDatabase db;
    addTasks(db.get(), {"a", "b"});
    ProjectState state(db.get(), {});
    testing::ListReadGauge gauge;
    gauge.yields = false;
    state.readLists = gauge.wrap(state.readLists);
    state.readOnWorker();  // as after a library change
    ASSERT_TRUE(settle([&] { return gauge.read == 1; }));

    addTasks(db.get(), {"c"});
    state.reload();
    ASSERT_EQ(state.items().size(), 3u);
    std::vector<std::size_t> items;
    QObject::connect(&state, &ProjectState::itemsChanged, [&] { items.push_back(state.items().size()); });
    QueuedCalls landed(state);
    gauge.release();
    ASSERT_TRUE(settle([&] { return gauge.finished == 1 && landed.count >= 1; }));
    EXPECT_EQ(items, std::vector<std::size_t>{}) << "the older read's lists were handed over";
    EXPECT_EQ(state.items().size(), 3u);
}

TEST(ProjectState, updateStartsFromTheStoredProject) {
    ProjectFixture f;
    const auto stale = f.project("원래", {"/a"});
    f.state.connectFolders(stale, {"/b"});
    ASSERT_EQ(f.state.projects()[0].paths, (std::vector<std::string>{"/a", "/b"}));

    EXPECT_FALSE(f.state.update(stale, "   ", "g", "i", ProjectMemoryMode::projectOnly));
    EXPECT_FALSE(f.state.error());
    ASSERT_TRUE(f.state.update(stale, " 새 이름 ", " 목표 ", "지침\n", ProjectMemoryMode::projectOnly));
    const auto& saved = f.state.projects()[0];
    EXPECT_EQ(saved.title, "새 이름");
    EXPECT_EQ(saved.goal, " 목표 ");
    EXPECT_EQ(saved.instructions, "지침\n");
    EXPECT_EQ(saved.memoryMode, ProjectMemoryMode::projectOnly);
    EXPECT_EQ(saved.paths, (std::vector<std::string>{"/a", "/b"})) << "the editor's stale copy keeps the new folder";

    f.state.remove(saved);
    const int before = f.changes;
    EXPECT_FALSE(f.state.update(stale, "다시", "", "", ProjectMemoryMode::allRecords));
    EXPECT_EQ(f.state.error(), "프로젝트가 삭제되었습니다.");
    EXPECT_EQ(f.changes, before);
}

TEST(ProjectState, folders) {
    ProjectFixture f;
    const auto p = f.project("폴더", {"/z", "/m"});
    f.state.connectFolders(p, {"/m", "/B", "/a", "/a"});
    auto stored = f.state.projects()[0];
    EXPECT_EQ(stored.paths, (std::vector<std::string>{"/B", "/a", "/m", "/z"})) << "sorted as plain text, once each";
    EXPECT_EQ(stored.updatedAt, p.updatedAt) << "connecting does not count as an edit";

    f.state.disconnect("/a", stored);
    EXPECT_EQ(f.state.projects()[0].paths, (std::vector<std::string>{"/B", "/m", "/z"}));
    f.state.disconnect("/not-there", f.state.projects()[0]);
    EXPECT_EQ(f.state.projects()[0].paths, (std::vector<std::string>{"/B", "/m", "/z"}));
    EXPECT_EQ(f.changes, 3);
}

// Passes counted through the organizer step: real passes, each counted.
struct CountingFixture : ProjectFixture {
    std::atomic<int> passes = 0;
    std::atomic<int> finished = 0;
    CountingFixture() {
        state.organize = [this, real = state.organize](TLDatabase& db, LLMClient& llm, std::stop_token stop) {
            ++passes;
            struct Done {
                std::atomic<int>& n;
                ~Done() { ++n; }
            } done{finished};
            return real(db, llm, stop);
        };
    }
    // Lets the finished passes hand their results back.
    static void drain() { settle([] { return false; }, 200); }
};

TEST(ProjectState, checksAskedForWhileOneRunsAddOneMorePass) {
    CountingFixture f;
    const auto tasks = addTasks(f.db.get(), {"a", "b"});
    f.llm->held = true;
    f.state.check();
    EXPECT_TRUE(f.state.checking());
    ASSERT_TRUE(settle([&] { return f.llm->calls == 1; }));
    for (int i = 0; i < 3; ++i) f.state.check();
    f.llm->release();
    ASSERT_TRUE(settle([&] { return !f.state.checking(); }));
    // The pass that examined both, one that found nothing, and the one extra.
    EXPECT_EQ(f.passes, 3);

    // Without a request the check ends after its first empty pass, and
    // still reloads: proposals recorded elsewhere appear.
    f.passes = 0;
    f.state.store().move(tasks[0], std::nullopt);
    f.checkAndWait();
    EXPECT_EQ(f.passes, 1);
    EXPECT_EQ(f.state.projectOf(tasks[0]), std::nullopt);
}

TEST(ProjectState, stopLeavesNoTraceOfTheCancelledPass) {
    CountingFixture f;
    const auto tasks = addTasks(f.db.get(), {"a", "b"});
    f.state.setError("이전 오류");
    f.llm->held = true;
    f.llm->reply = groups(tasks);
    f.state.check();
    EXPECT_FALSE(f.state.error()) << "a check clears the error when it starts";
    f.state.setError("이전 오류");
    ASSERT_TRUE(settle([&] { return f.llm->calls == 1; }));
    int reloads = 0;
    QObject::connect(&f.state, &ProjectState::proposalsChanged, [&] { ++reloads; });
    f.state.stop();
    EXPECT_FALSE(f.state.checking());
    ASSERT_TRUE(settle([&] { return f.finished == 1; }));
    f.drain();
    EXPECT_EQ(f.passes, 1);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(f.state.error(), "이전 오류");
    EXPECT_FALSE(f.state.checking());
    EXPECT_TRUE(f.state.proposals().empty());
}

TEST(ProjectState, aFailedCheckSaysWhy) {
    struct Case {
        std::optional<LLMError> failure;
        const char* error;
    };
    const Case cases[] = {
        {LLMError::http(401, "denied"), "프로젝트 확인 실패: HTTP 401: denied"},
        {LLMError::transport("timed out"), "프로젝트 확인 실패: 연결 실패: timed out"},
        {std::nullopt, "프로젝트 확인 실패: 프로젝트 후보의 근거가 부족합니다. 다시 확인하세요."},
    };
    for (const auto& c : cases) {
        ProjectFixture f;
        const auto tasks = addTasks(f.db.get(), {"a", "b", "c"});
        f.llm->failure = c.failure;
        // Two groups, one of a single item: the organizer refuses the answer.
        f.llm->reply = nlohmann::json{{"groups",
                                       {{{"target", ""}, {"title", "a"}, {"goal", "g"}, {"reason", "r"}, {"items", {tasks[0], tasks[1]}}},
                                        {{"target", ""}, {"title", "b"}, {"goal", "g"}, {"reason", "r"}, {"items", {tasks[2]}}}}}}
                           .dump();
        f.checkAndWait();
        EXPECT_EQ(f.state.error(), c.error);
        EXPECT_TRUE(f.state.proposals().empty());
    }
}

}  // namespace
}  // namespace tessaloom
