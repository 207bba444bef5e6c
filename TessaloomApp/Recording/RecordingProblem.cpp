#include "TessaloomApp/Recording/RecordingProblem.hpp"

#include "TessaloomApp/Recording/VoiceRecorder.hpp"

namespace tessaloom {

RecordingProblem RecordingProblem::from(const TranscriptionError& error) {
    switch (error.kase()) {
        case TranscriptionError::Case::speechDenied: return speech();
        case TranscriptionError::Case::dictationDisabled: return dictation();
        default: return failed(error.message());
    }
}

std::string RecordingProblem::message() const {
    switch (case_) {
        case Case::failed: return text_;
        case Case::notBundled: return "녹음은 설치한 앱에서만 쓸 수 있어요";
        // No permission stands between the app and the microphone here: what
        // can be missing is the input itself.
        case Case::microphone: return "마이크를 찾지 못했어요. 마이크를 연결하고 소리 설정에서 입력 장치를 확인해 주세요";
        case Case::speech: return "음성 인식 권한이 꺼져 있어요";
        case Case::dictation: return "받아쓰기가 꺼져 있어요";
    }
    return text_;
}

std::optional<Permissions::Pane> RecordingProblem::settingsPane() const {
    switch (case_) {
        case Case::microphone: return Permissions::Pane::microphone;
        case Case::speech: return Permissions::Pane::speechRecognition;
        default: return std::nullopt;
    }
}

std::optional<RecordingProblem> SystemRecordingPermissions::check() {
    try {
        VoiceRecorder::defaultInputFormat(server_);
        return std::nullopt;
    } catch (const CaptureError&) {
        return RecordingProblem::microphone();
    }
}

}  // namespace tessaloom
