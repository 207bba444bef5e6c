#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace tessaloom {

// Plays one audio file through the sound server, from its beginning, on a
// thread of its own.
class AudioPlayback {
public:
    // `server`: the sound server's address; the desktop's default when empty.
    explicit AudioPlayback(std::string server = {});
    ~AudioPlayback();
    AudioPlayback(const AudioPlayback&) = delete;
    AudioPlayback& operator=(const AudioPlayback&) = delete;

    // Stops what plays and starts `file`; false when the file cannot be read
    // or the sound server cannot be reached. `ended` runs on the playing
    // thread once the file has played to its end (not after `stop()`).
    bool start(const std::filesystem::path& file, std::function<void()> ended);
    void stop();
    bool playing() const { return playing_; }
    // Seconds of the file handed to the sound server so far.
    double position() const { return position_; }

private:
    std::string server_;
    std::jthread thread_;
    std::atomic<bool> playing_{false};
    std::atomic<double> position_{0};
};

}  // namespace tessaloom
