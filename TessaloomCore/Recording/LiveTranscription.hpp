#pragma once
#include "TessaloomCore/Recording/IncrementalTranscription.hpp"
#include "TessaloomCore/Recording/Transcribing.hpp"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tessaloom {

// One recording's transcription while it is being captured: batches of
// 16 kHz mono samples are fed as they arrive (never waiting, never dropped)
// and every full 30-second chunk is transcribed while capture goes on.
class LiveTranscription {
public:
    explicit LiveTranscription(IncrementalTranscription::ChunkTranscriber chunk);
    ~LiveTranscription();
    LiveTranscription(const LiveTranscription&) = delete;
    LiveTranscription& operator=(const LiveTranscription&) = delete;

    // Safe from any thread.
    void feed(std::vector<float> batch);
    // Ends the stream and returns the lines of every chunk, the last one cut
    // from what remained included. CancellationError after cancel().
    Transcription finish(std::stop_token stop = {});
    void cancel();

private:
    void consume();

    IncrementalTranscription incremental_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::vector<float>> batches_;
    bool ended_ = false;
    bool cancelled_ = false;
    std::thread consumer_;
};

// The live sessions, one per audio file path, until the pipeline takes them.
class LiveTranscriptions {
public:
    using Prewarm = std::function<void()>;

    LiveTranscriptions(Prewarm prewarm, IncrementalTranscription::ChunkTranscriber chunk);
    ~LiveTranscriptions();

    // A new session for the recording about to be captured; an older one for
    // the same path is cancelled. Warms the engine in the background.
    std::shared_ptr<LiveTranscription> begin(const std::string& audioPath);
    void discard(const std::string& audioPath);
    // Removes and returns the path's session, if any.
    std::shared_ptr<LiveTranscription> take(const std::string& audioPath);

private:
    Prewarm prewarm_;
    IncrementalTranscription::ChunkTranscriber chunk_;
    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<LiveTranscription>> sessions_;
};

// Uses the text transcribed while recording; the whole file goes to the
// fallback when there was no session, the session failed, a chunk was cut
// off by its time limit, or it heard nothing in a recording long enough to
// hold speech.
class LiveFirstTranscriber : public Transcribing {
public:
    // A longer recording whose live text is empty is transcribed again whole.
    static constexpr double emptyRecheckSeconds = 5;

    LiveFirstTranscriber(std::shared_ptr<LiveTranscriptions> live, std::shared_ptr<Transcribing> fallback)
        : live_(std::move(live)), fallback_(std::move(fallback)) {}

    Transcription transcribe(const std::filesystem::path& audio, double duration,
                             const TranscriptionProgress& progress, std::stop_token stop) override;

private:
    std::shared_ptr<LiveTranscriptions> live_;
    std::shared_ptr<Transcribing> fallback_;
};

}  // namespace tessaloom
