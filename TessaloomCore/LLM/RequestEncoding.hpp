#pragma once
// The body of a model request as text. Include only from .cpp files: it
// brings in nlohmann/json.
#include "TessaloomCore/LLM/LLMClient.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace tessaloom::RequestEncoding {

// Outside text is repaired where it enters; text that still is no UTF-8
// fails the request as the client's own error, not as the JSON library's.
template <class JSON>
std::string encoded(const JSON& body) {
    try {
        return body.dump();
    } catch (const nlohmann::json::exception&) {
        throw LLMError::transport("요청에 UTF-8이 아닌 글자가 있어 보낼 수 없습니다");
    }
}

}  // namespace tessaloom::RequestEncoding
