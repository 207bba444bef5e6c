#include "TessaloomCore/Platform/CredentialFiles.hpp"
#include "DocumentFixtures.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
    return CredentialFiles::isSecondName(st.st_dev, st.st_ino, home,
                                         {home / ".local/share/Tessaloom", home / ".config/Tessaloom"});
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

}  // namespace
}  // namespace tessaloom
