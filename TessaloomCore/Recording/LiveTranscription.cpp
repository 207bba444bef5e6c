#include "TessaloomCore/Recording/LiveTranscription.hpp"

#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"

namespace tessaloom {

LiveTranscription::LiveTranscription(IncrementalTranscription::ChunkTranscriber chunk)
    : incremental_(30, 5, std::move(chunk)), consumer_([this] { consume(); }) {}

LiveTranscription::~LiveTranscription() {
    cancel();
    if (consumer_.joinable()) consumer_.join();
}

void LiveTranscription::feed(std::vector<float> batch) {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    batches_.push_back(std::move(batch));
    changed_.notify_all();
}

// Appends the batches in the order they were fed; cutting happens here, off
// the capture thread.
void LiveTranscription::consume() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return !batches_.empty() || ended_; });
        if (cancelled_) return;
        if (batches_.empty()) return;  // ended and drained
        auto batch = std::move(batches_.front());
        batches_.pop_front();
        lock.unlock();
        incremental_.append(batch);
        lock.lock();
    }
}

Transcription LiveTranscription::finish(std::stop_token stop) {
    {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    if (consumer_.joinable()) consumer_.join();
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) throw CancellationError();
    }
    return incremental_.finish(stop);
}

void LiveTranscription::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    ended_ = true;
    batches_.clear();
    changed_.notify_all();
}

LiveTranscriptions::LiveTranscriptions(Prewarm prewarm, IncrementalTranscription::ChunkTranscriber chunk)
    : prewarm_(std::move(prewarm)), chunk_(std::move(chunk)) {}

LiveTranscriptions::~LiveTranscriptions() = default;

std::shared_ptr<LiveTranscription> LiveTranscriptions::begin(const std::string& audioPath) {
    auto session = std::make_shared<LiveTranscription>(chunk_);
    std::shared_ptr<LiveTranscription> old;
    {
        std::lock_guard lock(mutex_);
        auto& slot = sessions_[audioPath];
        old = std::move(slot);
        slot = session;
        // Warming runs on while capture starts; nobody waits for it.
        if (prewarm_) std::thread([warm = prewarm_] { warm(); }).detach();
    }
    if (old) old->cancel();
    return session;
}

void LiveTranscriptions::discard(const std::string& audioPath) {
    if (auto session = take(audioPath)) session->cancel();
}

std::shared_ptr<LiveTranscription> LiveTranscriptions::take(const std::string& audioPath) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(audioPath);
    if (it == sessions_.end()) return nullptr;
    auto session = std::move(it->second);
    sessions_.erase(it);
    return session;
}

Transcription LiveFirstTranscriber::transcribe(const std::filesystem::path& audio, double duration,
                                               const TranscriptionProgress& progress, std::stop_token stop) {
    auto session = live_->take(audio.string());
    if (!session) return fallback_->transcribe(audio, duration, progress, stop);
    try {
        auto heard = session->finish(stop);
        if (heard.incomplete) {
            AppLog::write("녹음 중 미리 받아쓰기가 제시간에 끝나지 않음: 파일 전체를 받아씀");
        } else if (heard.lines.empty() && duration > emptyRecheckSeconds) {
            AppLog::write("녹음 중 미리 받아쓴 글이 비어 있음: 파일 전체를 받아씀");
        } else {
            if (progress) progress(1);
            return heard;
        }
    } catch (const CancellationError&) {
        throw;
    } catch (const Error& e) {
        AppLog::write("녹음 중 미리 받아쓰기 실패: 파일 전체를 받아씀 (" + e.description() + ")");
    } catch (const std::exception& e) {
        AppLog::write(std::string("녹음 중 미리 받아쓰기 실패: 파일 전체를 받아씀 (") + e.what() + ")");
    }
    throwIfCancelled(stop);
    return fallback_->transcribe(audio, duration, progress, stop);
}

}  // namespace tessaloom
