#include "TessaloomApp/Recording/CaptureWriter.hpp"

#include "TessaloomCore/Storage/AppLog.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <system_error>

namespace tessaloom {

std::string CaptureError::description() const {
    switch (case_) {
        case Case::noSoundServer:
            return "소리 서버에 연결하지 못했어요. PulseAudio나 PipeWire가 실행 중인지 확인해 주세요.";
        case Case::noInputDevice:
            return "녹음할 입력 장치를 찾지 못했어요. 마이크를 연결하고 소리 설정에서 입력 장치를 확인해 주세요.";
        case Case::file: return "녹음 파일을 쓰지 못했어요: " + detail_;
        case Case::engine: return "녹음을 시작하지 못했어요: " + detail_;
    }
    return detail_;
}

namespace {

std::string avText(int code) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

struct SwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
using Swr = std::unique_ptr<SwrContext, SwrFree>;

// A resampler from the input format to float mono at `rate`, mixing every
// input channel into the one output channel at full weight (a sum).
Swr makeConverter(AudioFormat in, int rate) {
    if (!in.usable()) throw CaptureError(CaptureError::Case::noInputDevice);
    AVChannelLayout inLayout, outLayout = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_default(&inLayout, in.channels);
    SwrContext* raw = nullptr;
    int rc = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, rate, &inLayout, AV_SAMPLE_FMT_FLT,
                                 in.sampleRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    Swr swr(raw);
    if (rc < 0) throw CaptureError(CaptureError::Case::file, avText(rc));
    std::vector<double> matrix(static_cast<std::size_t>(in.channels), 1.0);
    if ((rc = swr_set_matrix(swr.get(), matrix.data(), in.channels)) < 0 || (rc = swr_init(swr.get())) < 0)
        throw CaptureError(CaptureError::Case::file, avText(rc));
    return swr;
}

// Converts one buffer; the converter keeps its state (held-back frames)
// from one buffer to the next.
int convert(SwrContext* swr, int inRate, int outRate, const float* in, int frames, std::vector<float>& out) {
    const auto capacity = av_rescale_rnd(swr_get_delay(swr, inRate) + frames, outRate, inRate, AV_ROUND_UP) + 1024;
    out.resize(static_cast<std::size_t>(capacity));
    auto* outPtr = reinterpret_cast<uint8_t*>(out.data());
    const auto* inPtr = reinterpret_cast<const uint8_t*>(in);
    const int n = swr_convert(swr, &outPtr, static_cast<int>(capacity), in ? &inPtr : nullptr, frames);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return n;
}

}  // namespace

struct CaptureWriter::Impl {
    AudioFormat input;
    Swr toFile, toSpeech;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVPacket* packet = nullptr;
    std::int64_t nextPts = 0;
    std::int64_t framesWritten = 0;
    bool open = false;
    std::vector<float> fileBuffer;

    ~Impl() {
        av_packet_free(&packet);
        if (fifo) av_audio_fifo_free(fifo);
        avcodec_free_context(&codec);
        if (format) {
            if (format->pb) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Encodes whole frames from the queue; with `flush`, the rest and the
    // encoder's tail too.
    void encode(bool flush) {
        const int frameSize = codec->frame_size;
        while (av_audio_fifo_size(fifo) >= frameSize || (flush && av_audio_fifo_size(fifo) > 0)) {
            AVFrame* frame = av_frame_alloc();
            frame->nb_samples = std::min(frameSize, av_audio_fifo_size(fifo));
            frame->format = codec->sample_fmt;
            frame->sample_rate = fileRate;
            av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
            int rc = av_frame_get_buffer(frame, 0);
            if (rc >= 0) {
                av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), frame->nb_samples);
                frame->pts = nextPts;
                nextPts += frame->nb_samples;
                rc = avcodec_send_frame(codec, frame);
            }
            av_frame_free(&frame);
            if (rc < 0) throw CaptureError(CaptureError::Case::file, avText(rc));
            drain();
        }
        if (flush) {
            avcodec_send_frame(codec, nullptr);
            drain();
        }
    }

