// Erasing a graph node through the app state and its confirmation, on a real
// database under a temporary home: what the dry run counts, what confirming
// takes away from the database files and the data folder, what cancelling
// and a failing write leave, and how the erase and a batch keep apart.
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/EraseState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/Erase/EraseDialog.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Tasks/TaskDetailView.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/NameText.hpp"
#include "TessaloomCore/Upkeep/ThemeGraph.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <fmt/format.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {
using testing::settle;
using testing::TempDir;

constexpr const char* kSecret = "기밀메모";

std::string fileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Two tasks of one theme, each with a session, a screen-text row and a
// screenshot in the data folder; the first also lists a file outside it.
// An app node with rows of its own bundle.
struct EraseFixture {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::unique_ptr<AppState> state;
    std::filesystem::path data = dir / "data";
    std::filesystem::path shotA = data / "captures" / "a.jpg";
    std::filesystem::path shotB = data / "captures" / "b.jpg";
    std::filesystem::path outside = dir / "outside.jpg";

    EraseFixture() {
        state = std::make_unique<AppState>(testing::stateOptions(dir, defaults));
        std::filesystem::create_directories(shotA.parent_path());
        for (const auto& f : {shotA, shotB, outside}) std::ofstream(f) << "jpeg";
        db().write([&](Connection& c) {
            GraphTx tx(c);
            auto task = [&](const char* key, const char* title, const char* session, const char* text,
                            const std::filesystem::path& shot) {
                const auto id = tx.upsertNode("Task", key, std::nullopt, title, {}, 1);
                const auto s = tx.upsertNode("Session", session, std::nullopt, session, {}, 1);
                tx.upsertEdge(s, id, "PART_OF", {}, 0, 1, false);
                ThemeGraph::attach(id, "학업", tx, 1);
                c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES (?, 'ax', ?, 1)", text, text);
                const auto textId = c.lastInsertRowid();
                c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, task_id, text_id, "
                      "screenshot_path) VALUES (1, 'poll', 'org.editor', 'editor', ?, ?, ?)",
                      id, textId, shot.string());
                return id;
            };
            const auto a = task("task-a", "보고서", "s-a", (std::string(kSecret) + " 초안").c_str(), shotA);
            task("task-b", "다른 일", "s-b", "평범한 글", shotB);
            c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, task_id, screenshot_path) "
                  "VALUES (2, 'poll', 'org.editor', 'editor', ?, ?)",
                  a, outside.string());
            tx.upsertNode("App", "com.example.chat", std::nullopt, "채팅", {}, 1);
            for (int i = 0; i < 2; ++i)
                c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name) "
                      "VALUES (3, 'poll', 'com.example.chat', '채팅')");
            tx.upsertNode("TaskType", "type-x", std::nullopt, "문서 작성", {}, 1);
        });
        state->tasks().selectedTaskId = 1;
        state->tasks().setTaskDetailOpen(true);
    }
    TLDatabase& db() { return *state->database(); }
    std::int64_t count(const std::string& sql) {
        return db().read([&](Connection& c) { return c.scalarInt(sql).value_or(-1); });
    }
    std::int64_t nodes(const char* key) {
        return count(std::string("SELECT COUNT(*) FROM nodes WHERE key = '") + key + "'");
    }
    bool erased() { return settle([&] { return !state->eraser().erasing; }); }
};

QAbstractButton* button(BrandAlert* box, const QString& text) {
    for (QAbstractButton* b : box->buttons())
        if (b->accessibleName() == text) return b;
    return nullptr;
}

