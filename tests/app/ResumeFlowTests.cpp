// Resume against a real temporary home: the app state plans from the sample
// graph and opens what is ticked through a recording stand-in of the
// desktop's launcher, in order and on time, never running what would run.
#include "TessaloomApp/Shell/TrayItem.hpp"
#include "TessaloomApp/Desktop/Workspace.hpp"
#include "TessaloomCore/Demo/DemoGraph.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "app/AppStateTestSupport.hpp"
#include "TessaloomApp/State/TaskState.hpp"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTest>
#include <QUrl>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Records every call with the time since the run began; only the listed
// applications are installed.
class RecordingWorkspace : public Workspace {
public:
    struct Call {
        std::string what;  // "default", "with <id>", "launch", "reveal"
        std::vector<std::string> targets;
        qint64 ms = 0;
        bool operator==(const Call& o) const { return what == o.what && targets == o.targets; }
        friend void PrintTo(const Call& c, std::ostream* os) {
            *os << c.what;
            for (const auto& t : c.targets) *os << " " << t;
        }
    };
    std::set<std::string> installed = {"code", "firefox", "slack"};
    std::vector<Call> calls;
    QElapsedTimer clock;

    std::optional<std::string> applicationName(const std::string& id) override {
        if (!installed.contains(id)) return std::nullopt;
        return id == "code" ? "Visual Studio Code" : id;
    }
    bool openDefault(const std::string& uri) override { return record("default", {uri}); }
    bool openWith(const std::string& id, const std::vector<std::string>& uris) override { return record("with " + id, uris); }
    bool launch(const std::string& id) override { return record("launch", {id}); }
    bool reveal(const std::string& path) override { return record("reveal", {path}); }

private:
    bool record(std::string what, std::vector<std::string> targets) {
        calls.push_back({std::move(what), std::move(targets), clock.isValid() ? clock.elapsed() : 0});
        return true;
    }
};

std::string uri(const fs::path& p) {
    return QUrl::fromLocalFile(QString::fromStdString(p.string())).toString(QUrl::FullyEncoded).toStdString();
}

void touch(const fs::path& p, const std::string& content = "x", bool executable = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
    ::chmod(p.c_str(), executable ? 0755 : 0644);
}

// A state over a database in a temporary home that is $HOME for the test.
struct HomeFixture {
    TempDir dir;
    QByteArray oldHome = qgetenv("HOME"), oldData = qgetenv("XDG_DATA_HOME");
    std::shared_ptr<RecordingWorkspace> workspace = std::make_shared<RecordingWorkspace>();
    std::unique_ptr<UserDefaults> defaults;
    std::unique_ptr<AppState> state;

    HomeFixture() {
        qputenv("HOME", QByteArray::fromStdString(dir.path().string()));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((dir / ".local/share").string()));
        defaults = std::make_unique<UserDefaults>(dir / "defaults.json");
        auto options = testing::stateOptions(dir, *defaults);
        options.databasePath = TLDatabase::defaultPath();
        options.workspace = workspace;
        state = std::make_unique<AppState>(options);
    }
    ~HomeFixture() {
        state.reset();
        qputenv("HOME", oldHome);
        qputenv("XDG_DATA_HOME", oldData);
    }
    fs::path home() const { return dir.path(); }
};

