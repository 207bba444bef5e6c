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

QString instead(Session session, bool accessibility) {
    switch (session) {
        case Session::x11:
            return QStringLiteral("켜지 않으면 화면 내용과 스크린샷을 남기지 못해요");
        case Session::wlroots:
            // The compositor names its windows and tells idle time itself.
            return accessibility ? QStringLiteral("스크린샷과 화면 글자는 남지 않아요. 앱, 창 제목, 자리 비움은 기록하고 "
                                                  "창의 글자는 접근성으로 읽어요.")
                                 : QStringLiteral("스크린샷과 화면 글자는 남지 않아요. 앱, 창 제목, 자리 비움은 기록해요.");
        case Session::gnome:
            // Without the extension GNOME Shell still tells idle time.
            return accessibility ? QStringLiteral("스크린샷과 화면 글자는 남지 않아요. 앱, 창 제목과 창의 글자는 "
                                                  "접근성으로 읽고, 자리 비움은 GNOME이 알려 줘요.")
                                 : QStringLiteral("스크린샷과 화면 글자는 남지 않아요. 접근성을 켜면 앱, 창 제목과 "
                                                  "창의 글자를 읽어요.");
        case Session::kwin:
        case Session::other: break;
    }
    return accessibility ? QStringLiteral("스크린샷과 화면 글자, 자리 비움은 남지 않아요. 앱, 창 제목과 창의 글자는 "
                                          "접근성으로 읽어요.")
                         : QStringLiteral("스크린샷과 화면 글자, 자리 비움은 남지 않아요. 접근성을 켜면 앱, 창 제목과 "
                                          "창의 글자를 읽어요.");
}

bool restartHelps(Session session, bool accessibility) { return session == Session::kwin && accessibility; }

}  // namespace tessaloom::ScreenRecordingWords
