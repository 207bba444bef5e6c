#include "TessaloomApp/State/ShownFailure.hpp"

#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Support/Error.hpp"
#include "TessaloomCore/Support/SecretText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <new>

namespace tessaloom {

std::string shownFailure(const std::exception& e, std::string_view action) {
    AppLog::write(std::string(action) + ": " + Text::prefix(SecretText::masked(e.what()), 300));
    if (const auto* ours = dynamic_cast<const Error*>(&e)) return ours->description();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return "메모리가 부족해 마치지 못했습니다. 다른 프로그램을 닫은 뒤 다시 시도하세요.";
    return "예상하지 못한 문제가 생겨 마치지 못했습니다. 다시 해도 안 되면 앱을 다시 시작하세요.";
}

std::string filesLeftNotice(std::string_view done, std::size_t files) {
    return std::string(done) + " 파일 " + std::to_string(files) +
           "개는 디스크가 연결되어 있지 않거나 폴더에 쓸 수 없어 아직 남아 있어요. 지울 수 있게 되면 지울게요.";
}

}  // namespace tessaloom
