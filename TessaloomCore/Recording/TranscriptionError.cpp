#include "TessaloomCore/Recording/TranscriptionError.hpp"

namespace tessaloom {

namespace {
constexpr const char* kDictationDisabled =
    "받아쓰기가 꺼져 있어요. 시스템 설정 → 키보드 → 받아쓰기를 켠 뒤 다시 받아쓰세요.";
constexpr const char* kSpeechDenied =
    "음성 인식 권한이 꺼져 있어요. 시스템 설정 → 개인정보 보호 및 보안 → 음성 인식에서 OMBRIK을 켜 주세요.";
}  // namespace

std::string TranscriptionError::message() const {
    switch (case_) {
        case Case::unavailable: return payload_;
        case Case::failed: return "받아쓰지 못했어요: " + payload_;
        case Case::dictationDisabled: return kDictationDisabled;
        case Case::speechDenied: return kSpeechDenied;
    }
    return payload_;
}

TranscriptionError TranscriptionError::restored(const std::optional<std::string>& stored) {
    if (!stored) return unavailable("받아쓰지 못했어요.");
    if (*stored == kDictationDisabled) return dictationDisabled();
    if (*stored == kSpeechDenied) return speechDenied();
    return unavailable(*stored);
}

}  // namespace tessaloom
