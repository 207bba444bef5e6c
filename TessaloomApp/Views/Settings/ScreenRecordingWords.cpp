#include "TessaloomApp/Views/Settings/ScreenRecordingWords.hpp"

namespace tessaloom::ScreenRecordingWords {

using Session = CollectorAccess::Session;

QString why(Session session) {
    switch (session) {
        case Session::x11: return QStringLiteral("X 디스플레이가 없어요");
        case Session::gnome: return QStringLiteral("GNOME에 OMBRIK 확장이 켜져 있지 않아요");
        case Session::kwin: return QStringLiteral("KWin이 OMBRIK의 창 스크립트에 답하지 않아요");
        case Session::wlroots: return QStringLiteral("이 데스크톱은 창 하나만 찍지 못해요");
        case Session::other: break;
    }
    return QStringLiteral("이 Wayland 데스크톱은 창을 찍지 못해요");
}

bool restartHelps(Session session, bool accessibility) { return session == Session::kwin && accessibility; }

std::optional<QString> firstRunNote(Session session, bool pictured) {
    if (session == Session::gnome)
        return QStringLiteral("GNOME 확장은 설치한 뒤 다음 로그인부터 켜지고, 설정에서 언제든 지울 수 있어요.");
    if (pictured) return QStringLiteral("화면 기록은 따로 허용하지 않아도 이 데스크톱에서 바로 돼요.");
    if (session == Session::wlroots || session == Session::other)
        return QStringLiteral("화면 기록은 X11 세션과 KDE Plasma, OMBRIK 확장을 설치한 GNOME에서 할 수 있어요.");
    return std::nullopt;
}

}  // namespace tessaloom::ScreenRecordingWords
