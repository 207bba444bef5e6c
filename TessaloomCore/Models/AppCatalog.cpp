#include "TessaloomCore/Models/AppCatalog.hpp"

#include <algorithm>
#include <string>

namespace tessaloom::AppCatalog {
namespace {

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view s) {
    return std::find(set.begin(), set.end(), s) != set.end();
}

}  // namespace

bool isChrome(std::string_view bundle) {
    std::string lower(bundle);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower == "com.google.chrome" || lower.starts_with("com.google.chrome.") || contains(chromeDesktopIds, bundle);
}

bool isBrowser(std::string_view bundle) { return isChrome(bundle) || contains(browserBundles, bundle); }

bool isEditorBundle(std::string_view bundle) {
    for (auto prefix : editorBundlePrefixes)
        if (bundle.starts_with(prefix)) return true;
    return contains(editorDesktopIds, bundle);
}

}  // namespace tessaloom::AppCatalog
