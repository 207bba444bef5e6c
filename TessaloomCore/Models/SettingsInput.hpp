#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What the settings screens accept in their text fields. Each check returns
// none for an acceptable value, else the Korean message the screen shows
// beside the field; a refused value is never saved.
namespace tessaloom::SettingsInput {

// Bytes of UTF-8. Far above any real address, key or model name, low enough
// that a pasted file never reaches the settings file or the keyring.
inline constexpr std::size_t kMaxAddress = 2048;
inline constexpr std::size_t kMaxKey = 4096;
inline constexpr std::size_t kMaxModel = 200;

// A server address: after trimming, an http or https URL with a host.
std::optional<std::string> addressProblem(std::string_view text);
// An API key; empty is allowed (no key).
std::optional<std::string> keyProblem(std::string_view text);
// A model name; empty is allowed.
std::optional<std::string> modelProblem(std::string_view text);

// The text without white space and line breaks at either end.
std::string trimmed(std::string_view text);

}  // namespace tessaloom::SettingsInput
