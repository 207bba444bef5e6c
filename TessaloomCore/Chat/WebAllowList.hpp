#pragma once
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace tessaloom {

// The web addresses one chat run may read: those the user wrote, and those
// that search results and tool outputs of the same run showed the model.
// An address a page's hidden instructions make up (one carrying the user's
// data in its query, say) appears in none of them and is refused. Shared by
// the run's agents, so every member is safe from any thread.
class WebAllowList {
public:
    // Takes note of every https address written in the text.
    void addAddressesIn(std::string_view text);
    void add(std::string_view address);
    bool contains(std::string_view address) const;

private:
    mutable std::mutex mutex_;
    std::set<std::string> keys_;
};

}  // namespace tessaloom