TEST(EraseFlow, theConfirmationCountsWhatGoesAndCancellingKeepsEverything) {
    EraseFixture f;
    QWidget host;
    EraseDialog dialog(f.state->eraser(), &host);
    const std::int64_t observations = f.count("SELECT COUNT(*) FROM observations");

    f.state->eraser().askErase({"Task", "task-a"});
    ASSERT_TRUE(f.state->eraser().eraseAsk);
    const EraseAsk ask = *f.state->eraser().eraseAsk;
    EXPECT_EQ(ask.id(), "Task|task-a");
    EXPECT_EQ(ask.report.title, "보고서");
    EXPECT_EQ(ask.report.observations, 2);
    EXPECT_EQ(ask.report.files, (std::vector<std::string>{f.shotA.string(), f.outside.string()}));
    ASSERT_TRUE(ask.theme) << "two listed tasks share the theme";
    EXPECT_EQ(ask.theme->title, "학업");
    EXPECT_EQ(ask.theme->tasks, 2);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM nodes WHERE label = 'Theme' AND key = '" + ask.theme->key + "'"), 1);

    BrandAlert* box = dialog.confirmation();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->title(), QStringLiteral("'보고서'를 지울까요?"));
    EXPECT_EQ(box->message(), QStringLiteral("원시 기록 2행과 이 업무가 들어간 정리 기록의 원문을 지워요. 되돌릴 수 없어요."));
    EXPECT_NE(button(box, QStringLiteral("'학업' 분야째 지우기 (업무 2개)")), nullptr);
    // The program's own alert, named for a screen reader as it reads.
    EXPECT_EQ(box->accessibleName(), box->title());
    EXPECT_EQ(box->accessibleDescription(), box->message());
    for (QAbstractButton* b : box->buttons()) EXPECT_EQ(b->accessibleName(), b->text());
    EXPECT_EQ(box->defaultButton(), button(box, QStringLiteral("취소"))) << "Return erases nothing";
    testing::keep(testing::render(*box, box->sizeHint()), "ERASE-ASK");
    button(box, QStringLiteral("취소"))->click();
    QCoreApplication::processEvents();

    EXPECT_FALSE(f.state->eraser().eraseAsk);
    EXPECT_FALSE(f.state->eraser().erasing);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM observations"), observations);
    EXPECT_EQ(f.nodes("task-a"), 1);
    EXPECT_TRUE(std::filesystem::exists(f.shotA));
}

// The task detail's button only asks; it rests while an erase runs.
TEST(EraseFlow, theTaskDetailAsksToEraseItsTask) {
    EraseFixture f;
    f.state->tasks().refreshTasksNow();
    const auto task =
        std::ranges::find_if(f.state->tasks().taskList, [](const TaskSummary& t) { return t.key == "task-a"; });
    ASSERT_NE(task, f.state->tasks().taskList.end());
    TaskDetailView detail(*f.state);
    TaskDetailView::Content content;
    content.task = *task;
    detail.apply(content);
    QAbstractButton* erase = detail.eraseButton();
    EXPECT_EQ(erase->accessibleName(), QStringLiteral("이 업무 지우기"));
    erase->click();
    ASSERT_TRUE(f.state->eraser().eraseAsk);
    EXPECT_EQ(f.state->eraser().eraseAsk->ref, (NodeRef{"Task", "task-a"}));
    EXPECT_EQ(f.nodes("task-a"), 1);

    f.state->eraser().erase(f.state->eraser().eraseAsk->ref, false);
    EXPECT_FALSE(erase->isEnabled());
    ASSERT_TRUE(f.erased());
    EXPECT_TRUE(erase->isEnabled());
}

TEST(EraseFlow, nodesThatAreGoneOrNeverErasedOpenNoConfirmation) {
    EraseFixture f;
    for (const NodeRef& ref : {NodeRef{"Task", "task-none"}, NodeRef{"TaskType", "type-x"}}) {
        f.state->eraser().askErase({"Task", "task-a"});
        f.state->eraser().askErase(ref);
        EXPECT_FALSE(f.state->eraser().eraseAsk) << ref.label << " " << ref.key;
    }
    EXPECT_EQ(f.nodes("type-x"), 1);

    // A theme holding this one listed task offers no whole-theme erase, and
    // an empty task list is filled before the offer is weighed.
    f.db().write([](Connection& c) { c.run("DELETE FROM nodes WHERE key = 's-b'"); });
    f.state->tasks().taskList.clear();
    f.state->eraser().askErase({"Task", "task-a"});
    ASSERT_TRUE(f.state->eraser().eraseAsk);
    EXPECT_FALSE(f.state->eraser().eraseAsk->theme);
    EXPECT_EQ(f.state->tasks().taskList.size(), 1u);
}

