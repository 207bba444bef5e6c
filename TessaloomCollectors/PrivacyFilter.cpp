#include "TessaloomCollectors/PrivacyFilter.hpp"

#include "TessaloomCollectors/ContextSnapshot.hpp"
#include "TessaloomCore/Ontology/AppCatalog.hpp"
#include "TessaloomCore/Support/Text.hpp"

namespace tessaloom {

const std::set<std::string>& PrivacyFilter::defaultExcludedBundles() {
    static const std::set<std::string> set = [] {
        std::set<std::string> s;
        for (const auto& app : AppCatalog::defaultExcludedApps) s.emplace(app.id);
        return s;
    }();
    return set;
}

const std::map<std::string, std::string>& PrivacyFilter::defaultNames() {
    static const std::map<std::string, std::string> names = [] {
        std::map<std::string, std::string> m;
        for (const auto& app : AppCatalog::defaultExcludedApps) m.emplace(app.id, app.name);
        return m;
    }();
    return names;
}

const std::set<std::string>& PrivacyFilter::alwaysExcludedBundles() {
    static const std::set<std::string> set(AppCatalog::alwaysExcludedApps.begin(), AppCatalog::alwaysExcludedApps.end());
    return set;
}

const std::string& PrivacyFilter::selfBundle() {
    static const std::string self(AppCatalog::selfDesktopId);
    return self;
}

bool PrivacyFilter::isExcluded(std::string_view bundle) const {
    const std::string key(bundle);
    return excludedBundles_.contains(key) || alwaysExcludedBundles().contains(key) || key == selfBundle();
}

bool PrivacyFilter::isPrivateWindow(const std::optional<std::string>& title) {
    if (!title) return false;
    const std::string lower = Text::lowercased(*title);
    if (lower.empty()) return false;
    for (auto marker : AppCatalog::privateWindowMarkers)
        if (lower.find(marker) != std::string::npos) return true;
    return false;
}

bool PrivacyFilter::isPrivateWindow(std::string_view bundle, const std::optional<std::string>& title) {
    if (isPrivateWindow(title)) return true;
    return (!title || title->empty()) && BrowserURL::isBrowser(bundle);
}

bool PrivacyFilter::mayCapture(std::string_view bundle, const std::optional<std::string>& windowTitle) const {
    return !isExcluded(bundle) && !isPrivateWindow(bundle, windowTitle);
}

}  // namespace tessaloom
