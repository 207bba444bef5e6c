#pragma once
// A private PulseAudio server for tests, with pipe sources fed from the test
// and espeak-ng speech to feed them.
#include "support/TestSupport.hpp"

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace tessaloom::testing {

// A private PulseAudio server of this test: its own runtime folder and
// socket, the modules named, nothing of the machine's own sound touched.
class SoundServer {
public:
    explicit SoundServer(std::vector<std::string> modules);
    ~SoundServer();
    const std::string& address() const { return server_; }
    std::filesystem::path fifo(const std::string& name) const { return dir_ / name; }
    const TempDir& dir() const { return dir_; }
    // Runs pactl against this server; false when it fails.
    bool pactl(const std::string& args) const;
    // Loads a module and returns its index; empty when it fails.
    std::string load(const std::string& module) const;

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::string server_;
};

// The pipe source makes its FIFO itself, and refuses one that exists.
std::string makeFifo(const TempDir& dir, const std::string& name);

// Feeds a pipe source: the given bytes at once, then silence in small
// pieces until stopped, so that the source never runs dry while recording.
class Feeder {
public:
    Feeder(std::string fifo, std::string bytes, std::size_t silenceChunk);

private:
    std::jthread thread_;
};

std::string floatBytes(const std::vector<float>& samples);

// The PCM payload of espeak-ng's WAV (22,050 Hz, mono, 16-bit); empty when
// espeak-ng fails. `voice` may carry further options ("en-us -s 120").
std::string speechPCM(const std::string& voice, const std::string& text, const TempDir& dir);

}  // namespace tessaloom::testing