TEST(EraseFlow, confirmingErasesTheTaskWithItsRecordsAndFilesAndNoWordStaysOnDisk) {
    EraseFixture f;
    QWidget host;
    EraseDialog dialog(f.state->eraser(), &host);
    const std::int64_t version = f.state->graphVersion;
    const std::int64_t observations = f.count("SELECT COUNT(*) FROM observations");
    f.state->eraser().askErase({"Task", "task-a"});
    ASSERT_TRUE(f.state->eraser().eraseAsk);
    const auto preview = f.state->eraser().eraseAsk->report;
    button(dialog.confirmation(), QStringLiteral("이 업무 지우기"))->click();
    ASSERT_TRUE(settle([&] { return f.state->eraser().erasing; }));
    ASSERT_TRUE(f.erased());

    EXPECT_FALSE(f.state->eraser().eraseError);
    EXPECT_FALSE(f.state->eraser().eraseAsk);
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM observations"), observations - preview.observations);
    EXPECT_EQ(f.nodes("task-a"), 0);
    EXPECT_EQ(f.nodes("s-a"), 0);
    EXPECT_EQ(f.nodes("task-b"), 1);
    EXPECT_FALSE(std::filesystem::exists(f.shotA));
    EXPECT_TRUE(std::filesystem::exists(f.shotB));
    EXPECT_TRUE(std::filesystem::exists(f.outside)) << "files outside the data folder are never deleted";
    EXPECT_FALSE(f.state->tasks().selectedTaskId);
    EXPECT_FALSE(f.state->tasks().taskDetailOpen());
    EXPECT_EQ(f.state->graphVersion, version + 1);

    const std::string file = f.state->database()->path().value();
    const std::string bytes = fileBytes(file) + fileBytes(file + "-wal");
    EXPECT_NE(bytes.find("평범한 글"), std::string::npos) << "the kept task's text is still there";
    EXPECT_EQ(bytes.find(kSecret), std::string::npos);
}

TEST(EraseFlow, theWholeThemeGoesFromTheTaskConfirmation) {
    EraseFixture f;
    QWidget host;
    EraseDialog dialog(f.state->eraser(), &host);
    f.state->eraser().askErase({"Task", "task-a"});
    button(dialog.confirmation(), QStringLiteral("'학업' 분야째 지우기 (업무 2개)"))->click();
    ASSERT_TRUE(settle([&] { return f.state->eraser().erasing; }));
    ASSERT_TRUE(f.erased());
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM nodes WHERE label IN ('Task', 'Theme')"), 0);
    EXPECT_FALSE(std::filesystem::exists(f.shotB));
}

// Two themes may share a title: the offer and the erase follow the task's
// own theme, found by key, and the namesake keeps its tasks.
TEST(EraseFlow, aThemeIsFoundByTheTasksOwnLinkNeverByItsTitle) {
    EraseFixture f;
    f.db().write([&](Connection& c) {
        GraphTx tx(c);
        const auto other = tx.upsertNode("Theme", "theme-2", std::nullopt, "학업", {}, 1);
        for (const char* key : {"task-c", "task-d"}) {
            const auto id = tx.upsertNode("Task", key, std::nullopt, key, {}, 1);
            tx.upsertEdge(id, other, "PART_OF", {}, 0, 1, false);
            const auto s = tx.upsertNode("Session", std::string("s-") + key, std::nullopt, "세션", {}, 1);
            tx.upsertEdge(s, id, "PART_OF", {}, 0, 1, false);
        }
    });
    f.state->tasks().refreshTasksNow();
    QWidget host;
    EraseDialog dialog(f.state->eraser(), &host);
    f.state->eraser().askErase({"Task", "task-c"});
    ASSERT_TRUE(f.state->eraser().eraseAsk && f.state->eraser().eraseAsk->theme);
    EXPECT_EQ(f.state->eraser().eraseAsk->theme->key, "theme-2");
    button(dialog.confirmation(), QStringLiteral("'학업' 분야째 지우기 (업무 2개)"))->click();
    ASSERT_TRUE(settle([&] { return f.state->eraser().erasing; }));
    ASSERT_TRUE(f.erased());
    EXPECT_EQ(f.nodes("task-c") + f.nodes("task-d") + f.nodes("theme-2"), 0);
    EXPECT_EQ(f.nodes("task-a") + f.nodes("task-b"), 2) << "the namesake theme keeps its tasks";
    EXPECT_EQ(f.count("SELECT COUNT(*) FROM nodes WHERE label = 'Theme'"), 1);
}

