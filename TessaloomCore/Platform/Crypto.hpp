#pragma once
#include <cstddef>
#include <optional>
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
// True for a UUID in its hyphenated text form (8-4-4-4-12 hexadecimal
// digits, either case).
bool isUUIDText(std::string_view text);

std::string hex(const unsigned char* data, std::size_t size);
// Standard Base64 with "=" fill.
std::string base64(std::string_view bytes);
// Base64url without fill ("-" and "_" for "+" and "/").
std::string base64URL(std::string_view bytes);

// The bytes of standard base64 with padding; none for any other character,
// a missing or misplaced "=", or a length that is no multiple of 4.
std::optional<std::string> base64Decoded(std::string_view text);

}  // namespace tessaloom::Crypto