    void drain() {
        while (true) {
            int rc = avcodec_receive_packet(codec, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
            if (rc < 0) throw CaptureError(CaptureError::Case::file, avText(rc));
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            rc = av_interleaved_write_frame(format, packet);
            if (rc < 0) throw CaptureError(CaptureError::Case::file, avText(rc));
        }
    }
};

CaptureWriter::CaptureWriter(const std::filesystem::path& file, AudioFormat input, SampleSink samples)
    : impl_(std::make_unique<Impl>()), samples_(std::move(samples)) {
    // FFmpeg's own notes (encoder statistics) would go to the terminal.
    av_log_set_level(AV_LOG_ERROR);
    auto& m = *impl_;
    m.input = input;
    auto fail = [](int rc) { throw CaptureError(CaptureError::Case::file, avText(rc)); };
    int rc = avformat_alloc_output_context2(&m.format, nullptr, "ipod", file.c_str());
    if (rc < 0) fail(rc);
    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) throw CaptureError(CaptureError::Case::file, "AAC encoder missing");
    m.codec = avcodec_alloc_context3(aac);
    m.codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m.codec->sample_rate = fileRate;
    m.codec->bit_rate = fileBitRate;
    m.codec->time_base = {1, fileRate};
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&m.codec->ch_layout, &mono);
    if (m.format->oformat->flags & AVFMT_GLOBALHEADER) m.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((rc = avcodec_open2(m.codec, aac, nullptr)) < 0) fail(rc);
    m.stream = avformat_new_stream(m.format, nullptr);
    m.stream->time_base = {1, fileRate};
    if ((rc = avcodec_parameters_from_context(m.stream->codecpar, m.codec)) < 0) fail(rc);
    if ((rc = avio_open(&m.format->pb, file.c_str(), AVIO_FLAG_WRITE)) < 0) fail(rc);
    std::error_code ec;
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
    AVDictionary* options = nullptr;
    // Fragments of about a second, each pushed to the file as it is cut: a
    // crash leaves a playable file that lacks at most the last second.
    av_dict_set(&options, "movflags", "empty_moov+default_base_moof", 0);
    av_dict_set(&options, "frag_duration", "1000000", 0);
    av_dict_set(&options, "flush_packets", "1", 0);
    rc = avformat_write_header(m.format, &options);
    av_dict_free(&options);
    if (rc < 0) fail(rc);
    m.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, 4 * fileRate);
    m.packet = av_packet_alloc();
    m.toFile = makeConverter(input, fileRate);
    m.toSpeech = makeConverter(input, speechRate);
    m.open = true;
}

CaptureWriter::~CaptureWriter() { close(); }

void CaptureWriter::write(const float* frames, int frameCount) {
    std::vector<float> speech;
    {
        std::lock_guard lock(mutex_);
        auto& m = *impl_;
        if (!m.open || frameCount <= 0) return;
        try {
            const int n = convert(m.toFile.get(), m.input.sampleRate, fileRate, frames, frameCount, m.fileBuffer);
            if (n > 0) {
                float* data = m.fileBuffer.data();
                if (av_audio_fifo_write(m.fifo, reinterpret_cast<void**>(&data), n) < n)
                    throw CaptureError(CaptureError::Case::file, "audio queue full");
                m.encode(false);
                m.framesWritten += n;
            }
        } catch (const Error& e) {
            AppLog::write("녹음 파일 쓰기 실패: " + e.description());
        }
        // A fresh list each time: the receiver keeps it.
        if (samples_) convert(m.toSpeech.get(), m.input.sampleRate, speechRate, frames, frameCount, speech);
    }
    if (!speech.empty()) samples_(std::move(speech));
}

void CaptureWriter::change(AudioFormat input) {
    auto toFile = makeConverter(input, fileRate);
    auto toSpeech = makeConverter(input, speechRate);
    std::lock_guard lock(mutex_);
    impl_->input = input;
    impl_->toFile = std::move(toFile);
    impl_->toSpeech = std::move(toSpeech);
}

void CaptureWriter::close() {
    std::lock_guard lock(mutex_);
    auto& m = *impl_;
    if (!m.open) return;
    m.open = false;
    try {
        m.encode(true);
    } catch (const Error& e) {
        AppLog::write("녹음 파일 쓰기 실패: " + e.description());
    }
    av_write_trailer(m.format);
    avio_closep(&m.format->pb);
}

AudioFormat CaptureWriter::input() const {
    std::lock_guard lock(mutex_);
    return impl_->input;
}

