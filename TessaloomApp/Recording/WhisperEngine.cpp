#include "TessaloomApp/Recording/WhisperEngine.hpp"

#include "TessaloomApp/Recording/CaptureWriter.hpp"
#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Recording/IncrementalTranscription.hpp"
#include "TessaloomCore/Recording/TranscriptionError.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <whisper.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <set>

namespace tessaloom {

WhisperModelFile WhisperModelFile::small() {
    return {"ggml-small.bin", "https://huggingface.co/ggerganov/whisper.cpp/resolve/main/ggml-small.bin", 487601967,
            "1be3a9b2063867b937e64e2ec7483364a79917e157fa98c5d94b5c1fffea987b"};
}

namespace {

constexpr const char* kDownloadFailed = "받아쓰기 모델을 내려받지 못했어요. 인터넷 연결을 확인한 뒤 다시 받아쓰세요. ";
constexpr const char* kDamaged = "받아쓰기 모델 파일이 올바르지 않아 다시 내려받아야 해요. 인터넷 연결을 확인한 뒤 다시 받아쓰세요.";

class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new()) { EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
    ~Sha256() { EVP_MD_CTX_free(ctx_); }
    void add(std::string_view bytes) { EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()); }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_DigestFinal_ex(ctx_, digest, &size);
        return Crypto::hex(digest, size);
    }

private:
    EVP_MD_CTX* ctx_;
};

// The partial files of the downloads running in this process.
std::mutex downloadingMutex;
std::set<std::filesystem::path> downloading;

bool isPartialDownload(const std::filesystem::path& file) {
    const auto name = file.filename().string();
    return name.starts_with('.') && name.ends_with(".part");
}

double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

bool WhisperModelStore::verify(const std::filesystem::path& file) const {
    std::error_code ec;
    if (std::filesystem::file_size(file, ec) != model_.size || ec) return false;
    std::ifstream in(file, std::ios::binary);
    Sha256 sha;
    std::vector<char> buffer(1 << 20);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        sha.add(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
    }
    return sha.hex() == model_.sha256;
}

int WhisperModelStore::removeStaleDownloads(const std::filesystem::path& folder) {
    int removed = 0;
    std::error_code ec;
    std::lock_guard lock(downloadingMutex);  // no download starts or ends meanwhile
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto& file = it->path();
        std::error_code e;
        if (!isPartialDownload(file) || downloading.contains(file) || !it->is_regular_file(e)) continue;
        if (std::filesystem::remove(file, e)) ++removed;
    }
    return removed;
}

std::optional<std::filesystem::path> WhisperModelStore::checked() {
    const auto file = path();
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    const auto identity = std::make_pair(std::filesystem::last_write_time(file, ec), std::filesystem::file_size(file, ec));
    {
        std::lock_guard lock(verifiedMutex_);
        if (verified_ == identity) return file;
    }
    if (verify(file)) {
        std::lock_guard lock(verifiedMutex_);
        verified_ = identity;
        return file;
    }
    AppLog::write("받아쓰기 모델이 손상되어 지움: " + file.string());
    std::filesystem::remove(file, ec);
    return std::nullopt;
}

std::filesystem::path WhisperModelStore::existing() {
    if (auto file = checked()) return *file;
    throw TranscriptionError::unavailable(kMissing);
}

std::filesystem::path WhisperModelStore::ensure(const TranscriptionProgress& progress, std::stop_token stop) {
    if (auto file = checked()) return *file;
    const auto file = path();
    std::error_code ec;
    download(progress, stop);
    if (!verify(file)) {
        std::filesystem::remove(file, ec);
        throw TranscriptionError::unavailable(kDamaged);
    }
    std::lock_guard lock(verifiedMutex_);
    verified_ = std::make_pair(std::filesystem::last_write_time(file, ec), std::filesystem::file_size(file, ec));
    return file;
}

