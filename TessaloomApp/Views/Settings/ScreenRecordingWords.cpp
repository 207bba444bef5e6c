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

}  // namespace tessaloom::ScreenRecordingWords