TEST(EraseFlow, theEraseWaitsForARunningBatchAndNoBatchStartsWhileItRuns) {
    EraseFixture f;
    f.state->batchRunning = true;
    f.state->eraser().erase({"Task", "task-a"}, false);
    ASSERT_TRUE(f.state->eraser().erasing);
    f.state->eraser().erase({"Task", "task-b"}, false);  // ignored: one erase at a time
    EXPECT_FALSE(settle([] { return false; }, 600));
    EXPECT_EQ(f.nodes("task-a"), 1) << "nothing is written while the batch runs";

    f.state->batchRunning = false;
    f.state->runBatch(true);
    EXPECT_FALSE(f.state->batchRunning) << "a batch waits for the erase";
    ASSERT_TRUE(f.erased());
    EXPECT_EQ(f.nodes("task-a"), 0);
    EXPECT_EQ(f.nodes("task-b"), 1);
}

TEST(EraseFlow, excludingTheAppAddsItsBundleOnceAndOnlyForApps) {
    struct Case {
        const char* name;
        NodeRef ref;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"app not yet excluded", {"App", "com.example.chat"}, {"org.other"}, {"org.other", "com.example.chat"}},
        {"app excluded already", {"App", "com.example.chat"}, {"com.example.chat"}, {"com.example.chat"}},
        {"a task has no bundle", {"Task", "task-a"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EraseFixture f;
        f.state->settings.excludedBundles = c.before;
        f.state->eraser().erase(c.ref, true);
        ASSERT_TRUE(f.erased());
        EXPECT_EQ(f.nodes(c.ref.key.c_str()), 0);
        EXPECT_EQ(f.state->settings.excludedBundles, c.after);
        // Saved only when something was added.
        const auto saved = AppSettings::load(f.defaults, nullptr).excludedBundles;
        EXPECT_EQ(saved == c.after, c.after != c.before);
    }
}

// After an erase the log keeps no line with what went: the erase's own line
// names it by kind and row, and the lines written before that named it (by
// title, by a file's name or its address, by an application's id; in the
// older program's raw form as well) are gone, every other line kept.
TEST(EraseFlow, theLogKeepsNoNameOfWhatWasErased) {
    struct Case {
        const char* name;
        NodeRef ref;
        std::vector<std::string> names;
        std::vector<std::string> lines;  // written before, each naming it
    };
    const std::string doc = "file:~/문서/예산\u202E안.xlsx";
    const Case cases[] = {
        {"a task",
         {"Task", "task-a"},
         {"보고서"},
         {"다시 열기: 보고서 — 2개", "다이제스트 검증 실패 (보고서 2026-W10): 요약이 비었음"}},
        {"an app",
         {"App", "com.example.chat"},
         {"채팅", "com.example.chat"},
         {"앱을 찾지 못함: com.example.chat", "느림: 채팅 창 읽기 120ms"}},
        {"a document",
         {"Resource", doc},
         {"예산\u202E안.xlsx", doc},
         {"파일 제안: 예산\u202E안.xlsx → ~/문서 (model, 80%)", "열기 실패: " + doc}},
        {"a theme with its tasks",
         {"Theme", ""},
         {"학업", "보고서", "다른 일"},
         {"분야: 업무 2개에 붙임, 종류 0개 다시 붙임, 새 분야 학업", "다시 열기: 다른 일 — 1개"}},
    };
    const std::vector<std::string> others = {"정리 성공: 세션 2, 새 업무 1, 자료 0", "앱 종료"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EraseFixture f;
        NodeRef ref = c.ref;
        const std::int64_t node = f.db().write([&](Connection& db) {
            GraphTx tx(db);
            tx.upsertNode("Resource", doc, std::nullopt, "예산\u202E안.xlsx", {}, 1);
            if (ref.key.empty()) {
                auto q = db.prepare("SELECT key FROM nodes WHERE label = 'Theme'");
                if (q.step()) ref.key = q.text(0);
            }
            return tx.node(ref.label, ref.key)->id;
        });
        const auto preview = f.state->eraser().erasePreview(ref);
        ASSERT_TRUE(preview);
        const auto file = f.dir / "data" / "app.log";
        testing::ScopedEnv beside("TESSALOOM_DB", (f.dir / "data" / "tessaloom.sqlite").c_str());
        // A line of the older program, which wrote names raw, then the lines
        // of this one.
        std::ofstream(file) << "2026-12-01 09:00:00  " << c.lines.front() << "\n";
        AppLog::setTesting(false);
        for (const auto& line : c.lines) AppLog::write(line);
        for (const auto& line : others) AppLog::write(line);
        f.state->eraser().erase(ref, false);
        const bool erased = f.erased();
        AppLog::flush();
        AppLog::setTesting(true);
        ASSERT_TRUE(erased);
        EXPECT_EQ(f.nodes(ref.key.c_str()), 0);

        std::vector<std::string> kept;  // of the lines above; the state may log more of its own
        std::istringstream text(fileBytes(file));
        for (std::string line; std::getline(text, line);) {
            for (const auto& name : c.names) {
                EXPECT_EQ(line.find(name), std::string::npos) << line;
                EXPECT_EQ(line.find(NameText::escaped(name)), std::string::npos) << line;
            }
            const std::string message = line.substr(std::min<std::size_t>(21, line.size()));
            if (std::ranges::find(others, message) != others.end() || message.starts_with("지움:"))
                kept.push_back(message);
        }
        std::vector<std::string> expected = others;
        expected.push_back(fmt::format("지움: {} #{} (원시 행 {}, 화면 카드 {}, 노드 {})", ref.label, node,
                                       preview->observations, preview->cards, preview->nodes));
        EXPECT_EQ(kept, expected);
    }
}

// An erase that fails removes nothing and says why in a sentence the user
// can act on, whole in its alert: another program holding the store, or a
// rule of the store refusing. The next erase that works takes the alert away.
TEST(EraseFlow, aFailedEraseRemovesNothingAndSaysWhyUntilAnEraseWorks) {
    struct Case {
        const char* name;
        NodeRef ref;
        bool held;  // else a rule of the store refuses the erase
        const char* why;
    };
    const Case cases[] = {
        {"a task, another program holding the store", {"Task", "task-a"}, true,
         "다른 작업이 저장소를 쓰고 있습니다. 잠시 뒤 다시 시도하세요."},
        {"an app's node, a rule of the store refusing", {"App", "com.example.chat"}, false,
         "저장소에서 문제가 생겨 마치지 못했습니다. 다시 해도 안 되면 앱을 다시 시작하세요."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EraseFixture f;
        QWidget host;
        host.resize(1180, 716);
        EraseDialog dialog(f.state->eraser(), &host);
        std::optional<Connection> holder;
        if (c.held) {
            holder.emplace(f.db().path().value(), Connection::Mode::readWrite);
            holder->exec("BEGIN IMMEDIATE");
        } else {
            f.db().write([](Connection& db) {
                db.exec("CREATE TRIGGER refuse BEFORE DELETE ON observations BEGIN SELECT RAISE(ABORT, 'kept'); END");
            });
        }
        f.state->eraser().erase(c.ref, false);
        ASSERT_TRUE(f.erased());

        const QString said = QStringLiteral("지우는 중 문제가 생겨 아무것도 지우지 않았어요. 다시 해도 안 되면 알려 주세요.\n(") +
                             QString::fromUtf8(c.why) + ")";
        EXPECT_EQ(f.state->eraser().eraseError.value_or(QString()).toStdString(), said.toStdString());
        EXPECT_EQ(f.nodes(c.ref.key.c_str()), 1);
        EXPECT_TRUE(std::filesystem::exists(f.shotA));
        BrandAlert* alert = dialog.alert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), QStringLiteral("지우지 못했어요"));
        EXPECT_EQ(alert->message().toStdString(), said.toStdString());
        ASSERT_TRUE(QTest::qWaitFor([&] { return alert->isVisible(); }, 30000));
        QLabel* message = nullptr;
        for (auto* label : alert->findChildren<QLabel*>())
            if (label->text() == said) message = label;
        ASSERT_TRUE(message);
        EXPECT_GE(message->height(), message->heightForWidth(message->width())) << "every line has its room";
        EXPECT_TRUE(alert->rect().contains(QRect(message->mapTo(alert, QPoint()), message->size())));
        testing::keep(alert->grab().toImage(), QStringLiteral("erase-failed-") + QString::fromStdString(c.ref.label));

        if (c.held) holder->exec("COMMIT");
        else f.db().write([](Connection& db) { db.exec("DROP TRIGGER refuse"); });
        f.state->eraser().erase(c.ref, false);
        EXPECT_FALSE(f.state->eraser().eraseError) << "a new erase is no longer told the old failure";
        ASSERT_TRUE(f.erased());
        EXPECT_EQ(f.nodes(c.ref.key.c_str()), 0);
        EXPECT_FALSE(f.state->eraser().eraseError);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.alert() == nullptr; }, 30000));
    }
}

