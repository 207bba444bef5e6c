#pragma once
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Recording/Transcribing.hpp"
#include "TessaloomCore/Support/Clock.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

struct whisper_context;

namespace tessaloom {

// One ggml Whisper model file, pinned by size and SHA-256.
struct WhisperModelFile {
    std::string fileName;
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;

    // The multilingual "small" model: good enough Korean, and a 30-second
    // chunk decodes well within the time limit on a desktop CPU.
    static WhisperModelFile small();
};

// The downloaded model in the models folder: fetched once over HTTPS into a
// temporary file, checked against its pinned size and SHA-256, then renamed
// into place; checked again before it is loaded. It is hundreds of
// megabytes: only the user's yes fetches it.
class WhisperModelStore {
public:
    // What a transcription without the model says; the recording waits for
    // the model, and a failed recording with this text is transcribed once
    // the model is in.
    static constexpr const char* kMissing =
        "받아쓰기 모델이 없어 녹음만 남겼어요. 모델을 받으면 받아써요.";

    WhisperModelStore(std::filesystem::path folder, WhisperModelFile model, const HTTPClient& http = HTTPClient::shared())
        : folder_(std::move(folder)), model_(std::move(model)), http_(http) {}

    std::filesystem::path path() const { return folder_ / model_.fileName; }
    // The checked model file, downloading it when it is missing or damaged:
    // for the download the user asked for. Throws
    // TranscriptionError::unavailable with the user's text, or
    // CancellationError.
    std::filesystem::path ensure(const TranscriptionProgress& progress, std::stop_token stop);
    // The checked model file, never downloading it: a missing one, or a
    // damaged one (which goes), throws TranscriptionError::unavailable with
    // `kMissing`.
    std::filesystem::path existing();
    // True when the file has the pinned size and checksum.
    bool verify(const std::filesystem::path& file) const;
    // Deletes the partial downloads in `folder` left by a program that was
    // killed or crashed mid-download (a model is hundreds of megabytes);
    // a download this process is making now is left alone. How many went.
    static int removeStaleDownloads(const std::filesystem::path& folder);

private:
    // The file when it is in place and checked; a damaged one goes.
    std::optional<std::filesystem::path> checked();
    void download(const TranscriptionProgress& progress, std::stop_token stop);

    std::filesystem::path folder_;
    WhisperModelFile model_;
    const HTTPClient& http_;
    std::mutex verifiedMutex_;
    std::optional<std::pair<std::filesystem::file_time_type, std::uintmax_t>> verified_;
};

// The one on-device Whisper engine (whisper.cpp). Loads the model on first
// use (never fetching it: without it a transcription fails with
// `WhisperModelStore::kMissing`), decodes one sample list at a time in the
// order asked (a queue), and
// lets the model go after `idleSeconds` without use. Every decode runs in
// Korean with fixed settings, a time limit and a stop against runaway
// repetition; a decode cut off by its time limit is reported incomplete.
class WhisperEngine {
public:
    struct Options {
        std::filesystem::path modelsFolder;
        WhisperModelFile model = WhisperModelFile::small();
        Clock clock = systemClock();
        double idleSeconds = 90;
        double decodeDeadlineSeconds = 20;
        int threads = 0;  // 0: up to four of the machine's cores
        const HTTPClient* http = nullptr;
    };

    explicit WhisperEngine(Options options);
    ~WhisperEngine();
    WhisperEngine(const WhisperEngine&) = delete;
    WhisperEngine& operator=(const WhisperEngine&) = delete;

    // The engine of the app: models in "<data folder>/models".
    static WhisperEngine& shared();

    // Loads the model if needed; never throws.
    void prewarm() noexcept;
    // One chunk of 16 kHz mono samples.
    Transcription transcribe(const std::vector<float>& samples, std::stop_token stop = {});
    // A whole file, in chunks of about 30 seconds cut at quiet moments.
    Transcription transcribe(const std::filesystem::path& audio, const TranscriptionProgress& progress,
                             const TranscriptionTrace& trace, std::stop_token stop = {});

    bool isLoaded() const;
    // Releases the model when it has not been used for the idle time and
    // nothing holds the engine.
    void unloadIfIdle();

    // The repetition rule: more than 60 tokens whose last 60 compress better
    // than 2.4 to 1 are a runaway.
    static bool isRunaway(const std::vector<std::string>& tokenTexts);
    static double compressionRatio(const std::string& text);

private:
    class Turn;
    whisper_context* loaded(const TranscriptionTrace& trace, std::stop_token stop);
    Transcription decode(const std::vector<float>& samples, std::stop_token stop);
    void touched();
    void idleLoop(std::stop_token stop);

    Options options_;
    WhisperModelStore store_;
    mutable std::mutex mutex_;               // guards the fields below
    std::condition_variable_any changed_;
    whisper_context* context_ = nullptr;
    bool loading_ = false;
    std::uint64_t nextTicket_ = 0;
    std::deque<std::uint64_t> queue_;        // transcriptions waiting, first come first served
    bool busy_ = false;
    double lastUse_ = -1e300;
    std::uint64_t useCount_ = 0;
    std::jthread idle_;
};

// The Transcribing engine of whole files: Whisper, and when Whisper fails,
// the fallback (in the app, the speech recogniser). Without the model there
// is no fallback: the recording waits for the model.
class WhisperTranscriber : public Transcribing {
public:
    using Engine = std::function<Transcription(const std::filesystem::path&, const TranscriptionProgress&,
                                               std::stop_token)>;

    WhisperTranscriber(std::shared_ptr<Transcribing> fallback, TranscriptionTrace trace = {}, Engine engine = {})
        : fallback_(std::move(fallback)), trace_(std::move(trace)), engine_(std::move(engine)) {}

    Transcription transcribe(const std::filesystem::path& audio, double duration,
                             const TranscriptionProgress& progress, std::stop_token stop) override;

private:
    std::shared_ptr<Transcribing> fallback_;
    TranscriptionTrace trace_;
    Engine engine_;
};

}  // namespace tessaloom
