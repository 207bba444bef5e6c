#include "TessaloomApp/Desktop/SpeechModelDownload.hpp"

#include "TessaloomApp/Recording/WhisperEngine.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"

#include <QCoreApplication>
#include <QMetaObject>

#include <cmath>
#include <filesystem>

namespace tessaloom {
namespace {

std::filesystem::path modelsFolder() { return TLDatabase::defaultDirectory() / "models"; }

}  // namespace

SpeechModelDownload& SpeechModelDownload::shared() {
    // The HTTP client the download uses is made first, so that it outlives
    // the download at exit.
    HTTPClient::shared();
    static SpeechModelDownload download;
    return download;
}

SpeechModelDownload::SpeechModelDownload() {
    // Made on whichever thread asks first; it reports on the main thread.
    if (auto* app = QCoreApplication::instance()) moveToThread(app->thread());
}

SpeechModelDownload::~SpeechModelDownload() {
    worker_.request_stop();
    if (worker_.joinable()) worker_.join();
}

std::uint64_t SpeechModelDownload::modelSize() { return WhisperModelFile::small().size; }

bool SpeechModelDownload::modelPresent() {
    std::error_code ec;
    return std::filesystem::file_size(modelsFolder() / WhisperModelFile::small().fileName, ec) == modelSize() && !ec;
}

QString SpeechModelDownload::sizeText() {
    return QStringLiteral("약 %1MB").arg(std::llround(static_cast<double>(modelSize()) / 1e6));
}

QString SpeechModelDownload::failureText() {
    return QStringLiteral("모델을 받지 못했어요. 연결을 확인한 뒤 다시 시도해 주세요. 녹음은 지금도 돼요.");
}

void SpeechModelDownload::start() {
    std::lock_guard lock(mutex_);
    if (status_.running) return;
    if (worker_.joinable()) worker_.join();  // the last one has ended
    status_ = Status{true, 0, std::nullopt};
    shownPercent_ = 0;
    QMetaObject::invokeMethod(this, [this] { emit changed(); }, Qt::QueuedConnection);
    worker_ = std::jthread([this](std::stop_token stop) {
        Status end;
        try {
            WhisperModelStore(modelsFolder(), WhisperModelFile::small())
                .ensure([this](double fraction) { update(Status{true, std::clamp(fraction, 0.0, 1.0), std::nullopt}); },
                        stop);
        } catch (const CancellationError&) {
            AppLog::write("받아쓰기 모델 내려받기를 멈춤");
        } catch (const std::exception& e) {
            AppLog::write(std::string("받아쓰기 모델을 내려받지 못함: ") + e.what());
            if (!stop.stop_requested()) end.failure = failureText();
        }
        update(end);
    });
}

void SpeechModelDownload::cancel() {
    std::lock_guard lock(mutex_);
    if (status_.running) worker_.request_stop();
}

SpeechModelDownload::Status SpeechModelDownload::status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

void SpeechModelDownload::update(const Status& next) {
    {
        std::lock_guard lock(mutex_);
        // Progress is told once a whole percent.
        const int percent = static_cast<int>(std::floor(next.fraction * 100));
        if (next.running && status_.running && percent == shownPercent_) return;
        shownPercent_ = percent;
        status_ = next;
    }
    QMetaObject::invokeMethod(this, [this] { emit changed(); }, Qt::QueuedConnection);
}

}  // namespace tessaloom