// An erase whose pictures cannot go yet, their folder on a disk away or
// refusing, erases the records and says over the screen that the files wait
// and go when they can; the next erase takes the notice away.
TEST(EraseFlow, anEraseWhoseFilesCannotGoYetSaysTheyGoWhenTheyCan) {
    const std::pair<const char*, bool> cases[] = {{"the captures folder away", true},
                                                  {"the captures folder refusing", false}};
    for (const auto& [name, away] : cases) {
        SCOPED_TRACE(name);
        EraseFixture f;
        QWidget host;
        EraseDialog dialog(f.state->eraser(), &host);
        const auto captures = f.shotA.parent_path();
        std::optional<testing::RefusingFolder> refusing;
        if (away) std::filesystem::rename(captures, f.dir / "unplugged");
        else refusing.emplace(captures);
        f.state->eraser().erase({"Task", "task-a"}, false);
        ASSERT_TRUE(f.erased());

        EXPECT_EQ(f.nodes("task-a"), 0);
        EXPECT_FALSE(f.state->eraser().eraseError);
        const QString said = QStringLiteral(
            "기록은 지웠어요. 파일 1개는 디스크가 연결되어 있지 않거나 폴더에 쓸 수 없어 아직 남아 있어요. "
            "지울 수 있게 되면 지울게요.");
        EXPECT_EQ(f.state->eraser().eraseFilesLeft.value_or(QString()).toStdString(), said.toStdString());
        BrandAlert* alert = dialog.filesLeftAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), QStringLiteral("파일은 나중에 지워요"));
        EXPECT_EQ(alert->message().toStdString(), said.toStdString());
        EXPECT_EQ(f.count("SELECT COUNT(*) FROM files_to_remove"), 1) << "the picture stays listed";

        refusing.reset();
        if (away) std::filesystem::rename(f.dir / "unplugged", captures);
        f.state->eraser().erase({"Task", "task-b"}, false);
        EXPECT_FALSE(f.state->eraser().eraseFilesLeft) << "a new erase is no longer told the old files";
        ASSERT_TRUE(f.erased());
        EXPECT_FALSE(f.state->eraser().eraseFilesLeft);
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.filesLeftAlert() == nullptr; }, 30000));
        EXPECT_TRUE(std::filesystem::exists(f.shotA)) << "left for the next start";
    }
}

