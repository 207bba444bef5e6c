#include "TessaloomCore/Chat/UncheckedFileRefusal.hpp"

#include "TessaloomCore/Support/NameText.hpp"

namespace tessaloom {

ChatToolError uncheckedFileRefusal(const std::filesystem::path& unreadable, RefusedUse use) {
    const char* notDone = use == RefusedUse::addToLibrary ? "보관함에 추가하지" : "읽지";
    return ChatToolError::unavailable(std::string("이름이 여럿인 이 파일이 인증 정보 파일과 같은 파일인지 확인하지 못해 ") +
                                      notDone + " 않았습니다. " + NameText::inSentence(unreadable.string()) +
                                      " 폴더를 읽을 수 없었습니다. 그 폴더의 소유자나 권한을 바로잡은 뒤 다시 시도하면 "
                                      "그때 확인합니다.");
}

}  // namespace tessaloom
