// The running program organises the demo day through a model server on this
// machine and shows the tasks it made on the tasks screen, read through the
// accessibility tree as a screen reader reads it; a task the user erases
// there, through the program's own alert, leaves the store and the list. The
// tidy-up card of the list goes once its proposals are carried out.
#include "TessaloomCore/Demo/DemoScenarios.hpp"
#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Upkeep/ReviewStore.hpp"
#include "support/OrganizingModel.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/LoopbackServer.hpp"
#include "support/ProgramScreen.hpp"
#include "support/ProgramSupport.hpp"
#include "support/TestSupport.hpp"

#include <cctype>
#include <set>
#include <optional>
#include <sstream>
#include <fstream>
#include <algorithm>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using namespace tessaloom::testing;
using json = nlohmann::json;

// The model server's answer: the organizer's calls get their scripted
// tool call, any other call a refusal.
LoopResponse organizing(const LoopRequest& request) {
    if (const auto args = organizingArguments(json::parse(request.body))) return LoopResponse{200, toolCallReply(*args)};
    return LoopResponse{400, R"({"error":{"message":"no script for this tool"}})"};
}

// A demo task the user no longer wants, asked about as they ask: its row in
// the task list, clicked, opens its detail, whose "이 업무 지우기" asks in
// the program's own alert. The task's title and the alert, once it shows.
struct EraseQuestion {
    std::string title;
    Node alert;
};

std::optional<EraseQuestion> askToEraseADemoTask(AccessibilityBus& a11y, const Node& app, const Node& list) {
    std::optional<Node> row;
    if (!eventually(30, [&] {
            for (const auto& child : a11y.childNodes(list))
                if (a11y.nameOf(child).starts_with("데모 업무 ")) return (row = child).has_value();
            return false;
        }))
        return std::nullopt;
    const std::string title = a11y.nameOf(*row).substr(0, a11y.nameOf(*row).find(", "));
    const auto box = a11y.extents(*row);
    if (!box) return std::nullopt;
    Screen().click((*box)[0] + (*box)[2] / 2, (*box)[1] + (*box)[3] / 2);
    if (!a11y.pressWhenEnabled(app, "이 업무 지우기")) return std::nullopt;
    std::optional<Node> alert;
    if (!eventually(20, [&] {
            alert = a11y.findWhere(
                app, [&](const std::string& n) { return n.starts_with("'" + title + "'") && n.ends_with(" 지울까요?"); },
                {"dialog", "alert"});
            return alert.has_value();
        }))
        return std::nullopt;
    return EraseQuestion{title, *alert};
}

