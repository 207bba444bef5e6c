#include "TessaloomCore/Connectors/ChatSecrets.hpp"

#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Support/Text.hpp"

namespace tessaloom {
namespace {

[[noreturn]] void unavailable(const SecretVaultError& e) {
    throw ChatToolError::unavailable(std::string("비밀번호 저장소(Secret Service)를 사용할 수 없습니다: ") + e.what());
}

}  // namespace

std::string ChatSecrets::load(const std::string& account) const {
    try {
        const auto value = vault_.read(account);
        if (!value || !Text::isValidUTF8(*value)) return "";
        return *value;
    } catch (const SecretVaultError& e) {
        unavailable(e);
    }
}

void ChatSecrets::save(const std::string& value, const std::string& account) const {
    const std::string text = Text::trimmed(value);
    try {
        if (text.empty())
            vault_.erase(account);
        else
            vault_.store(account, text);
    } catch (const SecretVaultError& e) {
        unavailable(e);
    }
}

}  // namespace tessaloom
