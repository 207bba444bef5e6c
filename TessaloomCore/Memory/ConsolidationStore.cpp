#include "TessaloomCore/Memory/ConsolidationStore.hpp"

#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Storage/Connection.hpp"

namespace tessaloom::ConsolidationStore {

std::string storePrompt(const std::string& prompt, Connection& c) {
    std::string hash = Crypto::sha256Hex(prompt);
    c.run("INSERT OR IGNORE INTO prompt_blobs(hash, text) VALUES (?, ?)", hash, prompt);
    return hash;
}

}  // namespace tessaloom::ConsolidationStore