std::int64_t CaptureWriter::framesWritten() const {
    std::lock_guard lock(mutex_);
    return impl_->framesWritten;
}

namespace {

struct Input {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    int stream = -1;
    ~Input() {
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }
    bool open(const std::filesystem::path& file, bool decode) {
        if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return false;
        if (avformat_find_stream_info(format, nullptr) < 0) return false;
        const AVCodec* decoder = nullptr;
        stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (stream < 0) return false;
        if (!decode) return true;
        codec = avcodec_alloc_context3(decoder);
        return codec && avcodec_parameters_to_context(codec, format->streams[stream]->codecpar) >= 0 &&
               avcodec_open2(codec, decoder, nullptr) >= 0;
    }
};

}  // namespace

std::optional<double> AudioFileInfo::duration(const std::filesystem::path& file) {
    Input in;
    if (!in.open(file, false)) return std::nullopt;
    const AVStream* st = in.format->streams[in.stream];
    // The packets' own durations: a file cut off by a crash has no index
    // that says how long it is.
    std::int64_t ticks = 0;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(in.format, packet) >= 0) {
        if (packet->stream_index == in.stream) ticks += packet->duration;
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    const int rate = st->codecpar->sample_rate;
    double seconds = static_cast<double>(ticks) * av_q2d(st->time_base);
    if (rate > 0) seconds -= static_cast<double>(st->codecpar->initial_padding) / rate;
    if (!(seconds > 0)) return std::nullopt;
    return seconds;
}

namespace {

// Decodes the whole file into float samples at `rate` (the file's own when
// 0) with `channels` channels (the file's own when 0; one channel sums all).
AudioFileInfo::Frames decodeAll(const std::filesystem::path& file, int rate, int channels) {
    Input in;
    if (!in.open(file, true)) throw CaptureError(CaptureError::Case::file, "cannot read " + file.string());
    const int inChannels = std::max(in.codec->ch_layout.nb_channels, 1);
    AudioFormat format{rate ? rate : in.codec->sample_rate, channels ? channels : inChannels};
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, format.channels);
    SwrContext* raw = nullptr;
    const int rc = swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, format.sampleRate, &in.codec->ch_layout,
                                       in.codec->sample_fmt, in.codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    if (rc < 0) throw CaptureError(CaptureError::Case::file, avText(rc));
    Swr swr(raw);
    if (format.channels == 1) {
        std::vector<double> matrix(static_cast<std::size_t>(inChannels), 1.0);
        swr_set_matrix(swr.get(), matrix.data(), inChannels);
    }
    if (swr_init(swr.get()) < 0) throw CaptureError(CaptureError::Case::file, "resampler");
    AudioFileInfo::Frames out{format, {}};
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto take = [&](const uint8_t** data, int count) {
        const auto capacity = av_rescale_rnd(swr_get_delay(swr.get(), in.codec->sample_rate) + count,
                                             format.sampleRate, in.codec->sample_rate, AV_ROUND_UP) + 16;
        const auto at = out.samples.size();
        out.samples.resize(at + static_cast<std::size_t>(capacity * format.channels));
        auto* dst = reinterpret_cast<uint8_t*>(out.samples.data() + at);
        const int n = swr_convert(swr.get(), &dst, static_cast<int>(capacity), data, count);
        out.samples.resize(at + static_cast<std::size_t>(std::max(n, 0) * format.channels));
    };
    auto receive = [&] {
        while (avcodec_receive_frame(in.codec, frame) >= 0) {
            take(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
            av_frame_unref(frame);
        }
    };
    while (av_read_frame(in.format, packet) >= 0) {
        if (packet->stream_index == in.stream && avcodec_send_packet(in.codec, packet) >= 0) receive();
        av_packet_unref(packet);
    }
    avcodec_send_packet(in.codec, nullptr);
    receive();
    take(nullptr, 0);
    av_frame_free(&frame);
    av_packet_free(&packet);
    return out;
}

}  // namespace

std::vector<float> AudioFileInfo::speechSamples(const std::filesystem::path& file) {
    return decodeAll(file, CaptureWriter::speechRate, 1).samples;
}

AudioFileInfo::Frames AudioFileInfo::frames(const std::filesystem::path& file) { return decodeAll(file, 0, 0); }

}  // namespace tessaloom
