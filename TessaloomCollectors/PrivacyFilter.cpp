#include "TessaloomCollectors/PrivacyFilter.hpp"

#include "TessaloomCollectors/ContextSnapshot.hpp"
#include "TessaloomCore/Models/AppCatalog.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>

namespace tessaloom {

PrivacyFilter::PrivacyFilter(std::set<std::string> excludedBundles) : excludedBundles_(std::move(excludedBundles)) {
    matched_.insert(excludedBundles_.begin(), excludedBundles_.end());
    for (const auto& app : AppCatalog::defaultExcludedApps) {
        if (!excludedBundles_.contains(std::string(app.id))) continue;
        for (auto alias : app.aliases)
            if (!alias.empty()) matched_.emplace(alias);
    }
}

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

bool PrivacyFilter::isSelf(std::string_view bundle) {
    return bundle == selfBundle() || std::ranges::find(AppCatalog::selfAliases, bundle) != AppCatalog::selfAliases.end();
}

std::vector<std::string> PrivacyFilter::tidiedList(const std::vector<std::string>& bundles) {
    std::vector<std::string> out;
    for (const auto& given : bundles) {
        if (given.empty() ||
            std::ranges::find(AppCatalog::retiredExcludedIds, given) != AppCatalog::retiredExcludedIds.end())
            continue;
        std::string id = given;
        for (const auto& app : AppCatalog::defaultExcludedApps)
            if (std::ranges::find(app.aliases, given) != app.aliases.end()) id = app.id;
        if (std::ranges::find(out, id) == out.end()) out.push_back(std::move(id));
    }
    return out;
}

bool PrivacyFilter::isExcluded(std::string_view bundle) const {
    const std::string key(bundle);
    return matched_.contains(bundle) || alwaysExcludedBundles().contains(key) || isSelf(bundle);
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
