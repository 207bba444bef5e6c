#include "support/SoundServer.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tessaloom::testing {
namespace {
using namespace std::chrono_literals;

// A pipe source that is unloaded closes its FIFO under the feeder's feet.
const bool ignoresBrokenPipes = (std::signal(SIGPIPE, SIG_IGN), true);

std::string read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeAll(int fd, const std::string& bytes, const std::stop_token& stop) {
    for (std::size_t done = 0; done < bytes.size() && !stop.stop_requested();) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            std::this_thread::sleep_for(5ms);
        } else {
            return;
        }
    }
}

}  // namespace

SoundServer::SoundServer(std::vector<std::string> modules) {
    (void)ignoresBrokenPipes;
    const std::string socket = (dir_ / "native").string();
    server_ = "unix:" + socket;
    pid_ = fork();
    if (pid_ == 0) {
        for (auto var : {"XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "HOME"})
            ::setenv(var, dir_.path().c_str(), 1);
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        std::vector<std::string> args{TESSALOOM_PULSEAUDIO, "-n", "--daemonize=no", "--exit-idle-time=-1",
                                      "--disable-shm=yes", "--use-pid-file=no", "-L",
                                      "module-native-protocol-unix auth-anonymous=1 socket=" + socket};
        for (auto& m : modules) args.insert(args.end(), {"-L", m});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        _exit(127);
    }
    // The server loads every module named on its command line before it
    // answers anyone: once it answers, the sources are there.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!pactl("info") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(50ms);
}

SoundServer::~SoundServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

bool SoundServer::pactl(const std::string& args) const {
    const auto command = "PULSE_SERVER=" + server_ + " pactl " + args + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string SoundServer::load(const std::string& module) const {
    const auto out = dir_ / "index";
    const auto command = "PULSE_SERVER=" + server_ + " pactl load-module " + module + " > '" + out.string() + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return {};
    std::ifstream in(out);
    std::string index;
    in >> index;
    return index;
}

std::string makeFifo(const TempDir& dir, const std::string& name) { return (dir / name).string(); }

Feeder::Feeder(std::string fifo, std::string bytes, std::size_t silenceChunk)
    : thread_([fifo, bytes, silenceChunk](std::stop_token stop) {
          const int fd = ::open(fifo.c_str(), O_WRONLY);
          if (fd < 0) return;
          // A source nobody records from stops reading: never block on it.
          ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
          writeAll(fd, bytes, stop);
          const std::string silence(silenceChunk, '\0');
          while (!stop.stop_requested()) {
              writeAll(fd, silence, stop);
              std::this_thread::sleep_for(50ms);
          }
          ::close(fd);
      }) {}

std::string floatBytes(const std::vector<float>& samples) {
    return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));
}

std::string speechPCM(const std::string& voice, const std::string& text, const TempDir& dir) {
    const auto wav = dir / (voice.substr(0, 2) + ".wav");
    const auto command = std::string(TESSALOOM_ESPEAK) + " -v " + voice + " -w '" + wav.string() + "' '" + text + "'";
    if (std::system(command.c_str()) != 0) return {};
    const auto bytes = read(wav);
    return bytes.size() > 44 ? bytes.substr(44) : std::string();
}

}  // namespace tessaloom::testing
