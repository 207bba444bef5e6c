#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

// Resource keys: one text key per resource, the same however the resource was
// reached, because rows, batches and the work graph recognise a resource by it.
// Key forms: a canonical web address, "local:" + port + path, "arxiv:" + id,
// "doi:" + DOI, a video watch address, "file:" + path ("file:~" below home).
namespace tessaloom::URINormalizer {

// Query parameters that only say where a visitor came from; compared with the
// lower-cased parameter name. Names beginning "utm_" are dropped as well.
inline constexpr std::array<std::string_view, 17> trackingParams = {
    "fbclid", "gclid", "gclsrc", "dclid", "msclkid", "yclid", "mc_cid", "mc_eid", "igshid",
    "ref", "ref_src", "ref_url", "si", "spm", "_hsenc", "_hsmi", "vero_id",
};

inline constexpr std::array<std::string_view, 5> localHosts = {
    "localhost", "127.0.0.1", "0.0.0.0", "::1", "[::1]",
};

inline constexpr std::string_view arxivPathPattern =
    R"(^/(?:abs|pdf)/([0-9]{4}\.[0-9]{4,5})(?:v[0-9]+)?(?:\.pdf)?/?$)";
inline constexpr std::string_view arxivFileNamePattern = R"(^([0-9]{4}\.[0-9]{4,5})(v[0-9]+)?(\.pdf)?$)";

// The canonical key of a web address. Anything that is not an http or https
// address with a host comes back trimmed and otherwise unchanged; a "file://"
// address becomes a "file:" key relative to the current user's home folder.
std::string normalize(std::string_view url);

// The "file:" key of a path or "file://" address.
std::string normalize(std::string_view filePath, std::string_view home);

// An address that opens the resource of a key, or none for keys that name
// nothing openable ("code:", "project:", "chat:", "recording:", …).
std::optional<std::string> openableURL(std::string_view key, std::string_view home);

// The arXiv identifier of a PDF file name such as "2401.12345v2.pdf", without
// version and extension.
std::optional<std::string> arxivID(std::string_view fileName);

}  // namespace tessaloom::URINormalizer
