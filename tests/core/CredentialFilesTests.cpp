#include "TessaloomCore/Platform/CredentialFiles.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCollectors/DocumentLocator.hpp"
#include "DocumentFixtures.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;

// Whether a new name of `target` made in `home`/docs is a second name of a
// credential or of the program's data under `home`.
bool linkedIsSecondName(const fs::path& home, const fs::path& target) {
    static int made = 0;
    const auto name = home / "docs" / std::to_string(++made);
    fs::create_directories(name.parent_path());
    fs::create_hard_link(target, name);
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) throw std::runtime_error("no file " + name.string());
    return bool(CredentialFiles::isSecondName(st, home, {home / ".local/share/Tessaloom", home / ".config/Tessaloom"}));
}

// However many files one place holds (the captures of a few busy days,
// kubectl's caches), every second name is found: of a credential in a place
// walked after the crowded one, of a capture, a library copy, the database.
TEST(CredentialFiles, secondNamesAreFoundHoweverManyFilesAPlaceHolds) {
    struct Case {
        const char* home;
        const char* crowded;
        int files;
    };
    const Case cases[] = {
        {"5000 captures", ".local/share/Tessaloom/captures/2026-03-02", 5000},
        {"kubectl cache", ".kube/cache/http", 4001},
    };
    for (const auto& c : cases) {
        TempDir home;
        for (int i = 0; i < c.files; ++i) writeFile(home / c.crowded / (std::to_string(i) + ".jpg"), "x");
        std::vector<fs::path> targets = {
            home / ".config/gcloud/legacy_credentials/me@example.com/adc.json",
            home / ".password-store/work/bank.gpg",
            home / ".local/share/Tessaloom/library/6F1C/report.pdf",
            home / ".local/share/Tessaloom/tessaloom.sqlite",
            home / ".config/Tessaloom/defaults.json",
        };
        for (const auto& target : targets) writeFile(target, "{\"refresh_token\": \"1//0g\"}");
        for (int i = 0; i < c.files; i += c.files / 20) targets.push_back(home / c.crowded / (std::to_string(i) + ".jpg"));
        for (const auto& target : targets) EXPECT_TRUE(linkedIsSecondName(home.path(), target)) << c.home << ": " << target;

        writeFile(home / "Documents/plain.txt", "메모");
        EXPECT_FALSE(linkedIsSecondName(home.path(), home / "Documents/plain.txt")) << c.home;
        // A name added to a place after an answer counts from the next one.
        fs::create_directories(home / ".ssh/backup");
        fs::create_hard_link(home / "Documents/plain.txt", home / ".ssh/backup/plain.txt");
        EXPECT_TRUE(linkedIsSecondName(home.path(), home / "Documents/plain.txt")) << c.home;
    }
}

// Dotfiles kept in a repository and linked into the home (GNU stow), a key
// folder linked elsewhere: each counts by the file it reaches, and loops of
// links end the walk without an answer for or against.
TEST(CredentialFiles, linkedCredentialNamesAndFoldersCountByWhatTheyReach) {
    TempDir dir;
    const fs::path home = dir / "home";
    const fs::path dotfiles = home / "dotfiles";
    writeFile(dotfiles / "aws/.aws/credentials", "[default]\naws_secret_access_key = x\n");
    fs::create_directories(home / ".aws");
    fs::create_symlink("../dotfiles/aws/.aws/credentials", home / ".aws/credentials");
    writeFile(dir / "vault/keys/4F2A.key", "(private-key (rsa))");
    fs::create_directories(home / ".gnupg");
    fs::create_directory_symlink(dir / "vault/keys", home / ".gnupg/private-keys-v1.d");
    writeFile(dotfiles / "netrc", "machine example.com password x\n");
    fs::create_symlink("dotfiles/netrc", home / ".netrc");
    writeFile(dotfiles / "ssh/id_ed25519", "key");
    fs::create_directory_symlink("dotfiles/ssh", home / ".ssh");
    fs::create_directories(home / ".kube");
    fs::create_directory_symlink("../.kube", home / ".kube/again");
    fs::create_symlink("b", home / ".kube/a");
    fs::create_symlink("a", home / ".kube/b");
    writeFile(home / "Documents/plain.txt", "메모");

    const std::pair<fs::path, bool> cases[] = {
        {dotfiles / "aws/.aws/credentials", true},
        {dir / "vault/keys/4F2A.key", true},
        {dotfiles / "netrc", true},
        {dotfiles / "ssh/id_ed25519", true},
        {home / "Documents/plain.txt", false},
    };
    for (const auto& [target, secondName] : cases) EXPECT_EQ(linkedIsSecondName(home, target), secondName) << target;
}

