#include "support/TestSupport.hpp"

#include "TessaloomCore/Storage/AppLog.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <fcntl.h>
#include <linux/fs.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessaloom::testing {

// Test programs never write into the user's own log.
namespace {
const bool silencedLog = (AppLog::setTesting(true), true);
}

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tessaloom-test-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

RefusingFolder::RefusingFolder(std::filesystem::path folder) : folder_(std::move(folder)) { set(true); }

RefusingFolder::~RefusingFolder() {
    try {
        set(false);
    } catch (const std::exception&) {
    }
}

void RefusingFolder::set(bool refusing) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) {
        fs::permissions(folder_, refusing ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_all);
        return;
    }
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) throw std::runtime_error("cannot open " + folder_.string());
    int flags = 0;
    const bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                      (flags = refusing ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL,
                       ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    ::close(fd);
    if (!done) throw std::runtime_error("the file system keeps no immutable flag: " + folder_.string());
}

TempDatabase::TempDatabase() : db_(std::make_unique<TLDatabase>((dir_.path() / "tessaloom.sqlite").string())) {}

std::vector<std::string> piecesOnDisk(const std::string& file, std::string_view text) {
    std::string bytes;
    for (const auto& path : {file, file + "-wal"}) {
        std::ifstream in(path, std::ios::binary);
        bytes.append(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> characters, pieces;
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        characters.emplace_back(text.substr(at, length));
        at += length;
    }
    const auto wide = [&](std::size_t i) { return characters[i].size() > 1; };
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (i + 2 < characters.size()) pieces.push_back(characters[i] + characters[i + 1] + characters[i + 2]);
        if (!wide(i)) continue;
        pieces.push_back(characters[i]);
        if (i + 1 < characters.size() && wide(i + 1)) pieces.push_back(characters[i] + characters[i + 1]);
    }
    std::vector<std::string> found;
    for (const auto& piece : pieces)
        if (bytes.find(piece) != std::string::npos && std::find(found.begin(), found.end(), piece) == found.end())
            found.push_back(piece);
    return found;
}

bool eventually(double seconds, const std::function<bool()>& condition) {
    // A loaded machine (two cores, every test program at once, text
    // recognition running) can be several times slower than a quiet one. The
    // wait ends as soon as the condition holds, so a generous limit costs
    // nothing when things go well.
    constexpr double kPatience = 4.0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds * kPatience);
    while (true) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

int runThisProgram(const std::string& filter, const std::vector<std::string>& environment) {
    return waitForProgram(startThisProgram(filter, environment));
}

pid_t startThisProgram(const std::string& filter, const std::vector<std::string>& environment) {
    std::vector<std::string> envs = environment;
    for (char** e = environ; *e; ++e) envs.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = "/proc/self/exe", argument = "--gtest_filter=" + filter;
    char* argv[] = {exe.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

int waitForProgram(pid_t pid) {
    if (pid <= 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return status;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        ::setenv(name_.c_str(), old_.c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

}  // namespace tessaloom::testing