void WhisperModelStore::download(const TranscriptionProgress& progress, std::stop_token stop) {
    try {
        Paths::createPrivateDirectories(folder_);
    } catch (const std::exception& e) {
        throw TranscriptionError::unavailable(kDownloadFailed + std::string(e.what()));
    }
    const auto temp = folder_ / ("." + model_.fileName + "." + Crypto::uuidString() + ".part");
    std::error_code ec;
    {
        std::lock_guard lock(downloadingMutex);
        downloading.insert(temp);
    }
    struct Cleanup {
        std::filesystem::path p;
        ~Cleanup() {
            std::error_code e;
            std::filesystem::remove(p, e);
            std::lock_guard lock(downloadingMutex);
            downloading.erase(p);
        }
    } cleanup{temp};
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    std::filesystem::permissions(temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    Sha256 sha;
    std::uint64_t received = 0;
    std::string problem;
    HTTPRequest request;
    request.url = model_.url;
    request.idleTimeout = 60;
    long status = 0;
    try {
        status = http_.stream(
            request,
            [&](long code, std::string_view bytes) {
                if (code != 200) return false;
                received += bytes.size();
                if (received > model_.size) {
                    problem = "too large";
                    return false;
                }
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                sha.add(bytes);
                if (progress) progress(static_cast<double>(received) / static_cast<double>(model_.size));
                return static_cast<bool>(out);
            },
            stop);
    } catch (const CancellationError&) {
        throw;
    } catch (const Error& e) {
        throw TranscriptionError::unavailable(kDownloadFailed + e.description());
    }
    out.close();
    if (status != 200) throw TranscriptionError::unavailable(kDownloadFailed + fmt::format("(HTTP {})", status));
    if (!problem.empty() || received != model_.size || sha.hex() != model_.sha256 || !out)
        throw TranscriptionError::unavailable(kDamaged);
    std::filesystem::rename(temp, path(), ec);
    if (ec) throw TranscriptionError::unavailable(kDownloadFailed + ec.message());
}

// Holding the engine: one transcription at a time, in the order asked.
class WhisperEngine::Turn {
public:
    Turn(WhisperEngine& engine, std::stop_token stop) : engine_(engine) {
        std::unique_lock lock(engine_.mutex_);
        const auto ticket = engine_.nextTicket_++;
        engine_.queue_.push_back(ticket);
        const bool mine = engine_.changed_.wait(lock, stop, [&] { return !engine_.busy_ && engine_.queue_.front() == ticket; });
        if (!mine) {
            std::erase(engine_.queue_, ticket);
            engine_.changed_.notify_all();
            throw CancellationError();
        }
        engine_.queue_.pop_front();
        engine_.busy_ = true;
    }
    ~Turn() {
        {
            std::lock_guard lock(engine_.mutex_);
            engine_.busy_ = false;
            engine_.changed_.notify_all();
        }
        engine_.touched();
    }

private:
    WhisperEngine& engine_;
};

WhisperEngine::WhisperEngine(Options options)
    : options_(std::move(options)),
      store_(options_.modelsFolder, options_.model, options_.http ? *options_.http : HTTPClient::shared()),
      idle_([this](std::stop_token stop) { idleLoop(stop); }) {
    if (options_.threads <= 0)
        options_.threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
    whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
}

WhisperEngine::~WhisperEngine() {
    idle_.request_stop();
    if (idle_.joinable()) idle_.join();
    if (context_) whisper_free(context_);
}

WhisperEngine& WhisperEngine::shared() {
    // Never destroyed: a live session's warm-up runs on a detached thread
    // (a first model download takes minutes), and the program may end while
    // it does.
    static WhisperEngine* engine = new WhisperEngine(Options{TLDatabase::defaultDirectory() / "models"});
    return *engine;
}

bool WhisperEngine::isLoaded() const {
    std::lock_guard lock(mutex_);
    return context_ != nullptr;
}

whisper_context* WhisperEngine::loaded(const TranscriptionTrace& trace, std::stop_token stop) {
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait(lock, stop, [&] { return !loading_; })) throw CancellationError();
        if (context_) return context_;
        loading_ = true;
    }
    whisper_context* context = nullptr;
    try {
        const auto file = store_.existing();
        if (trace) trace("model folder " + file.parent_path().string());
        auto params = whisper_context_default_params();
        params.use_gpu = false;
        context = whisper_init_from_file_with_params(file.c_str(), params);
        if (!context) throw TranscriptionError::unavailable(kDamaged);
    } catch (...) {
        std::lock_guard lock(mutex_);
        loading_ = false;
        changed_.notify_all();
        throw;
    }
    std::lock_guard lock(mutex_);
    context_ = context;
    loading_ = false;
    changed_.notify_all();
    return context;
}