// A link in a place to the home folder or above it would take the whole home
// or disk into the walk: nothing is vouched for then.
TEST(CredentialFiles, aLinkThatWouldWalkTheHomeOrTheDiskRefusesEverySecondName) {
    const std::pair<const char*, const char*> cases[] = {
        {".kube/root", "/"},
        {".docker/home", ".."},
        {".aws", ".."},
    };
    for (const auto& [link, to] : cases) {
        TempDir dir;
        const fs::path home = dir / "home";
        writeFile(home / "Documents/plain.txt", "메모");
        fs::create_directories((home / link).parent_path());
        fs::create_directory_symlink(to, home / link);
        EXPECT_TRUE(linkedIsSecondName(home, home / "Documents/plain.txt")) << link;
    }
}

// The user the tests below drop to, with a group of its own.
constexpr uid_t kUser = 65534;
constexpr gid_t kGroup = 65534;

// What the library's import and the chat's read_file answer for a file: ""
// when it is taken, else the refusal.
std::string imported(LibraryStore& library, const fs::path& file) {
    try {
        library.importFile(file);
        return "";
    } catch (const ChatToolError& e) {
        return e.message();
    }
}

std::string readByChat(const ChatTools& tools, const fs::path& file) {
    try {
        tools.readFile(file.string(), 1);
        return "";
    } catch (const ChatToolError& e) {
        return e.message();
    }
}

// This process, a child of the test, turned into the user whose home
// `home` is, with the program's folders in it.
struct TheUser {
    explicit TheUser(const fs::path& home)
        : dropped(::setgroups(0, nullptr) == 0 && ::setresgid(kGroup, kGroup, kGroup) == 0 &&
                  ::setresuid(kUser, kUser, kUser) == 0),
          homeFolder("HOME", home.c_str()),
          dataHome("XDG_DATA_HOME", (home / ".local/share").c_str()),
          configHome("XDG_CONFIG_HOME", (home / ".config").c_str()),
          temporary("TMPDIR", (home / "tmp").c_str()) {}
    bool dropped;
    testing::ScopedEnv homeFolder, dataHome, configHome, temporary;
};

const std::string kCredential = "인증 정보가 포함된 파일은 보관함에 추가할 수 없습니다.";
const std::string kOutOfScope = "연결한 자료 범위를 벗어나거나 인증 정보가 포함된 경로입니다.";

// The import's and the chat's refusal of a file that `folder`, unreadable,
// kept from being told from a credential.
std::pair<std::string, std::string> unchecked(const fs::path& folder) {
    const auto refusal = [&](const char* notDone) {
        return "이름이 여럿인 이 파일이 인증 정보 파일과 같은 파일인지 확인하지 못해 " + std::string(notDone) +
               " 않았습니다. " + folder.string() +
               " 폴더를 읽을 수 없었습니다. 그 폴더의 소유자나 권한을 바로잡은 뒤 다시 시도하면 그때 확인합니다.";
    };
    return {refusal("보관함에 추가하지"), refusal("읽지")};
}

