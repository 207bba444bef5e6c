#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tessaloom {

// Which applications and windows the collectors may look into. Excluded
// applications are recorded by name at most; private browser windows under a
// neutral title.
class PrivacyFilter {
public:
    // An application of the default list that the set names is excluded
    // under every id it is known by.
    explicit PrivacyFilter(std::set<std::string> excludedBundles = defaultExcludedBundles());

    // The starting list of the user's excluded applications.
    static const std::set<std::string>& defaultExcludedBundles();
    static const std::map<std::string, std::string>& defaultNames();
    // Authentication prompts, excluded whatever the user's list says.
    static const std::set<std::string>& alwaysExcludedBundles();
    // This application's own identity.
    static const std::string& selfBundle();
    // Whether the id names this application: its own windows are never
    // observed, whatever the user's list says.
    static bool isSelf(std::string_view bundle);
    // The user's list as it is kept: each default application under its one
    // id, ids earlier versions listed by default for the Mac dropped, and
    // every id once, in the order first given.
    static std::vector<std::string> tidiedList(const std::vector<std::string>& bundles);

    bool isExcluded(std::string_view bundle) const;
    static bool isPrivateWindow(const std::optional<std::string>& title);
    // A private window, or a browser window without a title: that may be a
    // private one whose title could not be read, so nothing of it is read.
    static bool isPrivateWindow(std::string_view bundle, const std::optional<std::string>& title);
    bool mayCapture(std::string_view bundle, const std::optional<std::string>& windowTitle) const;

    const std::set<std::string>& excludedBundles() const { return excludedBundles_; }

private:
    std::set<std::string> excludedBundles_;
    std::set<std::string, std::less<>> matched_;  // the list with the aliases of its default applications
};

}  // namespace tessaloom
