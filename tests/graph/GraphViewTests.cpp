// The graph page in Qt WebEngine on the test's X server: the page posts its
// messages through the real bridge and the app state follows; the graph, the
// selection and the drawer's closing reach the page and are read back there.
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/State/GraphState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/Graph/GraphWebView.hpp"
#include "TessaloomApp/Views/Tasks/TasksPanel.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Upkeep/NodeEraser.hpp"
#include "app/AppStateTestSupport.hpp"
#include "support/ChatModelServer.hpp"
#include "support/FrameCounts.hpp"
#include "support/LoopbackServer.hpp"
#include "support/ProgramScreen.hpp"
#include "support/TestSupport.hpp"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWheelEvent>
#include <algorithm>
#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>

namespace tessaloom {
namespace {
using testing::settle;

// Two tasks of one theme, each with a session, and a task type.
void seedGraph(AppState& state) {
    state.database()->write([&](Connection& c) {
        GraphTx tx(c);
        const auto theme = tx.upsertNode("Theme", "연구", std::nullopt, "연구", {}, 1);
        for (const char* key : {"task-a", "task-b"}) {
            const auto task = tx.upsertNode("Task", key, std::nullopt, std::string("업무 ") + key, {}, 1);
            tx.upsertEdge(task, theme, "PART_OF", {}, 0, 1, false);
            const auto s = tx.upsertNode("Session", std::string("s-") + key, std::nullopt, "세션", {}, 1);
            tx.upsertEdge(s, task, "PART_OF", {}, 0, 1, false);
        }
        tx.upsertNode("TaskType", "doc", std::nullopt, "문서", {}, 1);
    });
    state.tasks().refreshTasksNow();
}

// Runs the script in the page and waits for its result.
// A result that comes after the wait has given up lands in memory the
// waiter no longer owns.
QVariant eval(QWebEngineView& view, const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    view.page()->runJavaScript(script, [result](const QVariant& v) { *result = v; });
    EXPECT_TRUE(settle([&] { return result->has_value(); }, 10000)) << script.toStdString();
    return result->value_or(QVariant());
}

QJsonObject inspect(QWebEngineView& view) {
    return QJsonDocument::fromJson(eval(view, QStringLiteral("JSON.stringify(TL.inspect())")).toString().toUtf8()).object();
}

// Counts in the page the pictures its renderer draws from now on: one per
// frame in which it drew.
void countPictures(QWebEngineView& view) {
    eval(view, QStringLiteral("window.pictures = 0;"
                              " document.getElementById('graph')._cyreg.cy.on('render', () => pictures++); true"));
}
int pictures(QWebEngineView& view) { return eval(view, QStringLiteral("window.pictures")).toInt(); }

// Where a node is drawn in the view, its title included: [x, y, width,
// height] in the view's pixels, or nothing when it is not drawn.
QRectF drawnBox(QWebEngineView& view, const char* key, bool withNeighbours = false) {
    const QString script = QStringLiteral(
        "(() => { const cy = document.getElementById('graph')._cyreg.cy;"
        " let n = cy.nodes().filter((n) => n.data('key') === '%1');"
        " if (n.empty()) return '';"
        " if (%2) n = n.closedNeighborhood().nodes();"
        " const b = n.renderedBoundingBox({includeLabels: true});"
        " return JSON.stringify([b.x1, b.y1, b.w, b.h]); })()")
                               .arg(QString::fromUtf8(key), withNeighbours ? QStringLiteral("true") : QStringLiteral("false"));
    const QJsonArray b = QJsonDocument::fromJson(eval(view, script).toString().toUtf8()).array();
    if (b.size() != 4) return {};
    return {b[0].toDouble(), b[1].toDouble(), b[2].toDouble(), b[3].toDouble()};
}

std::string shown(const QRectF& r) {
    return QStringLiteral("(%1, %2) %3×%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

struct GraphPage {
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::unique_ptr<AppState> state;
    std::unique_ptr<GraphWebView> view;
    std::vector<std::int64_t> sent;

    // `modelURL`: a chat model the app state's chat talks to.
    explicit GraphPage(std::optional<std::string> modelURL = std::nullopt)
        : state(std::make_unique<AppState>(modelURL ? testing::chatStateOptions(dir, defaults, *modelURL)
                                                    : testing::stateOptions(dir, defaults))) {
        seedGraph(*state);
        view = std::make_unique<GraphWebView>(*state);
        QObject::connect(view.get(), &GraphWebView::graphSent, [this](std::int64_t v) { sent.push_back(v); });
        view->resize(800, 600);
        view->show();
        EXPECT_TRUE(settle([&] { return view->ready() && !sent.empty(); }, 60000)) << "the page never became ready";
    }
    // Runs the script in the page and waits for its result.
    QVariant eval(const QString& script) { return tessaloom::eval(*view, script); }
    QJsonObject inspect() { return tessaloom::inspect(*view); }
    // Posts through the page's own channel, as its gestures do, and lets
    // the queued action run.
    void post(const QString& message) {
        eval(QStringLiteral("TL.post(%1); true").arg(message));
        settle([] { return false; }, 150);
    }
};

TEST(GraphView, theGraphReachesThePageOnReadyAndOnlyNewerVersionsFollow) {
    GraphPage p;
    ASSERT_EQ(p.sent, std::vector<std::int64_t>{p.state->graphVersion});
    const auto count = [&](const char* sql) {
        return static_cast<int>(p.state->database()->read([&](Connection& c) { return c.scalarInt(sql).value_or(-1); }));
    };
    const int nodes = count("SELECT COUNT(*) FROM nodes");
    ASSERT_TRUE(settle([&] { return p.inspect().value("nodes").toInt() == nodes; }, 10000))
        << QJsonDocument(p.inspect()).toJson().toStdString();
    const QJsonObject shown = p.inspect();
    EXPECT_EQ(shown.value("links").toInt(), count("SELECT COUNT(*) FROM edges"));
    EXPECT_EQ(shown.value("drawn").toInt(), 3) << "the theme and its tasks are drawn first, sessions on demand";
    EXPECT_EQ(shown.value("drawnLinks").toInt(), 2);
    settle([] { return false; }, 500);
    std::filesystem::create_directories(TESSALOOM_RENDER_DIR);
    p.view->grab().save(QStringLiteral(TESSALOOM_RENDER_DIR "/graph-view.png"));

    p.view->apply(p.state->graphVersion);
    settle([] { return false; }, 300);
    EXPECT_EQ(p.sent.size(), 1u) << "an unchanged version sends nothing";
    p.state->database()->write([&](Connection& c) { GraphTx(c).upsertNode("Topic", "new", std::nullopt, "새", {}, 2); });
    ++p.state->graphVersion;
    p.view->apply(p.state->graphVersion);
    ASSERT_TRUE(settle([&] { return p.sent.size() == 2; }));
    ASSERT_TRUE(settle([&] { return p.inspect().value("nodes").toInt() == nodes + 1; }, 10000));
}

// A theme with three thousand tasks: the graph of a large store.
void writeThreeThousandTasks(AppState& state) {
    state.database()->write([&](Connection& c) {
        GraphTx tx(c);
        const auto theme = tx.upsertNode("Theme", "연구", std::nullopt, "연구", {}, 1);
        for (int i = 0; i < 3000; ++i) {
            const auto task = tx.upsertNode("Task", "task-" + std::to_string(i), std::nullopt, "업무 " + std::to_string(i),
                                            {{"summary", "자료를 읽고 정리했다"}}, 1);
            tx.upsertEdge(task, theme, "PART_OF", {}, 0, 1, false);
        }
    });
}

// The graph changes more often than a document of it can be written (a
// large store while tasks are organised): the page is opened meanwhile and
// still shows the graph, and once the changes stop it shows the newest.
TEST(GraphView, aGraphThatKeepsChangingStillReachesThePage) {
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppState state(testing::stateOptions(dir, defaults));
    writeThreeThousandTasks(state);
    GraphWebView view(state);
    std::vector<std::int64_t> sent;
    QObject::connect(&view, &GraphWebView::graphSent, [&](std::int64_t v) { sent.push_back(v); });
    view.resize(800, 600);
    view.show();
    // A new version every few milliseconds, from before the page is up:
    // far sooner than a document of three thousand tasks is written.
    QTimer changes;
    QObject::connect(&changes, &QTimer::timeout, [&] { view.apply(++state.graphVersion); });
    changes.start(2);
    ASSERT_TRUE(settle([&] { return view.ready() && !sent.empty(); }, 60000))
        << "no graph reached the page in " << state.graphVersion << " versions";
    // Asked while it draws one graph after another, the page answers
    // between two of them.
    const auto drawn = [&] {
        auto result = std::make_shared<std::optional<QVariant>>();
        view.page()->runJavaScript(QStringLiteral("TL.inspect().drawn"), [result](const QVariant& v) { *result = v; });
        settle([&] { return result->has_value(); }, 60000);
        return result->value_or(QVariant(-1)).toInt();
    };
    int shown = 0;
    ASSERT_TRUE(settle([&] { return (shown = drawn()) == 3001; }, 60000)) << shown << " nodes drawn";
    // While the changes go on, the page keeps getting newer graphs.
    const std::int64_t later = state.graphVersion + 100;
    EXPECT_TRUE(settle([&] { return sent.back() >= later; }, 60000))
        << "the page stayed on version " << sent.back() << " while the graph reached " << state.graphVersion;
    changes.stop();
    EXPECT_TRUE(settle([&] { return sent.back() == state.graphVersion; }, 30000))
        << sent.back() << " of " << state.graphVersion;
    EXPECT_EQ(view.pushedVersion(), state.graphVersion);
    EXPECT_TRUE(std::ranges::is_sorted(sent)) << "an older graph followed a newer one";
}

// Thousands of tasks fit the view only from so far away that no title could
// be read: they are drawn without titles, which come once the user zooms in
// close enough to read them. A small graph has them from the start.
// Titles come with a zoom close enough to read them and stay; links are
// drawn only where they would be more than a trace on screen, and come and
// go with the zoom.
TEST(GraphView, titlesAndLinksComeWithAZoomCloseEnoughToSeeThem) {
    // A link's style says whether it is drawn. Its visible() answers from a
    // cache that a change of class leaves as it was until the style is next
    // read, which a frame drawn in between does, and under load none comes.
    const QString linksDrawn = QStringLiteral(
        "document.getElementById('graph')._cyreg.cy.edges().filter((e) => e.style('visibility') === 'visible').length");
    {
        GraphPage p;
        ASSERT_TRUE(settle([&] { return p.inspect().value("drawn").toInt() == 3; }, 10000));
        EXPECT_TRUE(p.inspect().value("titled").toBool());
        EXPECT_EQ(p.eval(linksDrawn).toInt(), 2);
    }
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppState state(testing::stateOptions(dir, defaults));
    writeThreeThousandTasks(state);
    GraphWebView view(state);
    view.resize(800, 600);
    view.show();
    view.apply(state.graphVersion);
    const auto eval = [&](const QString& script) {
        auto result = std::make_shared<std::optional<QVariant>>();
        view.page()->runJavaScript(script, [result](const QVariant& v) { *result = v; });
        settle([&] { return result->has_value(); }, 60000);
        return result->value_or(QVariant());
    };
    const auto inspect = [&] {
        return QJsonDocument::fromJson(eval(QStringLiteral("JSON.stringify(TL.inspect())")).toString().toUtf8()).object();
    };
    ASSERT_TRUE(settle([&] { return view.ready() && inspect().value("drawn").toInt() == 3001; }, 60000));
    EXPECT_FALSE(inspect().value("titled").toBool());
    // Zoomed as a user's wheel does (cytoscape keeps the drawing's instance
    // on its container): the whole theme at a glance, its spokes, the
    // titles, and back out.
    // The links are counted in the same turn of the page as the zoom, with
    // no frame between the two.
    const auto zoom = [&](double to) {
        const int links =
            eval(QStringLiteral("document.getElementById('graph')._cyreg.cy.zoom(%1), %2").arg(to).arg(linksDrawn)).toInt();
        return std::pair{inspect().value("titled").toBool(), links};
    };
    EXPECT_EQ(zoom(0.04), std::pair(false, 0));
    EXPECT_EQ(zoom(0.3), std::pair(false, 3000));
    EXPECT_EQ(zoom(1), std::pair(true, 3000));
    EXPECT_EQ(zoom(0.04), std::pair(true, 0));
}

// A read of the graph that fails (here: its table is away) leaves what the
// page shows in place and says so; the page's button reads again, as does
// the timer after a failure, and a node that could not be opened opens when
// asked again.
TEST(GraphView, aGraphThatCannotBeReadIsReportedAndReadAgain) {
    GraphPage p;
    const auto count = [&] {
        return static_cast<int>(p.state->database()->read([](Connection& c) { return *c.scalarInt("SELECT COUNT(*) FROM nodes"); }));
    };
    const auto tableAway = [&](bool away) {
        p.state->database()->write([&](Connection& c) {
            c.exec(away ? "ALTER TABLE nodes RENAME TO nodes_away" : "ALTER TABLE nodes_away RENAME TO nodes");
        });
    };
    ASSERT_TRUE(settle([&] { return p.inspect().value("drawn").toInt() == 3; }, 10000));
    int failures = 0;
    QObject::connect(p.view.get(), &GraphWebView::graphFailed, [&] { ++failures; });
    const QString said = QString::fromUtf8(GraphState::kReadFailed) + QStringLiteral(" 잠시 뒤 다시 읽어요.");

    p.view->setRetryDelay(std::chrono::hours(1));
    tableAway(true);
    p.view->apply(++p.state->graphVersion);
    ASSERT_TRUE(settle([&] { return failures == 1; }, 10000));
    ASSERT_TRUE(settle([&] { return p.inspect().value("failure").toString() == said; }, 10000))
        << QJsonDocument(p.inspect()).toJson().toStdString();
    EXPECT_EQ(p.inspect().value("drawn").toInt(), 3) << "the graph on show stays";
    EXPECT_LT(p.view->pushedVersion(), p.state->graphVersion);
    // Opening a task while the store cannot be read draws nothing around it.
    const QString task = QString::fromStdString(p.state->tasks().taskList.at(0).key);
    p.eval(QStringLiteral("TL.select('Task', '%1'); true").arg(task));
    settle([] { return false; }, 500);
    EXPECT_EQ(p.inspect().value("drawn").toInt(), 3);

    tableAway(false);
    p.state->database()->write([&](Connection& c) { GraphTx(c).upsertNode("Topic", "new", std::nullopt, "새", {}, 2); });
    p.eval(QStringLiteral("document.getElementById('retry').click(); true"));
    ASSERT_TRUE(settle([&] { return p.inspect().value("nodes").toInt() == count(); }, 10000));
    EXPECT_TRUE(p.inspect().value("failure").isNull());
    EXPECT_EQ(p.view->pushedVersion(), p.state->graphVersion);
    p.eval(QStringLiteral("TL.select('Task', '%1'); true").arg(task));
    EXPECT_TRUE(settle([&] { return p.inspect().value("drawn").toInt() == 4; }, 10000))
        << "the task's neighbourhood is read again";

    // A press while a read is under way is answered by a read after it,
    // not lost until the timer's next hour.
    tableAway(true);
    p.view->apply(++p.state->graphVersion);
    p.view->retryNow();
    EXPECT_TRUE(settle([&] { return failures == 3; }, 20000)) << failures << " failed reads";

    // Without the user: the timer reads again once the store answers.
    p.view->setRetryDelay(std::chrono::milliseconds(200));
    p.view->apply(++p.state->graphVersion);
    ASSERT_TRUE(settle([&] { return failures == 4; }, 10000));
    tableAway(false);
    EXPECT_TRUE(settle([&] { return p.view->pushedVersion() == p.state->graphVersion; }, 30000));
    EXPECT_TRUE(settle([&] { return p.inspect().value("failure").isNull(); }, 10000));
}

// A view out of sight past its delay gives its page back; shown again, it
// loads the page afresh and draws the graph as it is by then.
TEST(GraphView, aHiddenViewReleasesItsPageAndDrawsTheGraphWhenShownAgain) {
    GraphPage p;
    p.view->setReleaseDelay(std::chrono::milliseconds(300));
    ASSERT_TRUE(settle([&] { return p.inspect().value("drawn").toInt() == 3; }, 10000));
    const qint64 renderer = p.view->page()->renderProcessPid();
    ASSERT_GT(renderer, 0);

    p.view->hide();
    ASSERT_TRUE(settle([&] { return p.view->released(); }, 30000));
    EXPECT_EQ(p.view->page()->lifecycleState(), QWebEnginePage::LifecycleState::Discarded);
    EXPECT_FALSE(p.view->ready());
    EXPECT_TRUE(settle([&] { return ::kill(static_cast<pid_t>(renderer), 0) != 0; }, 10000))
        << "the renderer process outlived its page";

    // The graph changes while the view is away.
    p.state->database()->write([&](Connection& c) {
        GraphTx tx(c);
        const auto theme = *tx.node("Theme", "연구");
        const auto task = tx.upsertNode("Task", "task-c", std::nullopt, "업무 task-c", {}, 2);
        tx.upsertEdge(task, theme.id, "PART_OF", {}, 0, 2, false);
    });
    p.view->apply(++p.state->graphVersion);

    p.view->show();
    ASSERT_TRUE(settle([&] { return p.view->ready(); }, 60000));
    EXPECT_FALSE(p.view->released());
    EXPECT_TRUE(settle([&] { return p.inspect().value("drawn").toInt() == 4; }, 10000))
        << QJsonDocument(p.inspect()).toJson().toStdString();
    EXPECT_EQ(p.view->pushedVersion(), p.state->graphVersion);
}

// The page draws only while what it shows changes: drawn and left alone
// it asks for no frame, and a pan by the mouse, a zoom by the wheel, a new
// version of the graph, a task selected (marked, its neighbourhood read and
// centred), an animation of the view on its own and a resize each draw at
// once; then the page rests again.
TEST(GraphView, thePageDrawsOnlyWhileWhatItShowsChanges) {
    GraphPage p;
    ASSERT_TRUE(settle([&] { return p.view->property(WebModule::drawnProperty).toBool(); }, 30000));
    const QString cy = QStringLiteral("document.getElementById('graph')._cyreg.cy");
    testing::WebFrames frames(*p.view);
    countPictures(*p.view);
    const auto pictures = [&] { return tessaloom::pictures(*p.view); };
    ASSERT_TRUE(frames.comesToRest()) << "drawn and left alone, the page still asks for frames: " << frames.counts();

    QWidget* surface = p.view->focusProxy();
    ASSERT_TRUE(surface);
    const auto viewport = [&] {
        return p.eval(QStringLiteral("JSON.stringify([%1.zoom(), %1.pan()])").arg(cy)).toString().toStdString();
    };
    const auto& tasks = p.state->tasks().taskList;
    struct Change {
        const char* what;
        std::function<void()> make;
        std::function<bool()> shown;  // what it changed is on the page
    };
    std::string before;
    const Change changes[] = {
        {"a pan by the mouse",
         [&] {
             before = viewport();
             QPoint at(12, surface->height() - 12);  // a corner the fitted graph leaves empty
             // A hand's pace: a move the page takes in before the next.
             QTest::mousePress(surface, Qt::LeftButton, {}, at);
             for (int i = 0; i < 10; ++i) {
                 at += QPoint(8, -5);
                 QTest::mouseMove(surface, at);
                 testing::pauseFor(16);
             }
             QTest::mouseRelease(surface, Qt::LeftButton, {}, at);
         },
         [&] { return viewport() != before; }},
        {"a zoom by the wheel",
         [&] {
             before = viewport();
             const QPointF at(surface->width() / 2.0, surface->height() / 2.0);
             QWheelEvent wheel(at, surface->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                               Qt::NoScrollPhase, false);
             QCoreApplication::sendEvent(surface, &wheel);
         },
         [&] { return viewport() != before; }},
        {"a new version of the graph",
         [&] {
             p.state->database()->write([&](Connection& c) {
                 GraphTx tx(c);
                 const auto theme = tx.upsertNode("Theme", "연구", std::nullopt, "연구", {}, 1);
                 const auto task = tx.upsertNode("Task", "task-c", std::nullopt, "업무 task-c", {}, 2);
                 tx.upsertEdge(task, theme, "PART_OF", {}, 0, 2, false);
             });
             p.view->apply(++p.state->graphVersion);
         },
         [&] { return p.inspect().value("drawn").toInt() == 4; }},
        {"a task selected",
         [&] {
             p.state->tasks().openTaskDetail(tasks.at(0).id);
             p.view->apply(p.state->graphVersion);
         },
         [&] {
             const auto shown = p.inspect();
             return shown.value("highlighted").toArray().size() == 1 && shown.value("drawn").toInt() == 5 &&
                    !p.eval(cy + QStringLiteral(".animated()")).toBool();
         }},
        {"an animation of the view on its own",
         [&] {
             before = viewport();
             p.eval(QStringLiteral("%1.animate({pan: {x: %1.pan().x + 60, y: %1.pan().y}}, {duration: 150}); true").arg(cy));
         },
         [&] { return viewport() != before && !p.eval(cy + QStringLiteral(".animated()")).toBool(); }},
        {"a resize",
         [&] { p.view->resize(700, 500); },
         [&] { return p.eval(cy + QStringLiteral(".width()")).toInt() == 700; }},
    };
    for (const auto& change : changes) {
        const auto counted = frames.counts();
        const int drawn = pictures();
        change.make();
        EXPECT_TRUE(settle(change.shown, 10000)) << change.what << " did not reach the page";
        EXPECT_TRUE(settle([&] {
            const auto now = frames.counts();
            return now.asked > counted.asked && now.painted > counted.painted && pictures() > drawn;
        }, 10000)) << change.what << " was not drawn: " << frames.counts() << ", " << pictures() << " pictures";
        EXPECT_TRUE(frames.comesToRest()) << "after " << change.what << " the page still asks for frames: " << frames.counts();
    }
}

// The page holds the renderer's frame loop alone. Another callback that asks
// for its next frame from within itself, at rest or while the renderer
// draws, gets every frame it asks for; the renderer still rests after it,
// and still wakes for what changes next.
TEST(GraphView, aFrameLoopBesideTheRenderersRunsToItsEnd) {
    GraphPage p;
    ASSERT_TRUE(settle([&] { return p.view->property(WebModule::drawnProperty).toBool(); }, 30000));
    const QString cy = QStringLiteral("document.getElementById('graph')._cyreg.cy");
    testing::WebFrames frames(*p.view);
    countPictures(*p.view);
    ASSERT_TRUE(frames.comesToRest()) << frames.counts();

    // Thirty frames of a loop of the page's own, started at rest and again
    // while an animation keeps the renderer's loop running.
    const QString ownLoop = QStringLiteral(
        "window.ownFrames = 0;"
        " (function step() { if (++window.ownFrames < 30) requestAnimationFrame(step); })(); true");
    for (const bool whileDrawing : {false, true}) {
        SCOPED_TRACE(whileDrawing ? "while the renderer draws" : "at rest");
        if (whileDrawing)
            p.eval(QStringLiteral("%1.animate({pan: {x: %1.pan().x + 40, y: %1.pan().y}}, {duration: 400}); true").arg(cy));
        p.eval(ownLoop);
        EXPECT_TRUE(settle([&] { return p.eval(QStringLiteral("window.ownFrames")).toInt() == 30; }, 10000))
            << "the page's own loop was held after " << p.eval(QStringLiteral("window.ownFrames")).toInt() << " frames";
        EXPECT_TRUE(frames.comesToRest()) << "after the page's own loop the page still asks for frames: "
                                          << frames.counts();

        // The renderer's loop is still the one woken: a pan is drawn.
        const int drawn = tessaloom::pictures(*p.view);
        p.eval(QStringLiteral("%1.panBy({x: 30, y: 0}); true").arg(cy));
        EXPECT_TRUE(settle([&] { return tessaloom::pictures(*p.view) > drawn; }, 10000)) << "the pan was not drawn";
        EXPECT_TRUE(frames.comesToRest()) << frames.counts();
    }
}

// Drags the view with the mouse from `from`, a place no node is drawn on,
// up and to the right. Each move waits for the page to have taken it, so
// that the pan ends where the mouse does however busy the machine.
void panByMouse(QWebEngineView& view, QPoint from) {
    const QString cy = QStringLiteral("document.getElementById('graph')._cyreg.cy");
    QWidget* surface = view.focusProxy();
    ASSERT_TRUE(surface);
    const auto dragging = [&] { return eval(view, cy + QStringLiteral(".renderer().hoverData.dragging")).toBool(); };
    const auto pan = [&] {
        const QJsonObject p =
            QJsonDocument::fromJson(eval(view, QStringLiteral("JSON.stringify(%1.pan())").arg(cy)).toString().toUtf8()).object();
        return QPointF(p.value("x").toDouble(), p.value("y").toDouble());
    };
    QTest::mousePress(surface, Qt::LeftButton, {}, from);
    QPoint at = from + QPoint(12, -8);
    QTest::mouseMove(surface, at);
    ASSERT_TRUE(settle(dragging, 10000)) << "the drag did not start";
    // The move that starts the drag pans nothing; the next pans from where
    // the button went down.
    const QPointF start = pan();
    for (int i = 0; i < 8; ++i) {
        at += QPoint(20, -12);
        QTest::mouseMove(surface, at);
        const QPointF want = start + QPointF(at - from);
        ASSERT_TRUE(settle([&] { return (pan() - want).manhattanLength() < 0.5; }, 10000))
            << "the view did not follow the mouse: " << shown(QRectF(pan(), want));
    }
    QTest::mouseRelease(surface, Qt::LeftButton, {}, at);
    ASSERT_TRUE(settle([&] { return !dragging(); }, 10000)) << "the drag did not end";
}

// The page's part of the graph a year of use leaves: 50 themes, 300
// projects and 5,000 tasks, each task in a theme and the first 300 on a
// project, titled as the benchmarks' year.
void writeTheYearsTasks(AppState& state) {
    state.database()->write([&](Connection& c) {
        GraphTx tx(c);
        std::vector<std::int64_t> themes, projects;
        for (int i = 0; i < 50; ++i) {
            const std::string name = "분야 " + std::to_string(i);
            themes.push_back(tx.upsertNode("Theme", name, std::nullopt, name, {}, 1));
        }
        for (int i = 0; i < 300; ++i)
            projects.push_back(tx.upsertNode("Project", "/home/user/work/project-" + std::to_string(i), std::nullopt,
                                             "project-" + std::to_string(i), {}, 1));
        for (int i = 0; i < 5000; ++i) {
            const auto task = tx.upsertNode("Task", "task-" + std::to_string(i), std::nullopt,
                                            "업무 " + std::to_string(i) + " — 논문 초안과 실험 정리", {}, 1);
            tx.upsertEdge(task, themes[static_cast<std::size_t>(i) % themes.size()], "PART_OF", {}, 0, 1, false);
            if (i < 300) tx.upsertEdge(task, projects[static_cast<std::size_t>(i)], "ON", {}, 600, 1, false);
        }
    });
}

// The picture the page's renderer has drawn: its canvases, each over the one
// beneath it.
QImage drawnPicture(QWebEngineView& view) {
    const QString dataURL = eval(view, QStringLiteral(
        "(() => { const layers = [...document.querySelectorAll('#graph canvas')]"
        "   .sort((a, b) => Number(a.style.zIndex) - Number(b.style.zIndex));"
        " const out = document.createElement('canvas');"
        " out.width = layers[0].width; out.height = layers[0].height;"
        " const g = out.getContext('2d');"
        " for (const layer of layers) g.drawImage(layer, 0, 0);"
        " return out.toDataURL('image/png'); })()")).toString();
    const QString prefix = QStringLiteral("data:image/png;base64,");
    if (!dataURL.startsWith(prefix)) return {};
    return QImage::fromData(QByteArray::fromBase64(dataURL.mid(prefix.size()).toLatin1()), "PNG")
        .convertToFormat(QImage::Format_ARGB32);
}

// The page as it would be with the renderer's frame loop never held: the
// page's scripts cannot take the frame requests over.
void neverHoldFrames(QWebEngineView& view) {
    QWebEngineScript script;
    script.setName(QStringLiteral("frames never held"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setSourceCode(QStringLiteral(
        "(() => { const ask = window.requestAnimationFrame;"
        " Object.defineProperty(window, 'requestAnimationFrame', { get: () => ask, set: () => {} }); })();"));
    view.page()->scripts().insert(script);
}

// The year's graph zoomed closer, then panned with the mouse: each time, the
// picture the page rests on is the one the same page draws with its frame
// loop never held, every layer as sharp.
TEST(GraphView, theYearsGraphAtRestIsThePictureOfALoopNeverHeld) {
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppState state(testing::stateOptions(dir, defaults));
    writeTheYearsTasks(state);
    const QString cy = QStringLiteral("document.getElementById('graph')._cyreg.cy");
    std::vector<QImage> unheld;
    std::vector<std::string> unheldViewports;
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "the page's frame loop" : "a loop never held");
        GraphWebView view(state);
        if (!held) neverHoldFrames(view);
        view.resize(800, 600);
        view.show();
        view.apply(state.graphVersion);
        ASSERT_TRUE(settle([&] { return view.ready() && view.property(WebModule::drawnProperty).toBool(); }, 120000));
        ASSERT_TRUE(settle([&] { return inspect(view).value("drawn").toInt() == 5350; }, 120000));
        QWidget* surface = view.focusProxy();
        ASSERT_TRUE(surface);
        testing::WebFrames frames(view);
        countPictures(view);
        const auto viewport = [&] {
            return eval(view, QStringLiteral("JSON.stringify([%1.zoom(), %1.pan()])").arg(cy)).toString().toStdString();
        };
        // What the renderer has still to do: a picture asked for, textures
        // and layers queued to sharpen, elements waiting to be sharpened in
        // their layers.
        const auto work = [&] {
            return eval(view, QStringLiteral(
                "(() => { const r = %1.renderer(), d = r.data;"
                " const textures = [d.eleTxrCache, d.lblTxrCache, d.slbTxrCache, d.tlbTxrCache]"
                "   .reduce((n, c) => n + c.getElementQueue().size(), 0);"
                " return [r.requestedFrame, textures, d.lyrTxrCache.layersQueue.size(),"
                "   d.lyrTxrCache.eleTxrDeqs.length].join(' '); })()").arg(cy)).toString().toStdString();
        };
        // Rest: a held loop asks for no frames; a loop never held has nothing
        // left to do and draws nothing more.
        const auto rest = [&] {
            // A crowded machine builds the year's layers for a minute.
            if (held) return frames.comesToRest(1000, 90000);
            const bool still =
                testing::comesToRest([&] { return work() + " " + std::to_string(pictures(view)); }, 1000, 90000);
            return still && work() == "false 0 0 0";
        };
        ASSERT_TRUE(rest()) << "the year's first picture: " << frames.counts() << ", " << work();
        if (!held) {
            // The switch took: the renderer's loop runs with nothing to draw.
            eval(view, QStringLiteral("window.loopFrames = 0; %1.renderer().beforeRender(() => loopFrames++, 0); true").arg(cy));
            const int ran = eval(view, QStringLiteral("window.loopFrames")).toInt();
            ASSERT_TRUE(settle([&] { return eval(view, QStringLiteral("window.loopFrames")).toInt() > ran + 10; }, 10000))
                << "the page held its frame loop";
        }

        struct Gesture {
            const char* what;
            std::function<void()> make;
        };
        const Gesture gestures[] = {
            {"a zoom",
             [&] {
                 // Set rather than wheeled, the same in both pages: the
                 // wheel's steps depend on how fast they come. Closer than
                 // the whole year, where the renderer draws it in sharper
                 // layers, and not yet close enough for the links: their
                 // coming restyles five thousand of them, after which the
                 // renderer draws without layers for a moment, and whether
                 // its last picture falls in that moment is chance.
                 eval(view, QStringLiteral("%1.viewport({zoom: 0.07, pan: {x: 400, y: 300}}); true").arg(cy));
             }},
            {"a pan by the mouse", [&] { panByMouse(view, QPoint(40, surface->height() - 40)); }},
        };
        std::size_t step = 0;
        for (const auto& gesture : gestures) {
            SCOPED_TRACE(gesture.what);
            gesture.make();
            if (::testing::Test::HasFatalFailure()) return;
            ASSERT_TRUE(rest()) << frames.counts() << ", " << work();
            const QImage picture = drawnPicture(view);
            ASSERT_FALSE(picture.isNull());
            if (!held) {
                unheld.push_back(picture);
                unheldViewports.push_back(viewport());
                ++step;
                continue;
            }
            ASSERT_LT(step, unheld.size());
            ASSERT_EQ(viewport(), unheldViewports[step]);
            const QImage& wanted = unheld[step++];
            ASSERT_EQ(picture.size(), wanted.size());
            int differing = 0;
            for (int y = 0; y < picture.height(); ++y)
                for (int x = 0; x < picture.width(); ++x) differing += picture.pixel(x, y) != wanted.pixel(x, y);
            if (differing) {
                std::filesystem::create_directories(TESSALOOM_RENDER_DIR);
                const QString name = QStringLiteral(TESSALOOM_RENDER_DIR "/year-graph-%1-%2.png").arg(step);
                picture.save(name.arg(QStringLiteral("held")));
                wanted.save(name.arg(QStringLiteral("never-held")));
            }
            EXPECT_EQ(differing, 0) << "pixels differ from the picture of a loop never held, at rest with "
                                    << work();
        }
    }
}

// After the last picture of a pan the renderer keeps its frames for a
// quarter of a second, however many pictures came before it: the pictures
// of a pan that runs frame by frame, as a drag or an animation does, are
// no quiet frames.
TEST(GraphView, theRendererRestsOnlyAQuarterSecondAfterItsLastPicture) {
    GraphPage p;
    ASSERT_TRUE(settle([&] { return p.view->property(WebModule::drawnProperty).toBool(); }, 30000));
    const QString cy = QStringLiteral("document.getElementById('graph')._cyreg.cy");
    testing::WebFrames frames(*p.view);
    // The renderer's frames since its last picture: every frame of its loop
    // runs its before-frame work, and a picture starts the count again.
    p.eval(QStringLiteral("window.sincePicture = 0; %1.renderer().beforeRender(() => sincePicture++, 0);"
                          " %1.on('render', () => { sincePicture = 0; }); true").arg(cy));
    for (const int pictures : {1, 10}) {
        SCOPED_TRACE("a pan of " + std::to_string(pictures) + " frames");
        ASSERT_TRUE(frames.comesToRest()) << frames.counts();
        p.eval(QStringLiteral("window.panned = 0; (function step() { %1.panBy({x: 3, y: 0});"
                              " if (++panned < %2) requestAnimationFrame(step); })(); true").arg(cy).arg(pictures));
        ASSERT_TRUE(settle([&] { return p.eval(QStringLiteral("window.panned")).toInt() == pictures; }, 10000));
        ASSERT_TRUE(frames.comesToRest()) << frames.counts();
        // Fifteen frames: a quarter of a second at sixty frames a second.
        EXPECT_GE(p.eval(QStringLiteral("window.sincePicture")).toInt(), 15);
    }
}

// A view out of sight draws nothing, whatever changes meanwhile: on a tab
// not shown, in a hidden window, in a minimized one. The graph changes
// while the view is away; brought back, it draws the change at once.
TEST(GraphView, aViewOutOfSightDrawsNothingAndTheChangeWhenItIsBack) {
    // Openbox minimizes the window; it finds its themes in the machine's
    // data folders, which the test program's own hide.
    testing::Screen screen;
    testing::Child windowManager({"/usr/bin/openbox", "--sm-disable"},
                                 {{"DISPLAY", testing::TestDesktop::get().display()},
                                  {"XDG_DATA_DIRS", testing::systemDataDirs}});
    ASSERT_TRUE(testing::eventually(20, [&] { return screen.managed(); })) << "openbox did not take the screen";
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppState state(testing::stateOptions(dir, defaults));
    seedGraph(state);
    QWidget window;
    window.setWindowTitle(QStringLiteral("graph out of sight"));
    auto* tabs = new QStackedWidget(&window);
    auto* view = new GraphWebView(state, std::nullopt, tabs);
    tabs->addWidget(view);
    tabs->addWidget(new QWidget(tabs));
    (new QVBoxLayout(&window))->addWidget(tabs);
    window.resize(800, 600);
    window.show();
    ASSERT_TRUE(settle([&] { return view->ready() && view->property(WebModule::drawnProperty).toBool(); }, 60000));
    testing::WebFrames frames(*view);
    countPictures(*view);
    ASSERT_TRUE(frames.comesToRest()) << frames.counts();
    const auto drawn = [&] { return inspect(*view).value("drawn").toInt(); };
    // What was drawn: the renderer's pictures and the view's paints. A page
    // out of sight may still ask for frames; it gets none.
    const auto drawing = [&] { return std::pair(pictures(*view), frames.counts().painted); };
    const auto exposed = [&] { return window.windowHandle() && window.windowHandle()->isExposed(); };

    struct Away {
        const char* where;
        std::function<void()> leave, back;
        std::function<bool()> gone;
    };
    const Away aways[] = {
        {"on a tab not shown", [&] { tabs->setCurrentIndex(1); }, [&] { tabs->setCurrentIndex(0); },
         [&] { return !view->isVisible(); }},
        {"in a hidden window", [&] { window.hide(); }, [&] { window.show(); }, [&] { return !view->isVisible(); }},
        {"in a minimized window", [&] { screen.minimize(static_cast<xcb_window_t>(window.winId())); },
         [&] { window.showNormal(); },
         [&] { return window.isMinimized() && !exposed(); }},
    };
    int added = 0;
    for (const auto& away : aways) {
        away.leave();
        ASSERT_TRUE(settle(away.gone, 20000)) << away.where;
        const auto counted = drawing();
        const int before = drawn();
        state.database()->write([&](Connection& c) {
            GraphTx tx(c);
            const auto theme = tx.upsertNode("Theme", "연구", std::nullopt, "연구", {}, 1);
            const auto task = tx.upsertNode("Task", "away-" + std::to_string(added++), std::nullopt, "자리 비운 사이", {}, 2);
            tx.upsertEdge(task, theme, "PART_OF", {}, 0, 2, false);
        });
        view->apply(++state.graphVersion);
        ASSERT_TRUE(settle([&] { return drawn() == before + 1; }, 20000)) << away.where << ": the page did not take the graph";
        // The page has the new graph and has asked for its picture; a page
        // on screen would have drawn it within a frame or two.
        testing::pauseFor(1000);
        EXPECT_EQ(drawing(), counted) << away.where << ": a view out of sight drew";

        away.back();
        EXPECT_TRUE(settle([&] {
            const auto now = drawing();
            return exposed() && now.first > counted.first && now.second > counted.second;
        }, 20000)) << away.where << ": back in sight, the view did not draw: " << drawing().first << " pictures, "
                   << drawing().second << " paints";
        EXPECT_TRUE(frames.comesToRest()) << away.where << ": " << frames.counts();
    }
}

TEST(GraphView, selectionAndClosingTheDrawerReachThePage) {
    GraphPage p;
    const auto& tasks = p.state->tasks().taskList;
    ASSERT_FALSE(tasks.empty());
    p.state->tasks().openTaskDetail(tasks[0].id);
    p.view->apply(p.state->graphVersion);
    ASSERT_TRUE(settle([&] { return p.inspect().value("selected").toString() == QString::fromStdString(tasks[0].key); }, 10000));
    // A selection that comes before the graph is drawn is kept and marked
    // once its node is there.
    EXPECT_TRUE(settle([&] { return p.inspect().value("highlighted").toArray().size() == 1; }, 10000))
        << QJsonDocument(p.inspect()).toJson().toStdString();
    // The page had only the tasks and the theme; the task's session and its
    // link come from the database when the task is opened.
    ASSERT_TRUE(settle([&] { return p.inspect().value("drawn").toInt() == 4; }, 10000))
        << QJsonDocument(p.inspect()).toJson().toStdString();
    EXPECT_EQ(p.inspect().value("drawnLinks").toInt(), 3);

    p.state->tasks().setTaskDetailOpen(false);
    p.view->apply(p.state->graphVersion);
    ASSERT_TRUE(settle([&] { return p.inspect().value("selected").isNull(); }, 10000));
    EXPECT_TRUE(p.inspect().value("highlighted").toArray().isEmpty());
}

// The graph tab of the main window, its page drawn and at rest, at the
// width at which the open sheet leaves the graph the least room.
struct GraphTab {
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppState state{testing::stateOptions(dir, defaults)};
    std::unique_ptr<MainWindow> window;
    GraphWebView* graph = nullptr;
    std::unique_ptr<testing::WebFrames> frames;

    explicit GraphTab(const std::function<void(AppState&)>& seed = seedGraph) {
        state.bootstrapped = true;
        state.phase = AppPhase::ready;
        state.selectedTab = MainTab::graph;
        seed(state);
        window = std::make_unique<MainWindow>(state);
        window->resize(1280, 800);
        emit state.changed();
        window->show();
        const auto view = [&] { return qobject_cast<GraphWebView*>(window->graphView()); };
        EXPECT_TRUE(settle([&] { return view() && view()->ready() && view()->property(WebModule::drawnProperty).toBool(); },
                           60000))
            << "the graph was never drawn";
        graph = view();
        if (!graph) return;
        frames = std::make_unique<testing::WebFrames>(*graph);
        EXPECT_TRUE(frames->comesToRest()) << frames->counts();
    }

    QJsonObject inspect() { return tessaloom::inspect(*graph); }
    QVariant eval(const QString& script) { return tessaloom::eval(*graph, script); }
    bool inView(const QRectF& box) const { return !box.isEmpty() && QRectF(graph->rect()).contains(box); }

    // The sheet has come to its width, the page has taken the view's size
    // and nothing moves any more.
    void atRest(const std::string& after) {
        EXPECT_TRUE(settle([&] { return window->tasksPanel()->width() == window->tasksPanel()->targetWidth(); }, 10000))
            << after;
        EXPECT_TRUE(frames->comesToRest()) << after << ": " << frames->counts();
        EXPECT_TRUE(settle([&] { return eval(QStringLiteral("document.getElementById('graph')._cyreg.cy.width()")).toInt() ==
                                        graph->width(); }, 10000))
            << after;
    }

    // The node the sheet shows is the one marked, and rests with its title
    // in the middle of what the graph shows beside the sheet; with
    // `neighbours`, they are drawn whole around it.
    void inTheMiddle(const char* key, const std::string& after, bool neighbours = false) {
        atRest(after);
        const QJsonObject page = inspect();
        EXPECT_EQ(page.value("selected").toString().toStdString(), key) << after;
        EXPECT_EQ(QJsonDocument(page.value("highlighted").toArray()).toJson(QJsonDocument::Compact).toStdString(),
                  QJsonDocument(QJsonArray{QString::fromUtf8(key)}).toJson(QJsonDocument::Compact).toStdString())
            << after << ": the marked nodes";
        const QRectF node = drawnBox(*graph, key);
        const QPointF middle = QRectF(graph->rect()).center();
        EXPECT_TRUE(inView(node)) << after << ": " << key << " is drawn at " << shown(node) << " in a view of "
                                  << graph->width() << "×" << graph->height();
        EXPECT_LE(std::abs(node.center().x() - middle.x()), 2.0)
            << after << ": " << key << " is drawn at " << shown(node) << " in a view " << graph->width() << " wide";
        EXPECT_LE(std::abs(node.center().y() - middle.y()), 2.0)
            << after << ": " << key << " is drawn at " << shown(node) << " in a view " << graph->height() << " high";
        if (!neighbours) return;
        const QRectF around = drawnBox(*graph, key, true);
        EXPECT_TRUE(inView(around)) << after << ": " << key << " and its neighbours are drawn at " << shown(around)
                                    << " in a view of " << graph->width() << "×" << graph->height();
    }

    // A click on the node's dot (its title is drawn below it), as the user
    // opens it in the graph.
    void click(const char* key) {
        const QRectF node = drawnBox(*graph, key);
        ASSERT_TRUE(inView(node)) << key << " is drawn at " << shown(node);
        const QPoint dot(qRound(node.center().x()), qRound(node.top() + 7));
        QTest::mouseClick(graph->focusProxy(), Qt::LeftButton, {}, dot);
    }
};

// The title a node's label draws, read from the page's own drawing; null
// when no node has the key.
QJsonValue drawnLabel(QWebEngineView& view, const std::string& key) {
    const QString script = QStringLiteral(
        "(() => { const n = document.getElementById('graph')._cyreg.cy.nodes().filter((n) => n.data('key') === %1);"
        " return JSON.stringify(n.empty() ? null : n.style('label')); })()")
                               .arg(QString::fromStdString(nlohmann::json(key).dump()));
    return QJsonDocument::fromJson("[" + eval(view, script).toString().toUtf8() + "]").array().at(0);
}

// A title the model took from a window's title, or a key standing for a
// node without one, draws as a name: a direction override shows as an
// escape and cannot turn "x.exe" into "x.pdf", and a line break of the
// title adds no line under the node. In the first graph as in a node's
// neighbourhood fetched when it is opened.
TEST(GraphView, labelsDrawTitlesFromOutsideAsNames) {
    GraphPage p;
    ASSERT_TRUE(settle([&] { return p.inspect().value("drawn").toInt() == 3; }, 10000));
    std::int64_t task = 0;
    p.state->database()->write([&](Connection& c) {
        GraphTx tx(c);
        const auto theme = tx.upsertNode("Theme", "theme-n", std::nullopt, "연구\n앱 종료", {}, 2);
        task = tx.upsertNode("Task", "task-x", std::nullopt, "x\u202Efdp.exe", {}, 2);
        tx.upsertEdge(task, theme, "PART_OF", {}, 0, 2, false);
        const auto session = tx.upsertNode("Session", "s\u202Ex\ny", std::nullopt, "", {}, 2);
        tx.upsertEdge(session, task, "PART_OF", {}, 0, 2, false);
    });
    p.state->tasks().refreshTasksNow();
    ++p.state->graphVersion;
    p.view->apply(p.state->graphVersion);
    ASSERT_TRUE(settle([&] { return p.inspect().value("drawn").toInt() == 5; }, 10000))
        << QJsonDocument(p.inspect()).toJson().toStdString();
    EXPECT_EQ(drawnLabel(*p.view, "task-x").toString(), QStringLiteral("x\\u202Efdp.exe"));
    EXPECT_EQ(drawnLabel(*p.view, "theme-n").toString(), QStringLiteral("연구\\n앱 종료"));

    p.state->tasks().openTaskDetail(task);
    p.view->apply(p.state->graphVersion);
    ASSERT_TRUE(settle([&] { return p.inspect().value("drawn").toInt() == 6; }, 10000))
        << QJsonDocument(p.inspect()).toJson().toStdString();
    EXPECT_EQ(drawnLabel(*p.view, "s\u202Ex\ny").toString(), QStringLiteral("s\\u202Ex\\ny"));
    EXPECT_EQ(drawnLabel(*p.view, "task-x").toString(), QStringLiteral("x\\u202Efdp.exe"));
}

// A task chosen in the graph opens its sheet, which narrows the graph in the
// same moment: the task comes to rest with its title in the middle of what
// the graph shows beside the sheet, its neighbours whole around it. Another
// task chosen from the list with the sheet open, and a window made larger,
// leave the chosen one in the middle too; the sheet closed, the task and its
// neighbours stay whole in view.
TEST(GraphView, aChosenTaskRestsInTheMiddleOfTheGraphBesideItsSheet) {
    GraphTab tab;
    ASSERT_TRUE(tab.graph);
    AppState& state = tab.state;
    const auto& tasks = state.tasks().taskList;
    const auto idOf = [&](const char* key) {
        const auto task = std::ranges::find(tasks, std::string(key), &TaskSummary::key);
        return task == tasks.end() ? std::int64_t{-1} : task->id;
    };

    ASSERT_FALSE(state.tasks().taskDetailOpen());
    tab.click("task-a");
    ASSERT_TRUE(settle([&] { return state.tasks().taskDetailOpen() && state.tasks().selectedTaskId == idOf("task-a"); },
                       10000))
        << "the click did not choose the task";
    ASSERT_TRUE(settle([&] { return tab.inspect().value("drawn").toInt() == 4; }, 10000)) << "its session is not drawn";
    tab.inTheMiddle("task-a", "the task chosen in the graph", true);

    state.tasks().openTaskDetail(idOf("task-b"));
    ASSERT_TRUE(settle([&] { return tab.inspect().value("drawn").toInt() == 5; }, 10000)) << "its session is not drawn";
    tab.inTheMiddle("task-b", "another task chosen with the sheet open", true);

    tab.window->resize(1500, 900);
    tab.inTheMiddle("task-b", "the window made larger", true);

    state.tasks().setTaskDetailOpen(false);
    tab.atRest("the sheet closed");
    const QRectF around = drawnBox(*tab.graph, "task-b", true);
    EXPECT_TRUE(tab.inView(around)) << "once the sheet closed the task and its neighbours are drawn at " << shown(around)
                                    << " in a view of " << tab.graph->width() << "×" << tab.graph->height();
}

// The two tasks of `seedGraph`, the second on a project.
void seedGraphWithAProject(AppState& state) {
    seedGraph(state);
    state.database()->write([&](Connection& c) {
        GraphTx tx(c);
        const auto project = tx.upsertNode("Project", "report", std::nullopt, "보고서", {}, 1);
        tx.upsertEdge(tx.node("Task", "task-b")->id, project, "ON", {}, 0, 1, false);
    });
}

// Whichever node the sheet is opened on, a task, a theme or a project, and
// whichever came before it, that node is the one marked and it is brought
// to rest in the middle of the graph beside the sheet as a chosen task is:
// the first opened by a click in the graph, which opens the sheet, the
// next by the sheet's links, and again when the window is made larger. Once the user moves the
// view themselves, with the mouse or the wheel, it stays where they left it
// when the window changes size again.
TEST(GraphView, theNodeTheSheetShowsIsMarkedAndRestsInTheMiddle) {
    struct Order {
        std::array<NodeRef, 3> opened;
        const char* move;  // the user's own move at the end
    };
    const NodeRef task{"Task", "task-a"}, theme{"Theme", "연구"}, project{"Project", "report"};
    const Order orders[] = {
        {{task, theme, project}, "a pan by the mouse"},
        {{project, theme, task}, "a zoom by the wheel"},
    };
    for (const auto& order : orders) {
        SCOPED_TRACE(order.opened[0].label + ", " + order.opened[1].label + ", " + order.opened[2].label);
        GraphTab tab(seedGraphWithAProject);
        ASSERT_TRUE(tab.graph);
        TaskState& tasks = tab.state.tasks();
        const auto sheetShows = [&](const NodeRef& node) {
            if (!tasks.taskDetailOpen()) return false;
            if (node.label != "Task") return tasks.openNode == node;
            const auto chosen = std::ranges::find(tasks.taskList, node.key, &TaskSummary::key);
            return !tasks.openNode && chosen != tasks.taskList.end() && tasks.selectedTaskId == chosen->id;
        };
        for (const NodeRef& node : order.opened) {
            const bool first = &node == &order.opened[0];
            const std::string after = node.label + " " + node.key + (first ? " opened in the graph" : " opened in the sheet");
            if (first) {
                tab.click(node.key.c_str());
                if (::testing::Test::HasFatalFailure()) return;
            } else {
                // As the sheet's own links open a node.
                tasks.openNodeDetail(node, true);
            }
            ASSERT_TRUE(settle([&] { return sheetShows(node); }, 10000)) << after << ": the sheet does not show it";
            tab.inTheMiddle(node.key.c_str(), after);
        }
        const char* last = order.opened[2].key.c_str();
        tab.window->resize(1500, 900);
        tab.inTheMiddle(last, "the window made larger");
        // Past the width at which the sheet stops growing the graph takes
        // the window's whole change in one step, as at a maximize.
        tab.window->resize(1800, 1050);
        tab.inTheMiddle(last, "the window made larger still");

        QWidget* surface = tab.graph->focusProxy();
        ASSERT_TRUE(surface);
        if (std::string_view(order.move) == "a pan by the mouse") {
            panByMouse(*tab.graph, QPoint(20, surface->height() - 20));
            if (::testing::Test::HasFatalFailure()) return;
        } else {
            const QPointF at(surface->width() / 4.0, surface->height() / 4.0);
            QWheelEvent wheel(at, surface->mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QCoreApplication::sendEvent(surface, &wheel);
        }
        tab.atRest(order.move);
        const QRectF left = drawnBox(*tab.graph, last);
        tab.window->resize(1300, 820);
        tab.atRest(std::string("the window resized after ") + order.move);
        const QRectF now = drawnBox(*tab.graph, last);
        EXPECT_LE((now.center() - left.center()).manhattanLength(), 1.0)
            << "after " << order.move << " the window's resize moved " << last << " from " << shown(left) << " to "
            << shown(now);
    }
}

// A new version of the graph, pushed to the open page as batches land while
// the user looks around, changes only what it changed: where the user had
// panned and zoomed stays, as does the task they opened, marked, with its
// neighbourhood; a new task shows, and a session erased from the opened
// neighbourhood goes.
TEST(GraphView, aNewVersionKeepsWhereTheUserIsAndWhatTheyOpened) {
    GraphPage p;
    const auto& tasks = p.state->tasks().taskList;
    const auto opened = std::ranges::find(tasks, std::string("task-a"), &TaskSummary::key);
    ASSERT_NE(opened, tasks.end());
    p.state->tasks().openTaskDetail(opened->id);
    p.view->apply(p.state->graphVersion);
    // The task, its theme, the other task and the opened task's session.
    ASSERT_TRUE(settle([&] {
        const auto shown = p.inspect();
        return shown.value("highlighted").toArray() == QJsonArray{QStringLiteral("task-a")} && shown.value("drawn").toInt() == 4;
    }, 10000)) << QJsonDocument(p.inspect()).toJson().toStdString();
    const QString cy = QStringLiteral("document.getElementById('graph')._cyreg.cy");
    ASSERT_TRUE(settle([&] { return !p.eval(cy + QStringLiteral(".animated()")).toBool(); }, 10000));
    // Where the user has panned and zoomed to.
    p.eval(cy + QStringLiteral(".viewport({zoom: 1.7, pan: {x: 123, y: -45}}); true"));
    const auto viewport = [&] {
        return p.eval(QStringLiteral("JSON.stringify({zoom: %1.zoom(), pan: %1.pan()})").arg(cy)).toString().toStdString();
    };
    const std::string before = viewport();
    const auto drawnKeys = [&] {
        return p.eval(cy + QStringLiteral(".nodes().map((n) => n.data('key')).sort().join(' ')")).toString().toStdString();
    };
    // How many separate turns of the page's thread changed what is drawn:
    // each is a picture drawn afresh, which for a large graph holds the page.
    p.eval(QStringLiteral("window.changeTurns = 0; window.changing = false;"
                          " %1.on('add remove data', () => { if (changing) return; changing = true; changeTurns++;"
                          " setTimeout(() => { changing = false; }, 0); }); true").arg(cy));

    p.state->database()->write([&](Connection& c) {
        GraphTx tx(c);
        const auto theme = tx.upsertNode("Theme", "연구", std::nullopt, "연구", {}, 1);
        const auto task = tx.upsertNode("Task", "task-c", std::nullopt, "업무 task-c", {}, 2);
        tx.upsertEdge(task, theme, "PART_OF", {}, 0, 2, false);
        tx.upsertNode("Task", "task-b", std::nullopt, "이름을 바꾼 업무", {}, 2);
        NodeEraser::erase("Session", "s-task-a", c, 2, "/nonexistent", false);
    });
    ++p.state->graphVersion;
    p.view->apply(p.state->graphVersion);
    EXPECT_TRUE(settle([&] { return drawnKeys() == "task-a task-b task-c 연구"; }, 10000))
        << "drawn after the push: " << drawnKeys();
    EXPECT_EQ(viewport(), before) << "the push moved the user's view";
    // The new task, the renamed one and the opened task's neighbourhood
    // read again came in one change.
    EXPECT_EQ(p.eval(QStringLiteral("changeTurns")).toInt(), 1);
    EXPECT_EQ(p.eval(cy + QStringLiteral(".nodes().filter((n) => n.data('key') === 'task-b')[0].data('title')")).toString(),
              QStringLiteral("이름을 바꾼 업무"));
    const auto shown = p.inspect();
    EXPECT_EQ(shown.value("selected").toString(), QStringLiteral("task-a"));
    EXPECT_EQ(shown.value("highlighted").toArray(), QJsonArray{QStringLiteral("task-a")});
}

TEST(GraphView, everyMessageIsCheckedBeforeItActs) {
    GraphPage p;
    // Malformed messages change nothing.
    const char* ignored[] = {
        R"("node")", R"({})", R"({"type": 3})", R"({"type": "explode"})",
        R"({"type": "node", "label": "Theme"})", R"({"type": "node", "label": "Theme", "key": ""})",
        R"({"type": "node", "label": 1, "key": "연구"})", R"({"type": "task"})", R"({"type": "task", "key": 5})",
        R"({"type": "nodeMenu", "label": "", "key": "연구"})", R"({"type": "open", "uri": null})",
    };
    for (const char* m : ignored) {
        p.post(QString::fromUtf8(m));
        EXPECT_FALSE(p.state->tasks().openNode) << m;
        EXPECT_FALSE(p.state->tasks().taskDetailOpen()) << m;
        EXPECT_FALSE(p.view->lastMenu()) << m;
    }

    p.post(R"({"type": "node", "label": "Theme", "key": "연구"})");
    ASSERT_TRUE(p.state->tasks().openNode);
    EXPECT_EQ(p.state->tasks().openNode->key, "연구");
    EXPECT_TRUE(p.state->tasks().taskDetailOpen());

    p.post(R"({"type": "closeTask"})");
    EXPECT_FALSE(p.state->tasks().taskDetailOpen());
    EXPECT_FALSE(p.state->tasks().openNode);

    p.post(R"({"type": "task", "key": "task-b"})");
    ASSERT_TRUE(p.state->tasks().selectedTaskId);
    EXPECT_TRUE(p.state->tasks().taskDetailOpen());
    EXPECT_EQ(std::ranges::find(p.state->tasks().taskList, *p.state->tasks().selectedTaskId, &TaskSummary::id)->key,
              "task-b");

    struct MenuCase {
        const char* message;
        bool erasable;
    };
    const MenuCase menus[] = {
        {R"({"type": "nodeMenu", "label": "Theme", "key": "연구"})", true},
        {R"({"type": "nodeMenu", "label": "TaskType", "key": "doc"})", false},
    };
    for (const auto& c : menus) {
        p.post(QString::fromUtf8(c.message));
        QMenu* menu = p.view->lastMenu();
        ASSERT_TRUE(menu) << c.message;
        const auto actions = menu->actions();
        ASSERT_EQ(actions.size(), 3);
        EXPECT_EQ(actions[0]->text(), "상세 보기");
        EXPECT_TRUE(actions[1]->isSeparator());
        EXPECT_EQ(actions[2]->text(), "지우기…");
        EXPECT_EQ(actions[2]->isEnabled(), c.erasable) << c.message;
        menu->close();
    }
    p.post(R"({"type": "nodeMenu", "label": "Theme", "key": "연구"})");
    p.view->lastMenu()->actions()[0]->trigger();
    EXPECT_EQ(p.state->tasks().openNode->label, "Theme");
    p.view->lastMenu()->close();

    // The log takes the page's text as it is.
    AppLog::setTesting(false);
    p.post(R"({"type": "log", "message": "그래프 페이지 기록"})");
    p.post(R"({"type": "log", "message": 7})");
    AppLog::flush();
    AppLog::setTesting(true);
    std::ifstream log(AppLog::fileURL());
    const std::string text{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    EXPECT_NE(text.find("  그래프 페이지 기록\n"), std::string::npos);
    EXPECT_EQ(text.find("  7\n"), std::string::npos);
}

// The page's question field and organise button, used with the keyboard
// and the mouse: the question starts a chat, the button a batch now.
TEST(GraphView, thePagesOwnControlsAskInTheChatAndOrganiseNow) {
    testing::ChatModelServer model([](const nlohmann::json& request) {
        if (testing::ChatModelServer::isTitleRequest(request)) return testing::say("그래프 질문");
        return testing::say("지난주에는 연구를 했어요.");
    });
    GraphPage p(model.server.url());
    p.state->selectTab(MainTab::graph);
    const auto chatEmpty = [&] { return p.state->chat()->messages().empty() && model.calls == 0; };
    QWidget* page = p.view->focusProxy();
    ASSERT_TRUE(page);
    const auto centreOf = [&](const char* id) {
        const auto box = QJsonDocument::fromJson(
                             p.eval(QStringLiteral("JSON.stringify(document.getElementById('%1').getBoundingClientRect())")
                                        .arg(QLatin1String(id)))
                                 .toString()
                                 .toUtf8())
                             .object();
        return QPointF(box.value("x").toDouble() + box.value("width").toDouble() / 2,
                       box.value("y").toDouble() + box.value("height").toDouble() / 2)
            .toPoint();
    };

    QTest::mouseClick(page, Qt::LeftButton, {}, centreOf("ask"));
    ASSERT_TRUE(settle([&] { return p.eval(QStringLiteral("document.activeElement.id")).toString() == "ask"; }, 30000));
    // A blank question is not sent.
    QTest::keyClicks(page, QStringLiteral("   "));
    QTest::keyClick(page, Qt::Key_Return);
    settle([] { return false; }, 300);
    EXPECT_NE(p.state->selectedTab, MainTab::chat);
    EXPECT_TRUE(chatEmpty());
    p.eval(QStringLiteral("document.getElementById('ask').value = ''; true"));

    QTest::keyClicks(page, QStringLiteral("what did I do last week?"));
    QTest::keyClick(page, Qt::Key_Return);
    ASSERT_TRUE(settle([&] { return p.state->selectedTab == MainTab::chat; }, 10000));
    ChatState* chat = p.state->chat();
    ASSERT_TRUE(settle([&] { return chat->messages().size() == 2 && !chat->hasRunTask(); }, 15000));
    EXPECT_EQ(chat->messages()[0].text, "what did I do last week?");
    EXPECT_EQ(chat->messages()[1].text, "지난주에는 연구를 했어요.");
    EXPECT_EQ(p.eval(QStringLiteral("document.getElementById('ask').value")).toString(), "");

    // No organizer is set up here: the forced run reports that it cannot
    // organise, which an unforced run would not.
    QTest::mouseClick(page, Qt::LeftButton, {}, centreOf("tidy"));
    ASSERT_TRUE(settle([&] { return p.state->batchResult.has_value(); }, 30000));
    EXPECT_EQ(p.state->batchResult, false);
    EXPECT_TRUE(p.state->lastBatchText.endsWith(QStringLiteral("정리 실패: 정리 기능이 아직 없어요")));
}

TEST(GraphView, thePageStaysOnItsOwnFiles) {
    GraphPage p;
    const QUrl home = p.view->page()->url();
    p.eval(QStringLiteral("location.href = 'https://example.com/'; true"));
    settle([] { return false; }, 500);
    EXPECT_EQ(p.view->page()->url(), home);
    // A request to anywhere else is blocked before it leaves: the server
    // on this machine never hears of it.
    testing::LoopbackServer server;
    const QString target = QString::fromStdString(server.url());
    p.eval(QStringLiteral("const i = new Image(); i.src = '%1/picture.png'; fetch('%1/data').catch(() => 0); true").arg(target));
    p.eval(QStringLiteral("location.href = '%1/page'; true").arg(target));
    settle([] { return false; }, 1000);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(p.view->page()->url(), home);
}

TEST(GraphView, withoutItsResourcesThePageSaysSo) {
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppState state(testing::stateOptions(dir, defaults));
    GraphWebView view(state, dir.path() / "nowhere");
    view.resize(400, 300);
    view.show();
    std::optional<QString> text;
    ASSERT_TRUE(settle([&] {
        view.page()->toPlainText([&](const QString& t) { text = t; });
        settle([] { return false; }, 100);
        return text && text->contains("그래프 화면 리소스를 찾지 못했습니다.");
    }, 20000));
    EXPECT_FALSE(view.ready());
}

// A window left out of sight gives back the graph's web view and its
// renderer process; a window shown again before the delay keeps its view, and
// one shown after it gets a fresh page with the current graph.
TEST(GraphView, aWindowOutOfSightLetsTheWebViewGoUntilItIsShownAgain) {
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppState state(testing::stateOptions(dir, defaults));
    state.bootstrapped = true;
    state.phase = AppPhase::ready;
    state.selectedTab = MainTab::graph;
    seedGraph(state);
    ASSERT_FALSE(state.tasks().taskList.empty());
    MainWindow window(state);
    const auto view = [&] { return qobject_cast<GraphWebView*>(window.graphView()); };
    window.setGraphReleaseDelay(std::chrono::milliseconds(600));
    emit state.changed();
    window.show();
    ASSERT_TRUE(settle([&] { return view() && view()->ready(); }, 60000));
    GraphWebView* first = view();
    const qint64 renderer = first->page()->renderProcessPid();
    ASSERT_GT(renderer, 0);

    QElapsedTimer away;
    away.start();
    window.hide();
    settle([] { return false; }, 200);
    window.show();
    const qint64 hiddenFor = away.elapsed();
    settle([] { return false; }, 1200);
    // A busy machine may have kept the window hidden past the delay.
    if (hiddenFor < 500) {
        EXPECT_EQ(view(), first) << "shown again within the delay: the same page";
    }

    window.hide();
    ASSERT_TRUE(settle([&] { return window.graphView() == nullptr; }, 30000));
    EXPECT_TRUE(settle([&] { return ::kill(static_cast<pid_t>(renderer), 0) != 0; }, 10000))
        << "the renderer process outlived its page";

    // The task opened while the window was away is the one the new page shows.
    state.tasks().openTaskDetail(state.tasks().taskList[1].id);
    window.show();
    ASSERT_TRUE(settle([&] { return view() && view()->ready(); }, 60000));
    EXPECT_TRUE(settle([&] { return view()->pushedVersion() == state.graphVersion; }, 10000));
    EXPECT_TRUE(view()->isVisible());
    const QString key = QString::fromStdString(state.tasks().taskList[1].key);
    EXPECT_TRUE(settle([&] { return inspect(*view()).value("selected").toString() == key; }, 10000))
        << QJsonDocument(inspect(*view())).toJson().toStdString();
}

}  // namespace
}  // namespace tessaloom