// The user's side of the test below, run as the user in a child.
void userFilesBesideRootsCredentialFolders(const fs::path& home) {
    const TheUser user(home);
    ASSERT_TRUE(user.dropped);
    fs::create_directories(home / "tmp");
    const auto names = [](const fs::path& file, const fs::path& more) {
        writeFile(file, "회의 메모");
        fs::create_directories(more.parent_path());
        fs::create_hard_link(file, more);
    };
    // A snapshot made with cp -al, a backup whose days share unchanged files,
    // a package store linked into a project, and a key in ~/.ssh that the
    // user's backup script linked beside their documents.
    names(home / "Projects/report/notes.md", home / "Snapshots/report-0301/notes.md");
    names(home / "backups/daily.0/Documents/plan.txt", home / "backups/daily.1/Documents/plan.txt");
    names(home / ".local/share/pnpm/store/v3/files/3f/9a1c-index.md",
          home / "Projects/app/node_modules/.pnpm/lodash@4.17.21/node_modules/lodash/README.md");
    names(home / ".ssh/id_ed25519", home / "Documents/id_ed25519.bak");
    ASSERT_EQ(::access((home / ".docker").c_str(), R_OK), -1);
    ASSERT_EQ(::access((home / ".kube/cache").c_str(), R_OK), -1);

    testing::TempDatabase db;
    LibraryStore library{db.get()};
    ChatScope scope;
    scope.useActivity = false;
    scope.paths = {home.string()};
    const ChatTools tools(db.get(), scope);
    DocumentLocator window({home, home / ".local/share/recently-used.xbel", "/proc", {db.folder()}});
    double now = 0;
    const std::string& credential = kCredential;
    const std::string& outOfScope = kOutOfScope;
    const auto unreadable = unchecked;
    struct Case {
        const char* setting;
        fs::path file;
        std::pair<std::string, std::string> refusals;  // the import's and the chat's; "" when taken
        bool document;                                  // whether a window's document may be it
    };
    const auto check = [&](const Case& c) {
        EXPECT_EQ(imported(library, c.file), c.refusals.first) << c.setting << ": " << c.file;
        EXPECT_EQ(readByChat(tools, c.file), c.refusals.second) << c.setting << ": " << c.file;
        now += 3600;
        EXPECT_EQ(window.locate(::getpid(), "gedit", c.file.string() + " - gedit", now),
                  c.document ? std::optional(c.file.string()) : std::nullopt)
            << c.setting << ": " << c.file;
    };
    const Case cases[] = {
        {"root's folders", home / "Snapshots/report-0301/notes.md", {"", ""}, true},
        {"root's folders", home / "backups/daily.1/Documents/plan.txt", {"", ""}, true},
        {"root's folders", home / "Projects/app/node_modules/.pnpm/lodash@4.17.21/node_modules/lodash/README.md", {"", ""},
         true},
        {"root's folders", home / "Documents/id_ed25519.bak", {credential, outOfScope}, false},
        // Root's own file, as a backup run by root keeps it: root may have a
        // name for it in its folders.
        {"root's folders", home / "backups/system/daily.1/etc/hosts", unreadable(home / ".docker"), false},
    };
    for (const auto& c : cases) check(c);

    // A folder of the user's own that the user closed may hold what the user
    // put there: it counts against the user's files too, and their refusal
    // names it.
    fs::create_directories(home / ".gnupg");
    fs::permissions(home / ".gnupg", fs::perms::none);
    const Case closedByTheUser[] = {
        {"the user's closed folder", home / "Snapshots/report-0301/notes.md", unreadable(home / ".gnupg"), false},
        {"the user's closed folder", home / "backups/system/daily.1/etc/hosts", unreadable(home / ".docker"), false},
        {"the user's closed folder", home / "Documents/id_ed25519.bak", {credential, outOfScope}, false},
    };
    for (const auto& c : closedByTheUser) check(c);
    fs::permissions(home / ".gnupg", fs::perms::owner_all);
    check({"the user's folder opened again", home / "Snapshots/report-0301/notes.md", {"", ""}, true});
}

