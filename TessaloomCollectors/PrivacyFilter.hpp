#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tessaloom {

// Which applications and windows the collectors may look into. Excluded
// applications are recorded by name at most; private browser windows under a
// neutral title.
class PrivacyFilter {
public:
    explicit PrivacyFilter(std::set<std::string> excludedBundles = defaultExcludedBundles())
        : excludedBundles_(std::move(excludedBundles)) {}

    // The starting list of the user's excluded applications.
    static const std::set<std::string>& defaultExcludedBundles();
    static const std::map<std::string, std::string>& defaultNames();
    // Authentication prompts, excluded whatever the user's list says.
    static const std::set<std::string>& alwaysExcludedBundles();
    // This application's own identity.
    static const std::string& selfBundle();

    bool isExcluded(std::string_view bundle) const;
    static bool isPrivateWindow(const std::optional<std::string>& title);
    // A private window, or a browser window without a title: that may be a
    // private one whose title could not be read, so nothing of it is read.
    static bool isPrivateWindow(std::string_view bundle, const std::optional<std::string>& title);
    bool mayCapture(std::string_view bundle, const std::optional<std::string>& windowTitle) const;

    const std::set<std::string>& excludedBundles() const { return excludedBundles_; }

private:
    std::set<std::string> excludedBundles_;
};

}  // namespace tessaloom
