#include "TessaloomApp/Views/Settings/AccessibilityWords.hpp"

namespace tessaloom::AccessibilityWords {

// The accessibility bus comes with at-spi2-core, under that name on every
// distribution; programs already running join it only when they start
// again, hence the new login.
std::optional<QString> howToTurnOn(bool on, bool bus) {
    if (on) return std::nullopt;
    if (bus) return QStringLiteral("접근성은 허용하기를 누르면 바로 켜져요.");
    return QStringLiteral("이 데스크톱에는 접근성 버스가 없어요. at-spi2-core를 설치하고 다시 로그인하면 접근성을 켤 수 있어요.");
}

std::optional<QString> failure(CollectorAccess::Enabled answer) {
    using Enabled = CollectorAccess::Enabled;
    switch (answer) {
        case Enabled::on: break;
        case Enabled::settingsOpened:
            return QStringLiteral("바로 켜지 못해 데스크톱 설정의 접근성을 열었어요. 거기서 켜 주세요.");
        case Enabled::off: return QStringLiteral("접근성을 켜지 못했어요. 데스크톱 설정의 접근성에서 켜 주세요.");
        case Enabled::noBus:
            return QStringLiteral("접근성 버스가 없어 켜지 못했어요. at-spi2-core를 설치하고 다시 로그인한 뒤 켜 주세요.");
    }
    return std::nullopt;
}

}  // namespace tessaloom::AccessibilityWords