// A user whose ~/.docker root made and keeps to itself (`sudo docker login`)
// and whose ~/.kube/cache `sudo kubectl` left so still adds, reads and works
// on the files of their own that have several names, and every refusal says
// why.
TEST(CredentialFiles, aFolderTheUserCannotReadRefusesOnlyWhatCouldHaveANameInIt) {
    if (const char* home = std::getenv("OMBRIK_TEST_USER_HOME")) {
        userFilesBesideRootsCredentialFolders(home);
        return;
    }
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make folders the user cannot read";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
    const fs::path home = dir / "home";
    for (const char* folder : {"", ".kube", "backups"}) {
        fs::create_directories(home / folder);
        ASSERT_EQ(::chown((home / folder).c_str(), kUser, kGroup), 0) << folder;
    }
    writeFile(home / ".docker/config.json", "{\"auths\": {\"registry.example.com\": {\"auth\": \"dXNlcjpwYXNz\"}}}");
    writeFile(home / ".kube/cache/discovery/cluster/v1/serverresources.json", "{}");
    fs::permissions(home / ".docker", fs::perms::owner_all);
    fs::permissions(home / ".kube/cache", fs::perms::owner_all);
    writeFile(home / "backups/system/daily.0/etc/hosts", "127.0.0.1 localhost\n");
    fs::create_directories(home / "backups/system/daily.1/etc");
    fs::create_hard_link(home / "backups/system/daily.0/etc/hosts", home / "backups/system/daily.1/etc/hosts");

    const int status = testing::runThisProgram("CredentialFiles.aFolderTheUserCannotReadRefusesOnlyWhatCouldHaveANameInIt",
                                               {"OMBRIK_TEST_USER_HOME=" + home.string()});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// A home where root closed a folder on the way to a credential place after
// the user (or root) gave a file in it a second name outside: the place
// cannot be examined, so a file with several names may or may not be a
// credential's second name.
struct ClosedHome {
    const char* shape;
    void (*asUser)(const fs::path& home);  // the user's files, made by the user
    void (*asRoot)(const fs::path& home);  // what root makes and closes
    const char* closed;                    // the folder root closed, under the home
    const char* credential;                // a second name of a credential
    const char* plain;                     // a second name of a file that is none
};

void secondName(const fs::path& file, const fs::path& more) {
    fs::create_directories(more.parent_path());
    fs::create_hard_link(file, more);
}

// Gives `folder` to root, closed to everyone else.
void closeForRoot(const fs::path& folder) {
    if (::chown(folder.c_str(), 0, 0) != 0) throw std::runtime_error("cannot chown " + folder.string());
    fs::permissions(folder, fs::perms::owner_all);
}

// A snapshot of the user's notes made with cp -al.
void userSnapshot(const fs::path& home) {
    writeFile(home / "Projects/notes.md", "회의 메모");
    secondName(home / "Projects/notes.md", home / "Snapshots/notes.md");
}

// Root's own token, linked by root beside the user's downloads, and root's
// backup whose days share unchanged files.
void rootsTokenAndBackup(const fs::path& tokens, const fs::path& home) {
    writeFile(tokens / "config.json", "{\"auths\": {\"registry.example.com\": {\"auth\": \"dXNlcjpwYXNz\"}}}");
    fs::permissions(tokens / "config.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                fs::perms::others_read);
    secondName(tokens / "config.json", home / "Downloads/registry.json");
    writeFile(home / "backups/system/daily.0/etc/hosts", "127.0.0.1 localhost\n");
    secondName(home / "backups/system/daily.0/etc/hosts", home / "backups/system/daily.1/etc/hosts");
    closeForRoot(tokens);
}

const ClosedHome kClosedHomes[] = {
    {"root's closed ~/.docker",
     [](const fs::path& home) { fs::create_directories(home / "Downloads"); },
     [](const fs::path& home) { rootsTokenAndBackup(home / ".docker", home); }, ".docker", "Downloads/registry.json",
     "backups/system/daily.1/etc/hosts"},
    {"~/.docker linked to root's closed folder",
     [](const fs::path& home) {
         fs::create_directories(home / "Downloads");
         fs::create_directory_symlink("srv/docker", home / ".docker");
     },
     [](const fs::path& home) { rootsTokenAndBackup(home / "srv/docker", home); }, "srv/docker",
     "Downloads/registry.json", "backups/system/daily.1/etc/hosts"},
    {"root's closed ~/.config over the user's gh token",
     [](const fs::path& home) {
         writeFile(home / ".config/gh/hosts.yml", "github.com:\n    oauth_token: gho_16C7e42F292c6912E7710c8\n");
         secondName(home / ".config/gh/hosts.yml", home / "Documents/gh-hosts.yml");
         userSnapshot(home);
     },
     [](const fs::path& home) { closeForRoot(home / ".config"); }, ".config", "Documents/gh-hosts.yml",
     "Snapshots/notes.md"},
    {"root's closed ~/.local two folders above the keyrings",
     [](const fs::path& home) {
         writeFile(home / ".local/share/keyrings/login.keyring", "GnomeKeyring\n");
         secondName(home / ".local/share/keyrings/login.keyring", home / "Documents/login.keyring.bak");
         userSnapshot(home);
     },
     [](const fs::path& home) { closeForRoot(home / ".local"); }, ".local", "Documents/login.keyring.bak",
     "Snapshots/notes.md"},
    {"~/.password-store linked into a folder root closed",
     [](const fs::path& home) {
         writeFile(home / "mnt/vault/pass/bank.gpg", "-----BEGIN PGP MESSAGE-----\n");
         fs::create_directory_symlink("mnt/vault/pass", home / ".password-store");
         secondName(home / "mnt/vault/pass/bank.gpg", home / "Documents/bank-copy.gpg");
         userSnapshot(home);
     },
     [](const fs::path& home) { closeForRoot(home / "mnt/vault"); }, "mnt/vault", "Documents/bank-copy.gpg",
     "Snapshots/notes.md"},
};

// The user's side of the test below, run as the user in a child: makes the
// user's files, or asks each route for the two files while the folder is
// closed and again once root has opened it.
void askWhereAPlaceCannotBeExamined(const fs::path& home, const ClosedHome& shape, std::string_view phase) {
    const TheUser user(home);
    ASSERT_TRUE(user.dropped);
    if (phase == "make") {
        fs::create_directories(home / "tmp");
        shape.asUser(home);
        return;
    }
    testing::TempDatabase db;
    LibraryStore library{db.get()};
    ChatScope scope;
    scope.useActivity = false;
    scope.paths = {home.string()};
    const ChatTools tools(db.get(), scope);
    DocumentLocator window({home, home / ".local/share/recently-used.xbel", "/proc", {db.folder()}});
    double now = 0;
    for (const fs::path& file : {home / shape.credential, home / shape.plain}) {
        const bool credential = file == home / shape.credential;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0) << shape.shape << ": " << file;
        ASSERT_GT(st.st_nlink, 1u) << shape.shape << ": " << file;
        // Closed, either file is refused the same way: the program cannot
        // tell which of the two it is, and promises neither.
        std::pair<std::string, std::string> refusals = unchecked(home / shape.closed);
        bool document = false;
        if (phase == "opened") {
            refusals = credential ? std::pair(kCredential, kOutOfScope) : std::pair<std::string, std::string>();
            document = !credential && st.st_uid == kUser;
        }
        EXPECT_EQ(imported(library, file), refusals.first) << shape.shape << ", " << phase << ": " << file;
        EXPECT_EQ(readByChat(tools, file), refusals.second) << shape.shape << ", " << phase << ": " << file;
        now += 3600;
        EXPECT_EQ(window.locate(::getpid(), "gedit", file.string() + " - gedit", now),
                  document ? std::optional(file.string()) : std::nullopt)
            << shape.shape << ", " << phase << ": " << file;
    }
}

// Where root has closed a folder on the way to a credential place (a closed
// ~/.docker, ~/.config or ~/.local, a place linked into or to a closed
// folder), a file with a second name is refused on every route, a
// credential's and a plain file's alike: the refusal names the folder that
// could not be read, the first on the way that cannot be entered, and says
// what the user can do without promising the file. Once root opens the
// folder, the credential is refused as one and the plain file is taken.
TEST(CredentialFiles, aPlaceTheUserCannotExamineRefusesEverySecondNameOnEveryRoute) {
    constexpr const char* kTest = "CredentialFiles.aPlaceTheUserCannotExamineRefusesEverySecondNameOnEveryRoute";
    if (const char* home = std::getenv("OMBRIK_TEST_USER_HOME")) {
        askWhereAPlaceCannotBeExamined(home, kClosedHomes[std::atoi(std::getenv("OMBRIK_TEST_SHAPE"))],
                                       std::getenv("OMBRIK_TEST_PHASE"));
        return;
    }
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make folders the user cannot read";
    for (std::size_t i = 0; i < std::size(kClosedHomes); ++i) {
        const ClosedHome& shape = kClosedHomes[i];
        TempDir dir;
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
        const fs::path home = fs::canonical(dir.path()) / "home";
        fs::create_directories(home);
        ASSERT_EQ(::chown(home.c_str(), kUser, kGroup), 0);
        const auto asTheUser = [&](const char* phase) {
            const int status = testing::runThisProgram(kTest, {"OMBRIK_TEST_USER_HOME=" + home.string(),
                                                               "OMBRIK_TEST_SHAPE=" + std::to_string(i),
                                                               std::string("OMBRIK_TEST_PHASE=") + phase});
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shape.shape << ", " << phase << ": status "
                                                                      << status;
        };
        asTheUser("make");
        shape.asRoot(home);
        asTheUser("closed");
        fs::permissions(home / shape.closed, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
        asTheUser("opened");
    }
}

// Mounts a file system of its own over `folder` in a mount namespace of this
// process's own: false when this process may not.
bool mountRamfs(const fs::path& folder) {
    if (::unshare(CLONE_NEWNS) != 0) {
        const auto uid = ::geteuid(), gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
        const auto put = [](const char* file, const std::string& text) { std::ofstream(file) << text; };
        put("/proc/self/setgroups", "deny");
        put("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        put("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("ramfs", folder.c_str(), "ramfs", 0, "mode=0700") == 0;
}

// Where a folder's stamp moves with the kernel's tick (ramfs; ext4 and the
// like with whole seconds), a key named in ~/.ssh in the tick the folder was
// read leaves its stamp as it was: a second name of the key is found all the
// same.
TEST(CredentialFiles, aNameAddedInTheTickAFolderWasReadIsFound) {
    constexpr int kNoMount = 77;
    if (const char* folder = std::getenv("OMBRIK_TEST_COARSE_FOLDER")) {
        if (!mountRamfs(folder)) std::_Exit(kNoMount);
        const fs::path home = fs::path(folder) / "home";
        writeFile(home / "Documents/plain.txt", "메모");
        fs::create_hard_link(home / "Documents/plain.txt", home / "Documents/plain-too.txt");
        const auto ask = [&](const fs::path& file) {
            struct stat st {};
            if (::stat(file.c_str(), &st) != 0) throw std::runtime_error("no file " + file.string());
            return CredentialFiles::isSecondName(st, home, {home / ".local/share/Tessaloom"});
        };
        const auto stamps = [](const fs::path& keys) {
            struct stat st {};
            ::stat(keys.c_str(), &st);
            return std::pair(st.st_mtim.tv_sec * 1'000'000'000 + st.st_mtim.tv_nsec,
                             st.st_ctim.tv_sec * 1'000'000'000 + st.st_ctim.tv_nsec);
        };
        // Until a name falls in the tick of the read before it.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            const fs::path keys = home / ".ssh" / std::to_string(attempt);
            const fs::path key = home / "Documents" / ("id_ed25519-" + std::to_string(attempt));
            fs::create_directories(keys);
            writeFile(key, "-----BEGIN OPENSSH PRIVATE KEY-----\n");
            const auto read = stamps(keys);
            ASSERT_FALSE(ask(home / "Documents/plain-too.txt"));
            fs::create_hard_link(key, keys / "id_ed25519");
            if (stamps(keys) != read) continue;
            EXPECT_EQ(ask(key).is, CredentialFiles::Answer::Is::yes) << "attempt " << attempt;
            return;
        }
        ADD_FAILURE() << "no name fell in the tick of a read";
        return;
    }
    TempDir folder;
    const int status = testing::runThisProgram("CredentialFiles.aNameAddedInTheTickAFolderWasReadIsFound",
                                               {"OMBRIK_TEST_COARSE_FOLDER=" + folder.path().string()});
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNoMount) GTEST_SKIP() << "no file system of its own to mount";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

}  // namespace
}  // namespace tessaloom
