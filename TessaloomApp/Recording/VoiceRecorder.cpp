#include "TessaloomApp/Recording/VoiceRecorder.hpp"

#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace tessaloom {

namespace {

const char* serverOrNull(const std::string& server) { return server.empty() ? nullptr : server.c_str(); }

}  // namespace

AudioFormat VoiceRecorder::defaultInputFormat(const std::string& server) {
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "OMBRIK");
    struct Query {
        bool done = false;
        std::string source;
        AudioFormat format;
    } query;
    auto cleanup = [&] {
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_mainloop_free(loop);
    };
    auto run = [&](auto ready) {
        for (int i = 0; i < 2000 && !ready(); ++i)
            if (pa_mainloop_iterate(loop, 1, nullptr) < 0) return false;
        return ready();
    };
    if (pa_context_connect(context, serverOrNull(server), PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        cleanup();
        throw CaptureError(CaptureError::Case::noSoundServer);
    }
    const bool connected = run([&] {
        const auto s = pa_context_get_state(context);
        return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
    }) && pa_context_get_state(context) == PA_CONTEXT_READY;
    if (!connected) {
        cleanup();
        throw CaptureError(CaptureError::Case::noSoundServer);
    }
    pa_operation_unref(pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* user) {
            auto* q = static_cast<Query*>(user);
            if (info && info->default_source_name) q->source = info->default_source_name;
            q->done = true;
        },
        &query));
    run([&] { return query.done; });
    if (!query.source.empty()) {
        query.done = false;
        pa_operation_unref(pa_context_get_source_info_by_name(
            context, query.source.c_str(),
            [](pa_context*, const pa_source_info* info, int eol, void* user) {
                auto* q = static_cast<Query*>(user);
                if (info) q->format = {static_cast<int>(info->sample_spec.rate), info->sample_spec.channels};
                if (eol) q->done = true;
            },
            &query));
        run([&] { return query.done; });
    }
    cleanup();
    if (!query.format.usable()) throw CaptureError(CaptureError::Case::noInputDevice);
    return query.format;
}

// One recording's capture: its thread, its stream and its writer. Shared
// with the thread so that a stop that cannot wait for a blocked read still
// leaves the thread everything it touches.
struct VoiceRecorder::Capture {
    std::string server;
    std::shared_ptr<CaptureWriter> writer;
    std::atomic<bool> stopping{false};
    std::promise<void> finished;

    static pa_simple* open(const std::string& server, AudioFormat format) {
        pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<uint32_t>(format.sampleRate),
                            static_cast<uint8_t>(format.channels)};
        const auto bytes = static_cast<uint32_t>(bufferFrames * format.channels * sizeof(float));
        pa_buffer_attr attr{static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1),
                            static_cast<uint32_t>(-1), bytes};
        int error = 0;
        return pa_simple_new(serverOrNull(server), "OMBRIK", PA_STREAM_RECORD, nullptr, "녹음", &spec, nullptr,
                             &attr, &error);
    }

    // The device went away: follow the new default input into the same file.
    pa_simple* reopen() {
        while (!stopping) {
            try {
                const auto format = defaultInputFormat(server);
                writer->change(format);
                if (auto* stream = open(server, format)) return stream;
                AppLog::write("녹음: 입력 장치가 바뀐 뒤 다시 시작하지 못함 " + std::string("(stream)"));
            } catch (const Error& e) {
                AppLog::write("녹음: 입력 장치가 바뀐 뒤 다시 시작하지 못함 " + e.description());
            }
            for (int i = 0; i < 10 && !stopping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return nullptr;
    }

    void run(pa_simple* stream) {
        std::vector<float> buffer;
        while (!stopping && stream) {
            const auto format = writer->input();
            buffer.resize(static_cast<std::size_t>(bufferFrames * format.channels));
            int error = 0;
            if (pa_simple_read(stream, buffer.data(), buffer.size() * sizeof(float), &error) < 0) {
                pa_simple_free(stream);
                stream = reopen();
                continue;
            }
            if (!stopping) writer->write(buffer.data(), bufferFrames);
        }
        if (stream) pa_simple_free(stream);
        finished.set_value();
    }
};

VoiceRecorder::VoiceRecorder(std::string server) : server_(std::move(server)) {}

VoiceRecorder::~VoiceRecorder() { stop(); }

void VoiceRecorder::start(const std::filesystem::path& to, CaptureWriter::SampleSink samples) {
    std::lock_guard lock(mutex_);
    if (capture_) throw CaptureError(CaptureError::Case::engine, "already recording");
    Paths::createPrivateDirectories(to.parent_path());
    const auto format = defaultInputFormat(server_);
    auto capture = std::make_shared<Capture>();
    capture->server = server_;
    capture->writer = std::make_shared<CaptureWriter>(to, format, std::move(samples));
    pa_simple* stream = Capture::open(server_, format);
    if (!stream) {
        capture->writer->close();
        std::error_code ec;
        std::filesystem::remove(to, ec);
        throw CaptureError(CaptureError::Case::engine, "the input stream did not open");
    }
    std::thread([capture, stream] { capture->run(stream); }).detach();
    capture_ = std::move(capture);
}

double VoiceRecorder::stop() {
    std::shared_ptr<Capture> capture;
    {
        std::lock_guard lock(mutex_);
        capture = std::move(capture_);
    }
    if (!capture) return 0;
    capture->stopping = true;
    // A read returns within one buffer; a source that delivers nothing at all
    // is not waited for beyond this.
    capture->finished.get_future().wait_for(std::chrono::seconds(2));
    capture->writer->close();
    return capture->writer->secondsWritten();
}

bool VoiceRecorder::isRecording() const {
    std::lock_guard lock(mutex_);
    return capture_ != nullptr;
}

}  // namespace tessaloom
