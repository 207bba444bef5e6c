#include "TessaloomCollectors/DocumentLocator.hpp"
#include "TessaloomCollectors/ProcessFile.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace tessaloom;

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text = "text") {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// A real process standing in for an editor: it runs in `folder` and keeps
// the given files open, as a program that has them open does. Given a name,
// it takes that name instead of running a program.
class Editor {
public:
    Editor(const fs::path& folder, const std::vector<fs::path>& open, const std::optional<std::string>& name = {}) {
        pid_ = ::fork();
        if (pid_ == 0) {
            if (::chdir(folder.c_str()) != 0) ::_exit(1);
            for (const auto& file : open)
                if (::open(file.c_str(), O_RDONLY) < 0) ::_exit(1);
            if (name) {
                ::prctl(PR_SET_NAME, name->c_str());
                for (;;) ::pause();
            }
            ::execl("/bin/sleep", "sleep", "600", static_cast<char*>(nullptr));
            ::_exit(1);
        }
        // Until the child runs its program or takes its name, /proc shows
        // this test's own files.
        const std::string shown = name ? name->substr(0, name->find('\n')) : "sleep";
        for (int i = 0; i < 1000 && !ready_; ++i) {
            std::ifstream in("/proc/" + std::to_string(pid_) + "/comm");
            std::string comm;
            ready_ = std::getline(in, comm) && comm == shown;
            if (!ready_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~Editor() { end(); }
    // Killed and reaped: its entries under /proc are gone.
    void end() {
        if (pid_ < 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid() const { return pid_; }
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

TEST(DocumentLocator, readsTheNamesAndPathsThatEditorsPutInTheirTitles) {
    struct Case {
        const char* title;
        const char* app;
        std::vector<std::string> candidates;
    };
    const Case cases[] = {
        {"notes.txt + (~/work) - VIM", "xterm", {"~/work/notes.txt", "notes.txt"}},
        {"main.rs (~/src/app) - NVIM", "Alacritty", {"~/src/app/main.rs", "main.rs"}},
        {"report.md (~/Documents) - gedit", "텍스트 편집기", {"~/Documents/report.md", "report.md"}},
        {"*/home/me/회의록.txt - Mousepad", "Mousepad", {"/home/me/회의록.txt"}},
        {"budget.ods — Kate", "Kate", {"budget.ods"}},
        {"budget.ods - LibreOffice Calc", "LibreOffice Calc", {"budget.ods"}},
        {"● index.ts — shop — Visual Studio Code", "Visual Studio Code", {"index.ts", "shop"}},
        {"shop – src/Main.kt", "IntelliJ IDEA", {"shop", "src/Main.kt"}},
        {"Quarterly Report — report.pdf", "문서 보기", {"Quarterly Report", "report.pdf"}},
        {"Mousepad", "Mousepad", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DocumentLocator::titleCandidates(c.title, c.app), c.candidates) << c.title;
}

// Each way a file is found, and what is never taken for one: a missing file,
// a folder, a name that only looks like one.
TEST(DocumentLocator, findsTheFileByTitleOpenFilesWorkingFolderAndRecentList) {
    tessaloom::testing::TempDir dir;
    const fs::path home = dir / "home";
    write(home / "work/notes.txt");
    write(home / "work/plan.txt");
    write(home / "deep/notes.txt");
    write(home / "draft.md");
    write(home / "Documents/budget.ods");
    write(home / "old/budget.ods");
    write(home / "Pictures/report.pdf");
    fs::create_directories(home / "folder.d");
    write(home / "deep/.plan.txt.swp");  // vim's swap file beside its file
    write(home / "deep/plan.txt");
    const fs::path recent = dir / "recently-used.xbel";
    const auto bookmark = [](const fs::path& file, const char* when, const char* app) {
        return std::string("<bookmark href=\"file://") + file.string() + "\" added=\"" + when + "\" modified=\"" +
               when + "\" visited=\"" + when + "\"><info><metadata owner=\"http://freedesktop.org\">" +
               "<mime:mime-type type=\"text/plain\"/><bookmark:applications><bookmark:application name=\"" + app +
               "\" exec=\"'x %u'\" modified=\"" + when + "\" count=\"1\"/></bookmark:applications></metadata></info>"
               "</bookmark>\n";
    };
    write(recent, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\" "
                              "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
                              "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n") +
                      bookmark(home / "Documents/budget.ods", "2026-01-02T10:00:00Z", "LibreOffice") +
                      bookmark(home / "old/budget.ods", "2026-03-01T10:00:00Z", "Gnumeric") +
                      bookmark(home / "gone/report.pdf", "2026-03-02T10:00:00Z", "문서 보기") +
                      bookmark(home / "Pictures/report.pdf", "2026-01-01T10:00:00Z", "문서 보기") + "</xbel>\n");

    // A process in ~/work (where a notes.txt lies too) with ~/deep/notes.txt
    // and vim's swap file of ~/deep/plan.txt open.
    Editor editor(home / "work", {home / "deep/notes.txt", home / "deep/.plan.txt.swp"});
    DocumentLocator locator({home, recent, "/proc", {}});
    struct Case {
        const char* title;
        const char* app;
        std::optional<fs::path> found;
    };
    const Case cases[] = {
        {"notes.txt + (~/work) - VIM", "xterm", home / "work/notes.txt"},
        {"missing.txt (~/work) - VIM", "xterm", std::nullopt},
        {"folder.d - Mousepad", "Mousepad", std::nullopt},
        {"notes.txt - Mousepad", "Mousepad", home / "deep/notes.txt"},  // open beats the working folder
        {"plan.txt - VIM", "xterm", home / "deep/plan.txt"},            // through the swap file
        {"draft.md - Mousepad", "Mousepad", std::nullopt},              // not where it runs, not open, not recent
        {"budget.ods - LibreOffice Calc", "LibreOffice", home / "Documents/budget.ods"},  // its own recent file
        {"budget.ods - Gnumeric", "Kate", home / "old/budget.ods"},                      // anyone's, latest
        {"Quarterly Report — report.pdf", "문서 보기", home / "Pictures/report.pdf"},  // the latest is gone
        {"Untitled 1 - Mousepad", "Mousepad", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = locator.locate(editor.pid(), c.app, c.title, 0);
        EXPECT_EQ(found, c.found ? std::optional(c.found->string()) : std::nullopt) << c.title;
    }

    // A name relative to where the process runs.
    Editor inHome(home, {});
    EXPECT_EQ(locator.locate(inHome.pid(), "Mousepad", "draft.md - Mousepad", 0), (home / "draft.md").string());

    // Nothing found is asked again only after a while: a file saved under
    // that name a moment later is then found.
    write(home / "work/later.txt");
    EXPECT_EQ(locator.locate(inHome.pid(), "Mousepad", "later.txt - Mousepad", 100), std::nullopt);
    fs::rename(home / "work/later.txt", home / "later.txt");
    EXPECT_EQ(locator.locate(inHome.pid(), "Mousepad", "later.txt - Mousepad", 101), std::nullopt);
    EXPECT_EQ(locator.locate(inHome.pid(), "Mousepad", "later.txt - Mousepad", 130), (home / "later.txt").string());
}

// Whatever a title names, only the user's own file in the home folder is
// taken for the window's document: never a key, a credential, the program's
// own data or a system file, however the name leads there (the title itself,
// a link, the window process's open files).
TEST(DocumentLocator, onlyTheUsersOwnFilesInTheHomeFolderAreDocuments) {
    tessaloom::testing::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path own = home / ".local/share/Tessaloom";
    for (const char* file : {"Documents/report.md", ".ssh/id_rsa", ".gnupg/private-keys-v1.d/AB12.key",
                             ".local/share/keyrings/login.keyring", ".netrc", ".aws/credentials",
                             ".config/gcloud/credentials.db", ".config/sometool/credentials.toml",
                             ".local/share/Tessaloom/tessaloom.sqlite", "theirs.txt"})
        write(home / file);
    write(dir / "outside.txt");
    fs::create_symlink(home / ".ssh/id_rsa", home / "notes.txt");
    fs::create_symlink(dir / "outside.txt", home / "linked.txt");
    fs::create_directories(dir / "keys");
    write(dir / "keys/deploy.txt");
    fs::create_directory_symlink(dir / "keys", home / ".ssh/keys");
    // Another user's file in the home folder: only root can make one.
    const bool othersFile = ::chown((home / "theirs.txt").c_str(), 65534, 65534) == 0;

    Editor editor(dir.path(), {home / ".ssh/id_rsa", home / "Documents/report.md"});
    DocumentLocator locator({home, dir / "recently-used.xbel", "/proc", {own}});
    struct Case {
        std::string title;
        std::optional<fs::path> found;
    };
    const Case cases[] = {
        {"report.md (~/Documents) - VIM", home / "Documents/report.md"},
        {"report.md - Mousepad", home / "Documents/report.md"},  // through its open files
        {"id_rsa (~/.ssh) - VIM", std::nullopt},
        {"id_rsa - Mousepad", std::nullopt},  // open in the window's process
        {"~/.gnupg/private-keys-v1.d/AB12.key - Mousepad", std::nullopt},
        {"~/.local/share/keyrings/login.keyring - Mousepad", std::nullopt},
        {"~/.netrc - Mousepad", std::nullopt},
        {"credentials (~/.aws) - VIM", std::nullopt},
        {"~/.config/gcloud/credentials.db - Mousepad", std::nullopt},
        {"~/.config/sometool/credentials.toml - Mousepad", std::nullopt},
        {(own / "tessaloom.sqlite").string() + " - Mousepad", std::nullopt},
        {"/etc/passwd - Mousepad", std::nullopt},
        {"/proc/self/status - Mousepad", std::nullopt},
        {"/sys/kernel/notes - Mousepad", std::nullopt},
        {(dir / "outside.txt").string() + " - Mousepad", std::nullopt},
        {"~/../outside.txt - Mousepad", std::nullopt},
        {"~/notes.txt - Mousepad", std::nullopt},            // a link to the key
        {"~/linked.txt - Mousepad", std::nullopt},           // a link out of the home folder
        {"~/.ssh/keys/deploy.txt - Mousepad", std::nullopt},  // through a linked folder
    };
    for (const auto& c : cases) {
        const auto found = locator.locate(editor.pid(), "Mousepad", c.title, 0);
        EXPECT_EQ(found, c.found ? std::optional(c.found->string()) : std::nullopt) << c.title;
    }
    if (othersFile) {
        EXPECT_EQ(locator.locate(editor.pid(), "Mousepad", "~/theirs.txt - Mousepad", 0), std::nullopt);
    }
}

// A second name (a hard link) of a key, a credential, the program's database,
// capture, library copy or settings file is no document under any name,
// whichever way it is found, however many files kubectl keeps in its cache;
// a second name of an ordinary file is.
TEST(DocumentLocator, secondNamesOfCredentialsAndOwnDataAreNoDocuments) {
    tessaloom::testing::TempDir dir;
    const fs::path home = dir / "home";
    const fs::path data = home / ".local/share/Tessaloom";
    const fs::path settings = home / ".config/Tessaloom";
    for (int i = 0; i < 4001; ++i) write(home / ".kube/cache/http" / std::to_string(i), "{}");
    const std::pair<const char*, fs::path> targets[] = {
        {"key.txt", home / ".ssh/id_rsa"},
        {"aws.txt", home / ".aws/credentials"},
        {"gcloud.txt", home / ".config/gcloud/legacy_credentials/me@example.com/adc.json"},
        {"bank.txt", home / ".password-store/work/bank.gpg"},
        {"store.txt", data / "tessaloom.sqlite"},
        {"capture.txt", data / "captures/2026-03-02/093000_17.jpg"},
        {"copy.txt", data / "library/6F1C/report.pdf"},
        {"settings.txt", settings / "defaults.json"},
        {"plain.txt", home / "Documents/plain.txt"},
    };
    const char* routes[] = {"title", "open", "folder", "recent"};
    std::string bookmarks;
    for (const auto& [name, target] : targets) {
        write(target);
        for (const char* route : routes) {
            fs::create_directories(home / route);
            fs::create_hard_link(target, home / route / name);
        }
        bookmarks += "<bookmark href=\"file://" + (home / "recent" / name).string() +
                     "\" added=\"2026-01-02T10:00:00Z\" modified=\"2026-01-02T10:00:00Z\" visited=\"2026-01-02T10:00:00Z\">"
                     "<info><metadata owner=\"http://freedesktop.org\"><mime:mime-type type=\"text/plain\"/>"
                     "<bookmark:applications><bookmark:application "
                     "name=\"Mousepad\" exec=\"'x %u'\" modified=\"2026-01-02T10:00:00Z\" count=\"1\"/>"
                     "</bookmark:applications></metadata></info></bookmark>\n";
    }
    write(dir / "recently-used.xbel",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<xbel version=\"1.0\" "
          "xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-bookmarks\" "
          "xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n" + bookmarks + "</xbel>\n");
    std::vector<fs::path> held;
    for (const auto& [name, target] : targets) held.push_back(home / "open" / name);
    // Each way a name is found: the path in the title, the window process's
    // open files, its working folder, the recent list.
    Editor elsewhere(dir.path(), {});
    Editor holding(dir.path(), held);
    Editor inFolder(home / "folder", {});
    ASSERT_TRUE(elsewhere.ready() && holding.ready() && inFolder.ready());
    DocumentLocator locator({home, dir / "recently-used.xbel", "/proc", {data, settings}});
    for (const auto& [name, target] : targets)
        for (const char* route : routes) {
            const std::string r = route;
            const pid_t pid = r == "open" ? holding.pid() : r == "folder" ? inFolder.pid() : elsewhere.pid();
            const std::string title = (r == "title" ? "~/title/" + std::string(name) : std::string(name)) + " - Mousepad";
            const auto found = locator.locate(pid, "Mousepad", title, 0);
            if (target.filename() == "plain.txt")
                EXPECT_EQ(found, (home / route / name).string()) << route;
            else
                EXPECT_EQ(found, std::nullopt) << route << " " << name;
        }
}

// An answer remembered for a title is judged again each time it is given:
// the file it names may since have become a second name of a key.
TEST(DocumentLocator, aRememberedDocumentThatBecameASecondNameOfAKeyIsGivenNoMore) {
    const std::pair<const char*, void (*)(const fs::path&, const fs::path&)> changes[] = {
        {"replaced by a name of the key",
         [](const fs::path& file, const fs::path& key) {
             fs::remove(file);
             fs::create_hard_link(key, file);
         }},
        {"named among the keys", [](const fs::path& file, const fs::path& key) {
             fs::create_hard_link(file, key.parent_path() / "notes-backup");
         }},
    };
    for (const auto& [change, make] : changes) {
        tessaloom::testing::TempDir dir;
        const fs::path home = dir / "home";
        write(home / ".ssh/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\n");
        write(home / "Documents/notes.txt", "메모");
        DocumentLocator locator({home, dir / "recently-used.xbel", "/proc", {}});
        const std::string title = "~/Documents/notes.txt - Mousepad";
        ASSERT_EQ(locator.locate(::getpid(), "Mousepad", title, 0), (home / "Documents/notes.txt").string()) << change;
        make(home / "Documents/notes.txt", home / ".ssh/id_rsa");
        EXPECT_EQ(locator.locate(::getpid(), "Mousepad", title, 1), std::nullopt) << change;
    }
}

// A process names itself as it likes, and its name stands in /proc/<pid>/stat
// before its parent's id. A name that copies the fields of a child of the
// window's process, line break included, does not make it one: the file it
// holds open is not the window's document.
TEST(DocumentLocator, aProcessNamedLikeTheWindowsChildIsNotTakenForOne) {
    tessaloom::testing::TempDir dir;
    const fs::path home = dir / "home";
    write(home / "Private/salary.txt");
    Editor window(dir.path(), {});
    const std::string name = "x) S " + std::to_string(window.pid()) + "\n";
    ASSERT_LT(name.size(), 16u) << "longer than a process name may be";
    Editor impostor(dir.path(), {home / "Private/salary.txt"}, name);
    ASSERT_TRUE(impostor.ready());

    DocumentLocator locator({home, dir / "recently-used.xbel", "/proc", {}});
    const auto found = locator.locate(window.pid(), "Mousepad", "salary.txt - Mousepad", 0);
    EXPECT_EQ(found, std::nullopt);
}

// A process that ends between the opening of its file under /proc and its
// reading (any of the machine's, while the window's process tree is walked)
// makes the read fail with ESRCH: that is a process gone, not a failure of
// the walk. A stream's buffer threw there, and the window's document was
// lost for the tick.
TEST(ProcessFile, aProcessThatEndsBetweenTheOpeningAndTheReadingReadsAsGone) {
    Editor process(fs::temp_directory_path(), {});
    ASSERT_TRUE(process.ready());
    const std::string stat = "/proc/" + std::to_string(process.pid()) + "/stat";
    EXPECT_TRUE(ProcessFile::read(stat).starts_with(std::to_string(process.pid()) + " (sleep) "));
    const int first = ::open(stat.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    EXPECT_EQ(ProcessFile::read(first, 4), ProcessFile::read(stat).substr(0, 4));
    ::close(first);

    // Every file the collectors read of a process: the walk's stat, and the
    // identity's command name, environment and control groups.
    const std::string folder = "/proc/" + std::to_string(process.pid()) + "/";
    std::vector<std::pair<std::string, int>> open;
    for (const char* name : {"stat", "comm", "environ", "cgroup"}) {
        const int fd = ::open((folder + name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << name;
        open.emplace_back(name, fd);
    }
    process.end();
    for (const auto& [name, fd] : open) {
        std::string text = "unread";
        EXPECT_NO_THROW(text = ProcessFile::read(fd)) << name;
        EXPECT_EQ(text, "") << name;
        ::close(fd);
        EXPECT_EQ(ProcessFile::read(folder + name), "") << name;
    }
}

}  // namespace
