#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom::Crypto {

// SHA-256 of the bytes, as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// Raw SHA-256 digest (32 bytes).
std::vector<unsigned char> sha256(std::string_view bytes);

// Cryptographically secure random bytes; throws when the generator fails.
std::vector<unsigned char> randomBytes(std::size_t count);

// A random (version 4) UUID in the usual text form, upper-case hexadecimal.
std::string uuidString();

std::string hex(const unsigned char* data, std::size_t size);
// Standard Base64 with "=" fill.
std::string base64(std::string_view bytes);
// Base64url without fill ("-" and "_" for "+" and "/").
std::string base64URL(std::string_view bytes);

}  // namespace tessaloom::Crypto
