#include "TessaloomApp/State/GnomeExtensionAccess.hpp"

#include <QPointer>

#include <utility>

namespace tessaloom {
namespace Extension = Wayland::GnomeExtension;

GnomeExtensionAccess::GnomeExtensionAccess(QObject* parent) : GnomeExtensionAccess(GnomeExtensionDesktop::session(), parent) {}

GnomeExtensionAccess::GnomeExtensionAccess(Desktop desktop, QObject* parent)
    : QObject(parent), desktop_(std::move(desktop)) {}

GnomeExtensionAccess::~GnomeExtensionAccess() = default;

void GnomeExtensionAccess::setFixed(bool applies, const Status& status) {
    fixed_ = true;
    ++generation_;
    applies_ = applies;
    status_ = status;
    busy_ = false;
    emit changed();
}

bool GnomeExtensionAccess::installed() const {
    return status_ && (status_->state == Extension::State::enabled || status_->state == Extension::State::disabled);
}

bool GnomeExtensionAccess::offered() const {
    if (!status_ || status_->state == Extension::State::unavailable) return false;
    return applies_ || installed();
}

void GnomeExtensionAccess::refresh() {
    if (fixed_ || busy_) return;
    run({}, {});
}

void GnomeExtensionAccess::install() {
    if (fixed_ || busy_) return;
    run(desktop_.install, QStringLiteral("확장을 설치하지 못했어요. GNOME Shell의 버전을 알 수 없거나(43 이상이 필요해요) "
                                         "~/.local/share/gnome-shell/extensions에 쓰지 못했어요."));
}

void GnomeExtensionAccess::remove() {
    if (fixed_ || busy_) return;
    run(desktop_.remove, QStringLiteral("확장을 지우지 못했어요. ~/.local/share/gnome-shell/extensions의 폴더를 직접 "
                                        "지워 주세요."));
}

void GnomeExtensionAccess::run(std::function<bool()> change, QString failure) {
    const std::uint64_t generation = ++generation_;
    if (change) {
        busy_ = true;
        failure_.reset();
        emit changed();
    }
    QPointer<GnomeExtensionAccess> self(this);
    jobs_.start([self, generation, change = std::move(change), failure = std::move(failure),
                 desktop = desktop_](std::stop_token stop) {
        std::optional<QString> failed;
        if (change && !change()) failed = failure;
        if (stop.stop_requested()) return;
        const bool applies = desktop.applies && desktop.applies();
        const Status status = desktop.read ? desktop.read() : Status{};
        QMetaObject::invokeMethod(
            self,
            [self, generation, applies, status, failed] {
                if (self) self->take(generation, applies, status, failed);
            },
            Qt::QueuedConnection);
    });
}

void GnomeExtensionAccess::take(std::uint64_t generation, bool applies, Status status, std::optional<QString> failure) {
    if (generation != generation_) return;
    const bool wasBusy = std::exchange(busy_, false);
    if (wasBusy) failure_ = failure;
    if (!wasBusy && applies == applies_ && status_ == status) return;
    applies_ = applies;
    status_ = status;
    if (offered()) watch();
    emit changed();
}

void GnomeExtensionAccess::watch() {
    if (watching_ || !desktop_.watch) return;
    watching_ = true;
    QPointer<GnomeExtensionAccess> self(this);
    jobs_.start([self, watch = desktop_.watch](std::stop_token stop) {
        watch(stop, [self] {
            QMetaObject::invokeMethod(self, [self] { if (self) self->refresh(); }, Qt::QueuedConnection);
        });
    });
}

GnomeExtensionAccess::Face GnomeExtensionAccess::face(const RecordingReach::Facts& facts, bool away) const {
    using Item = RecordingReach::Item;
    Face f;
    if (!status_) return f;
    const Status& s = *status_;
    const bool seen = facts.pictured;
    // Without the extension accessibility still names the windows, as far
    // as the user's switches let it read them, and the Shell tells idle
    // time.
    RecordingReach::Facts meanwhile = facts;
    meanwhile.namer = facts.accessibility ? RecordingReach::Namer::accessibility : RecordingReach::Namer::nobody;
    meanwhile.pictured = false;
    const QString missing =
        facts.accessibility
            ? QStringLiteral("스크린샷과 화면 글자가 남지 않아요. ") +
                  QString::fromStdString(RecordingReach::listed(RecordingReach::kept(meanwhile),
                                                                {Item::app, Item::title, Item::windowText},
                                                                KoreanParticle::Kind::topic)) +
                  QStringLiteral(" 접근성으로 읽고, 자리 비움은 GNOME이 알려 줘요.")
            : QStringLiteral("앱, 창 제목, 스크린샷이 남지 않아요.");
    f.detail = QStringLiteral("GNOME은 맨 앞의 창을 다른 프로그램에 알려 주지 않아요. OMBRIK 확장을 설치하면 앱, 창 제목, "
                              "스크린샷을 이 컴퓨터 안에서 OMBRIK에만 알려요.");
    if (s.userExtensionsDisabled) {
        f.warn = QStringLiteral("GNOME에서 사용자 확장이 모두 꺼져 있어요. ‘확장’ 앱에서 사용자 확장을 켜고 다시 "
                                "로그인하면 창이 보여요.");
        f.offerInstall = !installed();
        return f;
    }
    // Switched off in GNOME's Extensions: it is there, and turned on again
    // where it was turned off. The collectors may not have noticed yet.
    if (s.state == Extension::State::disabled || s.loaded == Extension::Loaded::off) {
        f.warn = QStringLiteral("OMBRIK 확장이 GNOME의 ‘확장’ 앱에서 꺼져 있어요. 그곳에서 다시 켜면 창이 보여요. 그때까지 ") +
                 missing;
        return f;
    }
    if (s.loaded == Extension::Loaded::failed) {
        f.warn = QStringLiteral("GNOME이 확장을 불러오지 못했어요. 확장을 지웠다가 다시 설치하면 다음 로그인부터 다시 "
                                "시도해요.");
        return f;
    }
    // Removed (GNOME's Extensions unloads it too) or never installed: it
    // comes back only by installing it again.
    if (!installed()) {
        f.warn = QStringLiteral("설치하면 GNOME이 다음 로그인부터 확장을 켜요. 설치하지 않으면 ") + missing;
        f.offerInstall = true;
        return f;
    }
    if (seen) {
        f.detail = QStringLiteral("OMBRIK 확장이 맨 앞의 창을 이 컴퓨터 안에서 OMBRIK에만 알려 줘요.");
        return f;
    }
    if (s.loaded == Extension::Loaded::running) {
        if (s.allowsThisProgram) {
            // The Shell runs it, and it has not answered for longer than
            // a restart takes: its watch did not start.
            if (away) {
                f.warn = QStringLiteral("OMBRIK 확장이 켜져 있지만 답하지 않아요. ‘확장’ 앱에서 껐다가 다시 켜거나 다시 "
                                        "로그인하면 창이 보여요. 그때까지 ") +
                         missing;
                return f;
            }
            // Switched on again: the collectors reach it at their next try.
            f.warn = QStringLiteral("OMBRIK 확장이 켜져 있어요. 곧 맨 앞의 창을 알려 줘요.");
            return f;
        }
        // It runs, but not for this program (installed by an OMBRIK elsewhere).
        f.warn = QStringLiteral("확장이 다른 위치의 OMBRIK에 답하고 있어요. 다시 설치하면 다음 로그인부터 이 OMBRIK에 "
                                "답해요.");
        f.offerInstall = true;
        return f;
    }
    // Installed and enabled, and the Shell does not run it: from the next
    // login on.
    f.waiting = true;
    f.warn = QStringLiteral("설치했어요. GNOME은 다음 로그인부터 확장을 켜요. 그때까지 ") + missing;
    return f;
}

}  // namespace tessaloom
