#include "TessaloomApp/Recording/SpeechTranscriber.hpp"

#include "TessaloomApp/Recording/CaptureWriter.hpp"
#include "TessaloomCore/Recording/ResumingTranscription.hpp"
#include "TessaloomCore/Recording/TranscriptionError.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"

#include <fmt/format.h>
#include <pocketsphinx.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tessaloom {

namespace {

constexpr int kRate = 16000;
constexpr std::size_t kBlock = 16384;

struct DecoderFree {
    void operator()(ps_decoder_t* d) const { ps_free(d); }
};
using Decoder = std::unique_ptr<ps_decoder_t, DecoderFree>;

Decoder makeDecoder(const std::string& folder) {
    const std::string model = folder.empty() ? std::string(TESSALOOM_POCKETSPHINX_MODELDIR) : folder;
    const auto hmm = model + "/en-us/en-us", lm = model + "/en-us/en-us.lm.bin",
               dict = model + "/en-us/cmudict-en-us.dict";
    if (!std::filesystem::exists(hmm) || !std::filesystem::exists(lm) || !std::filesystem::exists(dict))
        throw TranscriptionError::unavailable("기본 음성 인식 모델이 설치되어 있지 않아요. pocketsphinx-en-us 꾸러미를 설치해 주세요.");
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict",
                                   dict.c_str(), "-logfn", "/dev/null", nullptr);
    if (!config) throw TranscriptionError::failed("음성 인식 설정 오류");
    Decoder decoder(ps_init(config));
    cmd_ln_free_r(config);
    if (!decoder) throw TranscriptionError::failed("음성 인식을 시작하지 못함");
    return decoder;
}

std::string hypothesis(ps_decoder_t* d) {
    int32 score = 0;
    const char* hyp = ps_get_hyp(d, &score);
    return hyp ? hyp : "";
}

}  // namespace

float SpeechTranscriber::gain(const std::vector<float>& samples) {
    std::vector<float> rms;
    const std::size_t window = kRate / 10;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        float sum = 0;
        for (std::size_t i = at; i < at + window; ++i) sum += samples[i] * samples[i];
        rms.push_back(std::sqrt(sum / static_cast<float>(window)));
    }
    return TranscriptionGain::factor(rms);
}

Transcription SpeechTranscriber::transcribe(const std::filesystem::path& audio, double duration,
                                            const TranscriptionProgress& progress, std::stop_token stop) {
    if (options_.expectedLanguage != "en") throw TranscriptionError::unavailable(kKoreanNeedsWhisper);
    auto decoder = makeDecoder(options_.modelDirectory);
    std::vector<float> samples;
    try {
        samples = AudioFileInfo::speechSamples(audio);
    } catch (const Error& e) {
        throw TranscriptionError::failed(e.description());
    }
    float factor = 1;
    if (options_.gainOverride) factor = *options_.gainOverride;
    else factor = gain(samples);
    const auto& trace = options_.trace;
    if (trace) trace(fmt::format("gain x{:.2f}", factor));

    // One pass reads from `from` to the end, one utterance per stretch of
    // speech the decoder's voice detector finds.
    auto pass = [&](double from) -> ResumingTranscription::Pass {
        if (trace) trace(fmt::format("pass from {:.1f}s", from));
        const double span = std::max(duration - from, 0.1);
        TranscriptCollector collector(span);
        auto report = [&] {
            if (!progress) return;
            const double sum = from + collector.progress() * span;
            progress(std::min(0.99, duration > 1 ? sum / duration : sum));
        };
        auto* d = decoder.get();
        ps_start_utt(d);
        bool inSpeech = false;
        std::vector<int16> block;
        const auto first = std::min(samples.size(), static_cast<std::size_t>(from * kRate));
        for (std::size_t at = first; at < samples.size(); at += kBlock) {
            throwIfCancelled(stop);
            const auto end = std::min(samples.size(), at + kBlock);
            block.resize(end - at);
            for (std::size_t i = at; i < end; ++i) {
                const float s = TranscriptionGain::apply(samples[i], factor);
                block[i - at] = static_cast<int16>(std::clamp(s, -1.0f, 1.0f) * 32767.0f);
            }
            ps_process_raw(d, block.data(), block.size(), FALSE, FALSE);
            const bool speaking = ps_get_in_speech(d);
            if (inSpeech && !speaking) {
                ps_end_utt(d);
                const auto text = hypothesis(d);
                const double heardTo = static_cast<double>(end - first) / kRate;
                if (trace) trace(fmt::format("final=0 meta=1 end={:.1f} | {}", heardTo, text));
                collector.add(text, true, false, heardTo);
                report();
                ps_start_utt(d);
            }
            inSpeech = speaking;
        }
        ps_end_utt(d);
        const auto text = hypothesis(d);
        const double heardTo = static_cast<double>(samples.size() - first) / kRate;
        if (trace) trace(fmt::format("final=1 meta=0 end={:.1f} | {}", heardTo, text));
        collector.add(text, false, true, heardTo);
        auto utterances = collector.finish();
        report();
        return {std::move(utterances), collector.lastEnd() > 0 ? std::optional(collector.lastEnd()) : std::nullopt};
    };
    return {ResumingTranscription::run(duration, 10, progress, pass), false};
}

}  // namespace tessaloom