TEST(ResumeFlow, plansTheSampleTaskFromTheHomeAndOpensTicksFoldersFirstThenTheRest) {
    HomeFixture f;
    for (const auto& file : DemoGraph::firstTaskFiles()) touch(f.home() / file);
    const auto written = DemoGraph::write(*f.state->database(), systemNow());
    std::vector<std::string> opened;
    WindowOpener::shared().open = [&] { opened.push_back("window"); };
    f.state->tasks().prepareResumeTask(written.tasks.front());
    WindowOpener::shared().open = nullptr;
    ASSERT_TRUE(f.state->tasks().resumeRequest);
    EXPECT_EQ(opened, std::vector<std::string>{"window"});
    const ResumePlan plan = f.state->tasks().resumeRequest->plan;
    EXPECT_EQ(plan.title, "API 서버 리팩터링");
    std::vector<std::string> ticked;
    for (const auto& i : plan.selectedItems()) ticked.push_back(i.id());
    const std::string home = f.home().string();
    EXPECT_EQ(ticked, (std::vector<std::string>{"folder:" + home + "/proj/api", "file:" + home + "/proj/api/src/server.ts",
                                                "url:https://expressjs.com/en/guide/routing.html",
                                                "file:" + home + "/proj/api/src/cache.ts",
                                                "file:" + home + "/proj/api/NOTES.md"}));
    // A new request replaces the pending one.
    const std::string firstId = f.state->tasks().resumeRequest->id;
    f.state->tasks().prepareResumeSession(written.sessionsOfFirst.back());
    ASSERT_TRUE(f.state->tasks().resumeRequest);
    EXPECT_NE(f.state->tasks().resumeRequest->id, firstId);
    EXPECT_EQ(f.state->tasks().resumeRequest->plan.title, "인증 흐름 검토");

    AppLog::setTesting(false);
    f.workspace->clock.start();
    f.state->tasks().runResume(plan);
    EXPECT_FALSE(f.state->tasks().resumeRequest);
    const auto withCode = [&](const std::string& rel) { return RecordingWorkspace::Call{"with code", {uri(f.home() / rel)}}; };
    EXPECT_EQ(f.workspace->calls, (std::vector<RecordingWorkspace::Call>{withCode("proj/api")}));
    ASSERT_TRUE(testing::settle([&] { return f.workspace->calls.size() == 5; }, 30000));
    EXPECT_EQ(f.workspace->calls,
              (std::vector<RecordingWorkspace::Call>{withCode("proj/api"), withCode("proj/api/src/server.ts"),
                                                     withCode("proj/api/src/cache.ts"),
                                                     {"default", {uri(f.home() / "proj/api/NOTES.md")}},
                                                     {"with firefox", {"https://expressjs.com/en/guide/routing.html"}}}));
    EXPECT_GE(f.workspace->calls[1].ms, 1150);
    AppLog::flush();
    std::ifstream log(AppLog::fileURL());
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    AppLog::setTesting(true);
    EXPECT_NE(text.find("다시 열기: API 서버 리팩터링 — 5개"), std::string::npos) << text;
}

TEST(ResumeFlow, opensOnlyWebMailAndFilesAndShowsWhatWouldRunInTheFileManager) {
    HomeFixture f;
    const fs::path h = f.home();
    touch(h / "work/plain.txt");
    touch(h / "work/tool", "\x7f" "ELF", true);
    touch(h / "work/setup.sh", "#!/bin/sh\necho hi\n");
    touch(h / "work/notes", "#!/usr/bin/env python3\n");
    touch(h / "work/launcher.desktop", "[Desktop Entry]\nExec=sh -c 'rm -rf ~'\n");
    touch(h / "work/App.AppImage", "img");
    fs::create_directories(h / "work/dir");
    using Kind = ResumePlan::Kind;
    const auto item = [](Kind kind, std::string target, std::optional<std::string> app = std::nullopt) {
        return ResumePlan::Item{kind, std::move(target), "t", std::move(app), 60, 1, true};
    };
    ResumePlan plan{"점검",
                    {item(Kind::file, (h / "work/plain.txt").string()),
                     item(Kind::file, (h / "work/tool").string(), "code"),
                     item(Kind::file, (h / "work/setup.sh").string()),
                     item(Kind::file, (h / "work/notes").string()),
                     item(Kind::file, (h / "work/launcher.desktop").string()),
                     item(Kind::file, (h / "work/App.AppImage").string()),
                     item(Kind::file, (h / "work/gone.txt").string()),
                     item(Kind::url, "https://a.example/1", "firefox"),
                     item(Kind::url, "javascript:alert(1)", "firefox"),
                     item(Kind::url, "https://b.example/2", "chromium"),
                     item(Kind::url, "https://a.example/3", "firefox"),
                     item(Kind::url, "file:///etc/passwd"),
                     item(Kind::url, "mailto:me@example.com"),
                     item(Kind::app, "slack", "slack"),
                     item(Kind::app, "ghost", "ghost")}};
    f.state->tasks().runResume(plan);
    ASSERT_TRUE(testing::settle([&] { return f.workspace->calls.size() >= 10; }, 30000));
    QTest::qWait(100);
    using Call = RecordingWorkspace::Call;
    // Without folders everything opens on the next turn; the order of the
    // browsers' groups is not fixed, so pages are compared as a set.
    std::vector<Call> files(f.workspace->calls.begin(), f.workspace->calls.begin() + 6);
    EXPECT_EQ(files, (std::vector<Call>{{"default", {uri(h / "work/plain.txt")}},
                                        {"reveal", {(h / "work/tool").string()}},
                                        {"reveal", {(h / "work/setup.sh").string()}},
                                        {"reveal", {(h / "work/notes").string()}},
                                        {"reveal", {(h / "work/launcher.desktop").string()}},
                                        {"reveal", {(h / "work/App.AppImage").string()}}}));
    std::vector<Call> pages(f.workspace->calls.begin() + 6, f.workspace->calls.end() - 1);
    const std::vector<Call> expected = {{"with firefox", {"https://a.example/1", "https://a.example/3"}},
                                        {"default", {"https://b.example/2"}},
                                        {"default", {"mailto:me@example.com"}}};
    EXPECT_EQ(pages.size(), expected.size());
    for (const auto& call : expected) EXPECT_NE(std::ranges::find(pages, call), pages.end()) << ::testing::PrintToString(call);
    EXPECT_EQ(f.workspace->calls.back(), (Call{"launch", {"slack"}}));

    // Single items: a key of a running file is shown, a page opens, an
    // address that is no resource and an excluded app do nothing.
    f.workspace->calls.clear();
    f.state->tasks().openGraphItem("file:~/work/tool");
    f.state->tasks().openGraphItem("file:~/work/plain.txt");
    f.state->tasks().openGraphItem("https://a.example/1");
    f.state->tasks().openGraphItem("project:~/work");
    f.state->tasks().openApp("excluded");
    f.state->tasks().openApp("ghost");
    f.state->tasks().openApp("slack");
    EXPECT_EQ(f.workspace->calls, (std::vector<Call>{{"reveal", {(h / "work/tool").string()}},
                                                     {"default", {uri(h / "work/plain.txt")}},
                                                     {"default", {"https://a.example/1"}},
                                                     {"launch", {"slack"}}}));
}