void WhisperEngine::prewarm() noexcept {
    try {
        loaded({}, {});
    } catch (...) {
    }
    touched();
}

namespace {

struct DecodeControl {
    whisper_context* context;
    std::chrono::steady_clock::time_point deadline;
    std::stop_token stop;
    std::atomic<bool> timedOut{false};
    std::atomic<bool> runaway{false};
};

}  // namespace

double WhisperEngine::compressionRatio(const std::string& text) {
    if (text.empty()) return 0;
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<Bytef> out(size);
    if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()), static_cast<uLong>(text.size()),
                  Z_BEST_COMPRESSION) != Z_OK || size == 0)
        return 0;
    return static_cast<double>(text.size()) / static_cast<double>(size);
}

bool WhisperEngine::isRunaway(const std::vector<std::string>& tokenTexts) {
    if (tokenTexts.size() <= 60) return false;
    std::string tail;
    for (auto i = tokenTexts.size() - 60; i < tokenTexts.size(); ++i) tail += tokenTexts[i];
    return compressionRatio(tail) > 2.4;
}

Transcription WhisperEngine::decode(const std::vector<float>& samples, std::stop_token stop) {
    auto* context = loaded({}, stop);
    DecodeControl control{context,
                          std::chrono::steady_clock::now() +
                              std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(options_.decodeDeadlineSeconds)),
                          stop};
    auto p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.n_threads = options_.threads;
    p.translate = false;
    p.language = "ko";
    p.detect_language = false;
    p.no_context = true;  // every sample list is decoded on its own
    p.no_timestamps = false;
    p.token_timestamps = false;
    p.suppress_blank = false;
    p.print_progress = p.print_realtime = p.print_timestamps = p.print_special = false;
    p.temperature = 0;
    p.temperature_inc = 0.2f;
    p.greedy.best_of = 5;
    p.entropy_thold = 2.4f;
    p.logprob_thold = -1.0f;
    p.no_speech_thold = 0.6f;
    p.abort_callback = [](void* user) {
        auto* c = static_cast<DecodeControl*>(user);
        if (c->stop.stop_requested() || c->runaway) return true;
        if (std::chrono::steady_clock::now() > c->deadline) {
            c->timedOut = true;
            return true;
        }
        return false;
    };
    p.abort_callback_user_data = &control;
    p.logits_filter_callback = [](whisper_context* ctx, whisper_state*, const whisper_token_data* tokens, int count,
                                  float*, void* user) {
        auto* c = static_cast<DecodeControl*>(user);
        if (count <= 60) return;
        std::vector<std::string> texts;
        for (int i = count - 61; i < count; ++i) texts.emplace_back(whisper_token_to_str(ctx, tokens[i].id));
        if (isRunaway(texts)) c->runaway = true;
    };
    p.logits_filter_callback_user_data = &control;

    const int rc = whisper_full(context, p, samples.data(), static_cast<int>(samples.size()));
    throwIfCancelled(stop);
    if (rc != 0 && !control.timedOut && !control.runaway)
        throw TranscriptionError::failed(fmt::format("Whisper 디코딩 오류 ({})", rc));
    Transcription out;
    out.incomplete = control.timedOut;
    const int segments = whisper_full_n_segments(context);
    for (int i = 0; i < segments; ++i) {
        auto text = Text::trimmed(Text::sanitizedUTF8(whisper_full_get_segment_text(context, i)));
        if (!text.empty()) out.lines.push_back(std::move(text));
    }
    return out;
}

