#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Platform/HTTPClient.hpp"

#include <limits>

namespace tessaloom {
namespace {

constexpr std::size_t kMaxJSONBytes = 2'000'000;

ChatToolError statusError(long status) {
    return ChatToolError::unavailable("외부 서비스 HTTP " + std::to_string(status) +
                                      ". API 키·권한·사용량을 확인하세요.");
}

}  // namespace

JSONValue ChatTools::json(const HTTPRequest& request, bool refuseRedirects, std::stop_token stop) {
    HTTPRequest sent = request;
    if (refuseRedirects) sent.followRedirects = false;
    // The size check below ends the transfer with the tools' own message.
    sent.maxBodyBytes = std::numeric_limits<std::size_t>::max();

    std::string body;
    bool refusedStatus = false;
    bool tooLarge = false;
    const long status = HTTPClient::shared().stream(sent, [&](long code, std::string_view bytes) {
        if (code < 200 || code > 299) {
            refusedStatus = true;  // the body of a refusal is not read
            return false;
        }
        if (body.size() + bytes.size() > kMaxJSONBytes) {
            tooLarge = true;
            return false;
        }
        body.append(bytes);
        return true;
    }, stop);
    if (refusedStatus || status < 200 || status > 299) throw statusError(status);
    if (tooLarge) throw ChatToolError::unavailable("외부 응답이 너무 큽니다.");
    try {
        return JSONValue::parse(body);
    } catch (const JSONError&) {
        // A sign-in or error page served as a success: the parser's own
        // English text means nothing to the user.
        throw ChatToolError::unavailable("외부 서비스의 응답을 읽을 수 없습니다. 주소와 권한을 확인하세요.");
    }
}

}  // namespace tessaloom
