#pragma once
#include <QObject>
#include <QString>

#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

namespace tessaloom {

// The one download of the on-device speech model, in the background, and
// only when the user asks for it: it is large (about 490 MB), so what asks
// for it says its size first, the first-run sheet shows its progress and
// lets the user stop it, and it says what still works when it fails.
class SpeechModelDownload : public QObject {
    Q_OBJECT
public:
    struct Status {
        bool running = false;
        double fraction = 0;            // of the model's bytes, while running
        std::optional<QString> failure;  // the last attempt's, in the user's words
        bool operator==(const Status&) const = default;
    };

    static SpeechModelDownload& shared();
    // The model's size in bytes, and as the user reads it ("약 488MB").
    static std::uint64_t modelSize();
    static QString sizeText();
    // Whether the checked model file is in place.
    static bool modelPresent();
    // What the user reads when the model cannot be had: why, and what works
    // without it.
    static QString failureText();

    // Starts the download unless one runs; callable from any thread.
    void start();
    // Stops a running download; it ends without a failure.
    void cancel();
    Status status() const;

signals:
    // The status changed: a start, a step of progress, the end. Emitted on
    // the main thread.
    void changed();

private:
    SpeechModelDownload();
    ~SpeechModelDownload() override;
    void update(const Status& next);

    mutable std::mutex mutex_;
    Status status_;
    int shownPercent_ = -1;
    std::jthread worker_;  // last: it ends before the rest goes
};

}  // namespace tessaloom