Transcription WhisperEngine::transcribe(const std::vector<float>& samples, std::stop_token stop) {
    Turn turn(*this, stop);
    return decode(samples, stop);
}

Transcription WhisperEngine::transcribe(const std::filesystem::path& audio, const TranscriptionProgress& progress,
                                        const TranscriptionTrace& trace, std::stop_token stop) {
    Turn turn(*this, stop);
    const bool wasLoaded = isLoaded();
    const double start = steadySeconds();
    loaded(trace, stop);
    double base = 0, span = 1;
    if (!wasLoaded) {
        if (trace) trace(fmt::format("model ready {:.1f}s", steadySeconds() - start));
        base = 0.3;
        span = 0.7;
    }
    const auto samples = AudioFileInfo::speechSamples(audio);
    if (samples.empty()) return {};
    const double total = samples.size() < 2 ? 1.0 : static_cast<double>(samples.size());
    std::mutex tallyMutex;
    std::size_t count = 0;
    IncrementalTranscription chunks(30, 5, [&](const std::vector<float>& chunk, std::stop_token chunkStop) {
        const double chunkStart = steadySeconds();
        auto heard = decode(chunk, chunkStop);
        if (trace)
            trace(fmt::format("chunk {:.1f}s audio → {:.1f}s, {} lines", static_cast<double>(chunk.size()) / 16000,
                              steadySeconds() - chunkStart, heard.lines.size()));
        double fraction;
        {
            std::lock_guard lock(tallyMutex);
            count += chunk.size();
            fraction = std::min(0.99, base + span * static_cast<double>(count) / total);
        }
        if (progress) progress(fraction);
        return heard;
    });
    for (std::size_t at = 0; at < samples.size(); at += 16000)
        chunks.append(std::span<const float>(samples.data() + at, std::min<std::size_t>(16000, samples.size() - at)));
    return chunks.finish(stop);
}

void WhisperEngine::touched() {
    std::lock_guard lock(mutex_);
    lastUse_ = options_.clock();
    ++useCount_;
    changed_.notify_all();
}

void WhisperEngine::unloadIfIdle() {
    whisper_context* release = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (busy_ || loading_ || !context_) return;
        if (options_.clock() - lastUse_ < options_.idleSeconds - 1) return;
        release = context_;
        context_ = nullptr;
    }
    whisper_free(release);
}

// Waits the idle time after the latest use, then lets the model go unless
// the engine was used again meanwhile.
void WhisperEngine::idleLoop(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested()) {
        const auto seen = useCount_;
        changed_.wait(lock, stop, [&] { return useCount_ != seen; });
        if (stop.stop_requested()) return;
        while (true) {
            const auto armed = useCount_;
            const bool interrupted = changed_.wait_for(lock, stop, std::chrono::duration<double>(options_.idleSeconds),
                                                       [&] { return useCount_ != armed; });
            if (stop.stop_requested()) return;
            if (!interrupted) break;
        }
        lock.unlock();
        unloadIfIdle();
        lock.lock();
    }
}

Transcription WhisperTranscriber::transcribe(const std::filesystem::path& audio, double duration,
                                             const TranscriptionProgress& progress, std::stop_token stop) {
    try {
        if (engine_) return engine_(audio, progress, stop);
        return WhisperEngine::shared().transcribe(audio, progress, trace_, stop);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& e) {
        // Without the model the recording waits for it: the fallback knows
        // no Korean, and its refusal would hide what the recording waits for.
        if (const auto* missing = dynamic_cast<const TranscriptionError*>(&e);
            missing && *missing == TranscriptionError::unavailable(WhisperModelStore::kMissing))
            throw;
        const auto* known = dynamic_cast<const Error*>(&e);
        const std::string description = known ? known->description() : e.what();
        if (trace_) trace_("whisper failed: " + description);
        if (!fallback_) throw TranscriptionError::failed(description);
        AppLog::write("Whisper 받아쓰기를 못 해 기기 음성 인식으로 받아씀: " + description);
        return fallback_->transcribe(audio, duration, progress, stop);
    }
}

}  // namespace tessaloom