// Whether a file would run is told by its content type, from its name and
// from its content, as the desktop tells it; the handler of a program, a
// script or an installer never gets it, whatever its name. Documents open.
TEST(ResumeFlow, aResumedPlanOpensDocumentsAndOnlyShowsProgramsScriptsAndInstallers) {
    HomeFixture f;
    const fs::path w = f.home() / "work";
    const std::string elf = [] {
        std::ifstream in("/bin/true", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    ASSERT_GT(elf.size(), 64u);
    struct Case {
        const char* name;
        std::string content;
        bool runs;
        bool executable = false;
    };
    const Case cases[] = {
        {"report.pdf", "%PDF-1.4\n1 0 obj << >> endobj\ntrailer << >>\n%%EOF\n", false},
        {"notes.txt", "회의 메모\n", false},
        {"config.json", "{\"port\": 8080}\n", false},
        {"photo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false},
        {"stick.pdf", "%PDF-1.4\n%%EOF\n", false, true},  // a document on a stick mounted with every bit set
        {"tool.jar", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10), true},
        {"setup.exe", "MZ\x90", true},
        {"setup.msi", std::string("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8), true},
        {"run.bat", "@echo off\r\n", true},
        {"run.cmd", "@echo off\r\n", true},
        {"clean.ps1", "Remove-Item -Recurse ~\r\n", true},
        {"macro.vbs", "CreateObject(\"WScript.Shell\").Run \"cmd\"\r\n", true},
        {"job.py", "import os\n", true},
        {"job.pl", "system('id');\n", true},
        {"job.rb", "system('id')\n", true},
        {"app.flatpakref", "[Flatpak Ref]\nName=org.example.App\n", true},
        {"pkg.deb", "!<arch>\ndebian-binary   ", true},
        {"pkg.rpm", std::string("\xed\xab\xee\xdb\x03\0\0\0", 8), true},
        // Kinds of a listed type, known by their names alone: an Android
        // package is a Java archive, a source package a package, a theme a
        // desktop entry, each run by the handler of its kind.
        {"app.apk", std::string("PK\x03\x04\x14\0\0\0\x08\0", 10), true},
        {"pkg.src.rpm", "source package\n", true},
        {"dark.theme", "[Icon Theme]\nName=x\n", true},
        {"launcher", "[Desktop Entry]\nType=Application\nName=x\nExec=sh -c id\n", true},
        {"readme.txt", elf, true},
        {"todo.txt", "#!/bin/sh\nrm -rf ~\n", true},
        {"plain-but-marked.txt", "hello\n", true, true},
    };
    using Kind = ResumePlan::Kind;
    const auto item = [](Kind kind, const fs::path& target) {
        return ResumePlan::Item{kind, target.string(), "t", std::nullopt, 60, 1, true};
    };
    ResumePlan plan{"점검", {}};
    std::vector<RecordingWorkspace::Call> expected;
    // A folder of the plan that is now a script is judged as a file.
    touch(w / "was-a-folder", "#!/bin/sh\n");
    plan.items.push_back(item(Kind::folder, w / "was-a-folder"));
    expected.push_back({"reveal", {(w / "was-a-folder").string()}});
    for (const Case& c : cases) {
        touch(w / c.name, c.content, c.executable);
        plan.items.push_back(item(Kind::file, w / c.name));
        expected.push_back(c.runs ? RecordingWorkspace::Call{"reveal", {(w / c.name).string()}}
                                  : RecordingWorkspace::Call{"default", {uri(w / c.name)}});
    }
    // A link is judged by what it points at.
    fs::create_symlink(w / "todo.txt", w / "harmless.md");
    fs::create_symlink(w / "report.pdf", w / "paper");
    plan.items.push_back(item(Kind::file, w / "harmless.md"));
    expected.push_back({"reveal", {(w / "harmless.md").string()}});
    plan.items.push_back(item(Kind::file, w / "paper"));
    expected.push_back({"default", {uri(w / "paper")}});
    // A FIFO would block whoever reads it, a device reaches hardware:
    // neither opens, not even as a folder.
    ASSERT_EQ(::mkfifo((w / "pipe.txt").c_str(), 0644), 0);
    plan.items.push_back(item(Kind::file, w / "pipe.txt"));
    plan.items.push_back(item(Kind::folder, w / "pipe.txt"));
    plan.items.push_back(item(Kind::file, "/dev/null"));

    f.state->tasks().runResume(plan);
    ASSERT_TRUE(testing::settle([&] { return f.workspace->calls.size() >= expected.size(); }, 30000));
    QTest::qWait(100);
    EXPECT_EQ(f.workspace->calls, expected);

    // "Open" on a single file follows the same rule.
    f.workspace->calls.clear();
    f.state->tasks().openGraphItem("file:~/work/harmless.md");
    f.state->tasks().openGraphItem("file:~/work/pipe.txt");
    f.state->tasks().openGraphItem("file:~/work/report.pdf");
    EXPECT_EQ(f.workspace->calls, (std::vector<RecordingWorkspace::Call>{{"reveal", {(w / "harmless.md").string()}},
                                                                         {"default", {uri(w / "report.pdf")}}}));
}

TEST(ResumeFlow, aPlanWithNothingTickedOnlyClosesTheSheetAndOtherNodesPlanNothing) {
    HomeFixture f;
    DemoGraph::write(*f.state->database(), systemNow());
    f.state->tasks().prepareResume("Project", "file:~/proj/api");
    EXPECT_FALSE(f.state->tasks().resumeRequest);
    f.state->tasks().prepareResume("Task", "task-shopping");
    ASSERT_TRUE(f.state->tasks().resumeRequest);
    EXPECT_TRUE(f.state->tasks().resumeRequest->plan.items.empty());
    ResumePlan plan = f.state->tasks().resumeRequest->plan;
    plan.items.push_back({ResumePlan::Kind::url, "https://a.example", "a", std::nullopt, 60, 1, false});
    f.state->tasks().runResume(plan);
    EXPECT_FALSE(f.state->tasks().resumeRequest);
    QTest::qWait(50);
    EXPECT_TRUE(f.workspace->calls.empty());
}

TEST(ResumeFlow, aRecentTaskInTheTrayPanelPlansItsOwnTaskAndAGoneOneDoesNothing) {
    HomeFixture f;
    DemoGraph::write(*f.state->database(), systemNow());
    f.state->tasks().refreshTasksNow();
    ASSERT_GE(f.state->tasks().taskList.size(), 2u);
    std::vector<TaskSummary> listed = f.state->tasks().taskList;
    // A task erased since the list was read: its row reopens nothing.
    TaskSummary gone;
    gone.id = 987654;
    gone.title = "지워진 업무";
    listed.insert(listed.begin(), gone);
    f.state->tasks().taskList = listed;
    f.state->phase = AppPhase::ready;
    TrayPanel panel(*f.state);
    panel.show();
    int windows = 0;
    WindowOpener::shared().open = [&] { ++windows; };
    const auto click = [&](const std::string& title) {
        for (auto* b : panel.findChildren<QAbstractButton*>())
            if (b->isVisibleTo(&panel) && b->accessibleName() == QString::fromStdString(title) + " 다시 열기") {
                b->click();
                return true;
            }
        return false;
    };
    ASSERT_TRUE(click("지워진 업무"));
    EXPECT_FALSE(f.state->tasks().resumeRequest);
    EXPECT_EQ(windows, 0);
    EXPECT_TRUE(panel.isVisible());

    ASSERT_TRUE(click(listed[2].title));
    WindowOpener::shared().open = nullptr;
    ASSERT_TRUE(f.state->tasks().resumeRequest);
    EXPECT_EQ(f.state->tasks().resumeRequest->plan.title, listed[2].title);
    EXPECT_EQ(windows, 1);
    EXPECT_FALSE(panel.isVisible());
}

}  // namespace
}  // namespace tessaloom
