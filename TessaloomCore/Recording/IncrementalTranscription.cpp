#include "TessaloomCore/Recording/IncrementalTranscription.hpp"

#include "TessaloomCore/Support/Cancellation.hpp"

#include <algorithm>
#include <cmath>

namespace tessaloom {

namespace {
constexpr std::int64_t kWindow = 1600;  // 0.1 s
constexpr std::int64_t kHop = 800;      // 0.05 s
constexpr float kSilence = 0.0015f;
}  // namespace

IncrementalTranscription::IncrementalTranscription(double chunkSeconds, double searchSeconds,
                                                   ChunkTranscriber transcribe)
    : target_(static_cast<std::int64_t>(chunkSeconds * sampleRate)),
      search_(static_cast<std::int64_t>(std::min(chunkSeconds * 0.5, searchSeconds) * sampleRate)),
      transcribe_(std::move(transcribe)) {}

IncrementalTranscription::~IncrementalTranscription() {
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
}

void IncrementalTranscription::append(std::span<const float> samples) {
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    std::size_t consumed = 0;
    while (static_cast<std::int64_t>(pending_.size() - consumed) >= target_) {
        std::span<const float> rest(pending_.data() + consumed, pending_.size() - consumed);
        const auto cut = quietestCut(rest, target_ - search_, target_);
        enqueue(std::vector<float>(rest.begin(), rest.begin() + cut));
        consumed += static_cast<std::size_t>(cut);
    }
    if (consumed) pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(consumed));
}

void IncrementalTranscription::enqueue(std::vector<float> chunk) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(chunk));
    if (!worker_.joinable()) worker_ = std::jthread([this](std::stop_token stop) { work(stop); });
    changed_.notify_all();
}

void IncrementalTranscription::work(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (true) {
        if (!changed_.wait(lock, stop, [&] { return !queue_.empty(); })) return;
        auto chunk = std::move(queue_.front());
        queue_.pop_front();
        if (failure_ || isSilent(chunk)) {
            changed_.notify_all();
            continue;
        }
        busy_ = true;
        lock.unlock();
        std::exception_ptr error;
        Transcription heard;
        try {
            heard = transcribe_(chunk, stop);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        busy_ = false;
        if (error) {
            if (!failure_) failure_ = error;
        } else {
            utterances_.insert(utterances_.end(), heard.lines.begin(), heard.lines.end());
            incomplete_ = incomplete_ || heard.incomplete;
        }
        changed_.notify_all();
    }
}

Transcription IncrementalTranscription::finish(std::stop_token stop) {
    if (!pending_.empty()) {
        enqueue(std::move(pending_));
        pending_.clear();
    }
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [&] { return queue_.empty() && !busy_; })) {
        lock.unlock();
        if (worker_.joinable()) {
            worker_.request_stop();
            worker_.join();
        }
        throw CancellationError();
    }
    if (failure_) std::rethrow_exception(failure_);
    return {utterances_, incomplete_};
}

std::int64_t IncrementalTranscription::quietestCut(std::span<const float> samples, std::int64_t from,
                                                   std::int64_t to) {
    const auto count = static_cast<std::int64_t>(samples.size());
    const std::int64_t start = std::max<std::int64_t>(from, 0);
    const std::int64_t end = std::min(count, to);
    std::vector<std::pair<std::int64_t, float>> windows;
    for (std::int64_t s = start; s + kWindow <= end; s += kHop) {
        float energy = 0;
        for (std::int64_t i = s; i < s + kWindow; ++i) energy += samples[i] * samples[i];
        windows.emplace_back(s, energy);
    }
    if (windows.empty()) return std::max<std::int64_t>(end, 1);
    float lowest = windows.front().second;
    for (const auto& w : windows) lowest = std::min(lowest, w.second);
    const float threshold = lowest * 1.1f + 1e-9f;
    std::size_t bestStart = 0, bestLength = 0, runStart = 0, runLength = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (windows[i].second <= threshold) {
            if (runLength == 0) runStart = i;
            ++runLength;
            if (runLength > bestLength) bestStart = runStart, bestLength = runLength;
        } else {
            runLength = 0;
        }
    }
    const auto chosen = bestStart + (bestLength - 1) / 2;
    const auto cut = windows[chosen].first + kHop;
    return std::max<std::int64_t>(std::min(count, cut), 1);
}

bool IncrementalTranscription::isSilent(std::span<const float> samples) {
    if (static_cast<std::int64_t>(samples.size()) < kWindow)
        return std::all_of(samples.begin(), samples.end(), [](float s) { return std::fabs(s) < kSilence; });
    std::vector<float> rms;
    for (std::size_t s = 0; s + kWindow <= samples.size(); s += kWindow) {
        float sum = 0;
        for (std::size_t i = s; i < s + kWindow; ++i) sum += samples[i] * samples[i];
        rms.push_back(std::sqrt(sum / static_cast<float>(kWindow)));
    }
    std::sort(rms.begin(), rms.end());
    const auto index = std::min(rms.size() - 1, static_cast<std::size_t>(static_cast<double>(rms.size()) * 0.9));
    return rms[index] < kSilence;
}

}  // namespace tessaloom
