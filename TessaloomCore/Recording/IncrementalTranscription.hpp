#pragma once
#include "TessaloomCore/Recording/Transcribing.hpp"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>
#include <vector>

namespace tessaloom {

// Cuts 16 kHz mono samples, as they arrive, into chunks of about
// `chunkSeconds`, each cut at the quietest moment of the `searchSeconds`
// before its mark; transcribes the chunks strictly in the order they were
// cut, one at a time, on a worker of its own; skips silent ones.
class IncrementalTranscription {
public:
    static constexpr int sampleRate = 16000;
    using ChunkTranscriber = std::function<Transcription(const std::vector<float>& samples, std::stop_token)>;

    IncrementalTranscription(double chunkSeconds, double searchSeconds, ChunkTranscriber transcribe);
    // Abandons queued chunks and stops the one being transcribed.
    ~IncrementalTranscription();
    IncrementalTranscription(const IncrementalTranscription&) = delete;
    IncrementalTranscription& operator=(const IncrementalTranscription&) = delete;

    // Queues every full chunk; returns without waiting for transcription.
    void append(std::span<const float> samples);
    // Queues the rest as the last chunk, waits for every chunk and returns
    // all lines in chunk order; throws the first chunk failure. Calling it
    // again gives the same answer. `stop` abandons the wait and the chunks.
    Transcription finish(std::stop_token stop = {});

    std::int64_t target() const { return target_; }
    std::int64_t search() const { return search_; }

    static std::int64_t quietestCut(std::span<const float> samples, std::int64_t from, std::int64_t to);
    static bool isSilent(std::span<const float> samples);

private:
    void enqueue(std::vector<float> chunk);
    void work(std::stop_token stop);

    const std::int64_t target_;
    const std::int64_t search_;
    ChunkTranscriber transcribe_;

    std::vector<float> pending_;  // appended, not yet cut; touched by callers only
    std::mutex mutex_;            // guards everything below
    std::condition_variable_any changed_;
    std::deque<std::vector<float>> queue_;
    bool busy_ = false;
    std::vector<std::string> utterances_;
    bool incomplete_ = false;
    std::exception_ptr failure_;
    std::jthread worker_;  // last: stops and joins before the state above goes
};

}  // namespace tessaloom