TEST(TasksScreen, theDemoDayOrganisedByTheProgramShowsItsTasksInTheTaskList) {
    LoopbackServer server;
    server.on("/v1/chat/completions", organizing);

    AccessibilityBus a11y;
    Home home;
    const PeriodCalendar calendar = PeriodCalendar::current();
    const double yesterday = *calendar.dayStart(calendar.addDays(calendar.day(systemNow()), -1));
    ASSERT_GT(home.seedDemoDay(yesterday), 0);
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json") << organizingDefaults(server.url());
    home.extra["TESSALOOM_FIRST_BATCH_SECONDS"] = "1";
    home.showWindowToAssistiveTools();

    Program program(home);
    ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: ready") != std::string::npos; }))
        << (program.running() ? "still running\n" : "ended\n") << home.report();
    TLDatabase db(home.database().string());
    const auto titles = [&] {
        return db.read([](Connection& c) {
            std::vector<std::string> out;
            auto q = c.prepare(
                "SELECT t.title FROM nodes t WHERE t.label = 'Task' AND EXISTS "
                "(SELECT 1 FROM edges e WHERE e.dst = t.id AND e.type = 'PART_OF')");
            while (q.step()) out.push_back(q.text(0));
            return out;
        });
    };
    ASSERT_TRUE(eventually(60, [&] { return !titles().empty(); })) << home.logText();

    std::optional<Node> app;
    ASSERT_TRUE(eventually(20, [&] { return (app = a11y.application("OMBRIK")).has_value(); }))
        << "not on the accessibility bus";
    std::optional<Node> list;
    ASSERT_TRUE(eventually(20, [&] { return (list = a11y.find(*app, "업무 목록", {"list"})).has_value(); }));
    // Every organised task is a row of the list; a row reads its title first.
    std::vector<std::string> rows;
    const bool shown = eventually(30, [&] {
        rows = a11y.childNames(*list);
        const auto made = titles();
        return !made.empty() && std::ranges::all_of(made, [&](const std::string& title) {
            return std::ranges::any_of(rows, [&](const std::string& row) { return row.starts_with(title + ", "); });
        });
    });
    std::string seen;
    for (const auto& r : rows) seen += r + "\n";
    EXPECT_TRUE(shown) << seen;
    EXPECT_TRUE(std::ranges::any_of(rows, [](const std::string& r) { return r.starts_with("데모 업무 "); })) << seen;

    // A task the user no longer wants: the alert's choice erases it from
    // the store and from the list.
    const auto question = askToEraseADemoTask(a11y, *app, *list);
    ASSERT_TRUE(question) << home.logText();
    const std::string erased = question->title;
    const auto before = std::ranges::count(titles(), erased);
    ASSERT_TRUE(a11y.pressWhenEnabled(question->alert, "이 업무 지우기"));
    EXPECT_TRUE(eventually(60, [&] { return std::ranges::count(titles(), erased) == before - 1; })) << home.logText();
    // Nor does the program's log name it any more: the erase's own line says
    // what went by kind and number. ("데모 업무 1" is not "데모 업무 12".)
    const auto named = [&](const std::string& log) {
        for (auto at = log.find(erased); at != std::string::npos; at = log.find(erased, at + 1)) {
            const auto next = at + erased.size();
            if (next == log.size() || !std::isdigit(static_cast<unsigned char>(log[next]))) return true;
        }
        return false;
    };
    EXPECT_TRUE(eventually(20, [&] { return home.logText().find("지움: Task #") != std::string::npos; }))
        << home.logText();
    EXPECT_FALSE(named(home.logText())) << home.logText();
    EXPECT_TRUE(eventually(30, [&] {
        return std::ranges::count_if(a11y.childNames(*list),
                                     [&](const std::string& r) { return r.starts_with(erased + ", "); }) == before - 1;
    }));

    // The graph tab, opened as a screen reader opens it, shows the organised
    // tasks with their themes and projects: its page says how many it holds,
    // drawn at its first version or brought up to date at a later one.
    ASSERT_TRUE(a11y.pressWhenEnabled(*app, "그래프"));
    const auto core = [&] {
        return db.read([](Connection& c) {
            return c.scalarInt("SELECT COUNT(*) FROM nodes WHERE label IN ('Task', 'Project', 'Theme')").value_or(-1);
        });
    };
    EXPECT_TRUE(eventually(60, [&] {
        // The page's last word on what it shows.
        std::string last;
        std::istringstream lines(home.logText());
        for (std::string line; std::getline(lines, line);)
            if (line.find("graph page: drew ") != std::string::npos ||
                line.find("graph page: updated ") != std::string::npos)
                last = line;
        return last.find(" " + std::to_string(core()) + " of ") != std::string::npos;
    })) << home.logText();

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

// The day's pictures lie on another disk, linked into the data folder, and
// the disk is unplugged when the user erases a task: the program's alert
// says its pictures go later, every other picture keeps its row, and the
// erased task's pictures go at the first start with the disk back.
TEST(TasksScreen, anEraseWhileThePicturesDiskIsAwaySaysSoAndTheyGoWhenItIsBack) {
    LoopbackServer server;
    server.on("/v1/chat/completions", organizing);

    AccessibilityBus a11y;
    Home home;
    const PeriodCalendar calendar = PeriodCalendar::current();
    const auto day = calendar.addDays(calendar.day(systemNow()), -1);
    ASSERT_GT(home.seedDemoDay(*calendar.dayStart(day)), 0);
    const fs::path disk = home.dir / "disk";
    const fs::path captures = home.database().parent_path() / "captures";
    fs::create_directories(disk / "captures" / day);
    fs::create_directory_symlink(disk / "captures", captures);
    {
        TLDatabase db = home.openDatabase();
        db.write([&](Connection& c) {
            std::vector<std::int64_t> ids;
            auto q = c.prepare("SELECT id FROM observations");
            while (q.step()) ids.push_back(q.int64(0));
            for (const auto id : ids) {
                const fs::path picture = captures / day / (std::to_string(id) + ".jpg");
                std::ofstream(picture) << "jpeg";
                c.run("UPDATE observations SET screenshot_path = ? WHERE id = ?", picture.string(), id);
            }
        });
    }
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json") << organizingDefaults(server.url());
    home.extra["TESSALOOM_FIRST_BATCH_SECONDS"] = "1";
    home.showWindowToAssistiveTools();

    std::optional<Program> program(std::in_place, home);
    ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: ready") != std::string::npos; }))
        << home.report();
    TLDatabase db(home.database().string());
    // The seeded pictures the rows name, and the ones on the disk.
    const auto named = [&] {
        return db.read([&](Connection& c) {
            std::set<fs::path> out;
            auto q = c.prepare("SELECT screenshot_path FROM observations WHERE screenshot_path LIKE ?");
            q.bind(1, (captures / day).string() + "/%");
            while (q.step()) out.insert(q.text(0));
            return out;
        });
    };
    const auto onDisk = [&](const fs::path& folder) {
        std::set<fs::path> out;
        for (const auto& entry : fs::directory_iterator(folder)) out.insert(captures / day / entry.path().filename());
        return out;
    };
    const auto before = named();
    ASSERT_FALSE(before.empty());
    const auto tasked = [&] {
        return db.read([](Connection& c) {
            return c.scalarInt("SELECT COUNT(*) FROM nodes WHERE label = 'Task' AND title LIKE '데모 업무 %'").value_or(0);
        });
    };
    ASSERT_TRUE(eventually(60, [&] { return tasked() > 0; })) << home.logText();

    std::optional<Node> app;
    ASSERT_TRUE(eventually(20, [&] { return (app = a11y.application("OMBRIK")).has_value(); }));
    std::optional<Node> list;
    ASSERT_TRUE(eventually(20, [&] { return (list = a11y.find(*app, "업무 목록", {"list"})).has_value(); }));
    const auto question = askToEraseADemoTask(a11y, *app, *list);
    ASSERT_TRUE(question) << home.logText();
    const std::string erased = question->title;
    const auto taskPictures = db.read([&](Connection& c) {
        std::set<fs::path> out;
        auto q = c.prepare("SELECT o.screenshot_path FROM observations o JOIN nodes t ON t.id = o.task_id "
                           "WHERE t.label = 'Task' AND t.title = ?");
        q.bind(1, erased);
        while (q.step()) out.insert(q.text(0));
        return out;
    });
    ASSERT_FALSE(taskPictures.empty()) << erased;

    // The disk goes away with the question on screen.
    fs::rename(disk, home.dir / "disk-unplugged");
    ASSERT_TRUE(a11y.pressWhenEnabled(question->alert, "이 업무 지우기"));
    std::optional<Node> later;
    EXPECT_TRUE(eventually(60, [&] {
        return (later = a11y.find(*app, "파일은 나중에 지워요", {"dialog", "alert"})).has_value();
    })) << home.logText();
    const auto kept = named();
    for (const auto& picture : taskPictures) EXPECT_FALSE(kept.contains(picture)) << picture;
    EXPECT_EQ(kept.size(), before.size() - taskPictures.size()) << "a row lost its picture's name";
    EXPECT_EQ(onDisk(home.dir / "disk-unplugged/captures" / day), before) << "a picture went while the disk was away";

    // The disk is back; the program's next start takes the erased task's
    // pictures and keeps every other.
    program->signal(SIGTERM);
    EXPECT_EQ(program->waitExit(15), 0);
    program.reset();
    fs::rename(home.dir / "disk-unplugged", disk);
    program.emplace(home);
    EXPECT_TRUE(eventually(30, [&] { return onDisk(disk / "captures" / day) == named(); })) << home.logText();
    EXPECT_EQ(named(), kept);
    program->signal(SIGTERM);
    EXPECT_EQ(program->waitExit(15), 0);
}

// The weekly review left one proposal. The task list's card opens the
// tidy-up sheet; once the proposal is carried out there is nothing left to
// show, and the card goes with the sheet.
TEST(TasksScreen, theTidyUpCardGoesWhenItsLastProposalIsCarriedOut) {
    LoopbackServer server;
    server.on("/v1/chat/completions", [](const LoopRequest&) {
        return LoopResponse{400, R"({"error":{"message":"no script for this test"}})"};
    });
    AccessibilityBus a11y;
    Home home;
    {
        TLDatabase db = home.openDatabase();
        ReviewProposal::Payload finished;
        finished.key = "보고서 마무리";
        ASSERT_EQ(ReviewStore(db).replacePending({ReviewProposal::make(ReviewProposal::Kind::laterDone, finished)},
                                                 systemNow()),
                  1);
    }
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json") << organizingDefaults(server.url());
    home.showWindowToAssistiveTools();

    Program program(home);
    ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: ready") != std::string::npos; }))
        << home.report();
    std::optional<Node> app;
    ASSERT_TRUE(eventually(20, [&] { return (app = a11y.application("OMBRIK")).has_value(); }))
        << "not on the accessibility bus";
    ASSERT_TRUE(a11y.pressWhenEnabled(*app, "정리 제안 1개"));
    std::optional<Node> sheet;
    ASSERT_TRUE(eventually(20, [&] { return (sheet = a11y.find(*app, "정리 제안", {"dialog"})).has_value(); }));
    ASSERT_TRUE(a11y.pressWhenEnabled(*sheet, "반영 (1)"));

    TLDatabase db(home.database().string());
    const auto pending = [&] {
        return db.read([](Connection& c) {
            return c.scalarInt("SELECT COUNT(*) FROM review_proposals WHERE status = 'pending'").value_or(-1);
        });
    };
    ASSERT_TRUE(eventually(30, [&] { return pending() == 0; })) << home.logText();
    EXPECT_TRUE(eventually(20, [&] { return !a11y.find(*app, "정리 제안", {"dialog"}).has_value(); }));
    std::string card;
    EXPECT_TRUE(eventually(20, [&] {
        const auto shown =
            a11y.findWhere(*app, [](const std::string& n) { return n.starts_with("정리 제안 "); }, {"push button"});
        card = shown ? a11y.nameOf(*shown) : std::string();
        return !shown.has_value();
    })) << card;

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

}  // namespace
}  // namespace tessaloom