TEST(EraseFlow, theConfirmationSentenceFollowsTheLabelAndCounts) {
    auto report = [](std::int64_t observations, std::int64_t cards, std::int64_t recordings, std::int64_t digests,
                     std::int64_t nodes, std::size_t tasks = 0) {
        TaskEraser::Report r;
        r.observations = observations;
        r.cards = cards;
        r.recordings = recordings;
        r.digests = digests;
        r.nodes = nodes;
        r.tasks.assign(tasks, "t");
        return r;
    };
    struct Case {
        const char* label;
        TaskEraser::Report report;
        const char* message;
    };
    const Case cases[] = {
        {"App", report(40, 2, 0, 0, 1), "원시 기록 40행과 화면 카드 2장을 지워요. 되돌릴 수 없어요."},
        {"Task", report(0, 0, 0, 0, 1), "원시 기록 0행과 이 업무가 들어간 정리 기록의 원문을 지워요. 되돌릴 수 없어요."},
        {"Session", report(0, 0, 0, 0, 1), "이 노드와 그 연결을 지워요. 원시 기록은 따로 없어요. 되돌릴 수 없어요."},
        {"Resource", report(0, 0, 0, 0, 3), "이 노드에서만 이어진 노드 2개를 지워요. 되돌릴 수 없어요."},
        {"Theme", report(120, 0, 2, 0, 1, 3),
         "이 분야의 업무 3개, 원시 기록 120행, 녹음 2개와 그 업무가 들어간 정리 기록의 원문을 지워요. 되돌릴 수 없어요."},
        {"Resource", report(5, 0, 0, 1, 2), "원시 기록 5행, 요약 1개와 이 노드에서만 이어진 노드 1개를 지워요. 되돌릴 수 없어요."},
    };
    for (const Case& c : cases) EXPECT_EQ(EraseCopy::message(c.label, c.report), c.message) << c.label;

    for (const auto& [title, expected] : std::vector<std::pair<std::string, std::string>>{
             {"회의록", "'회의록'을 지울까요?"}, {"설계 문서", "'설계 문서'를 지울까요?"},
             {"Report", "'Report'를 지울까요?"}, {"Slack", "'Slack'을 지울까요?"}, {"Q3", "'Q3'을 지울까요?"},
             {"", "''을(를) 지울까요?"}, {"plan\u202Efdp.md\n메모", "'plan\\u202Efdp.md\\n메모'를 지울까요?"},
             // The particle follows the name's last letter, not its escape
             // or the marks that set a right-to-left name apart.
             {"회의록\u202E", "'회의록\\u202E'을 지울까요?"},
             {"שלום 회의록", "'\u200E\u2068שלום 회의록\u2069'을 지울까요?"},
             {"تقرير 메모", "'\u200E\u2068تقرير 메모\u2069'를 지울까요?"}})
        EXPECT_EQ(EraseCopy::title(title), expected);
}

TEST(EraseFlow, eachKindOfNodeOffersItsOwnWaysToErase) {
    using Choice = EraseDialog::Choice;
    const EraseAsk task{{"Task", "t"}, {}, EraseAsk::Theme{"학업", "theme-1", 3}};
    EXPECT_EQ(EraseDialog::choices(task),
              (std::vector<Choice>{{"이 업무 지우기", {"Task", "t"}, false},
                                   {"'학업' 분야째 지우기 (업무 3개)", {"Theme", "theme-1"}, false}}));
    EXPECT_EQ(EraseDialog::choices({{"App", "org.a"}, {}, std::nullopt}),
              (std::vector<Choice>{{"지우기", {"App", "org.a"}, false}, {"지우고 앞으로도 기록 안 함", {"App", "org.a"}, true}}));
    EXPECT_EQ(EraseDialog::choices({{"Resource", "r"}, {}, std::nullopt}),
              (std::vector<Choice>{{"지우기", {"Resource", "r"}, false}}));
}

}  // namespace
}  // namespace tessaloom
