#include "TessaloomCollectors/ContextSnapshot.hpp"

#include "TessaloomCore/Models/AppCatalog.hpp"
#include "TessaloomCore/Support/Text.hpp"

namespace tessaloom {

bool ContextSnapshot::sameContext(const std::optional<ContextSnapshot>& other) const {
    if (!other) return false;
    return pid == other->pid && windowFrame == other->windowFrame && screenWindowID == other->screenWindowID &&
           appBundle == other->appBundle && windowTitle == other->windowTitle && url == other->url &&
           docPath == other->docPath;
}

namespace BrowserURL {

bool isBrowser(std::string_view bundle) { return AppCatalog::isBrowser(bundle); }

bool registersWebLinks(const std::vector<std::string>& mimeTypes) {
    for (const auto& type : mimeTypes) {
        const std::string lower = Text::lowercased(type);
        if (lower == "x-scheme-handler/http" || lower == "x-scheme-handler/https") return true;
    }
    return false;
}

}  // namespace BrowserURL
}  // namespace tessaloom
