#include "TessaloomCore/Models/ScreenCard.hpp"

namespace tessaloom {

const std::set<std::string, std::less<>>& ScreenCard::conversationKinds() {
    static const std::set<std::string, std::less<>> kinds{"message", "ai_chat"};
    return kinds;
}

std::vector<std::string> ScreenCard::contentLines() const {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= content.size()) {
        const auto nl = content.find('\n', start);
        const auto end = nl == std::string::npos ? content.size() : nl;
        if (end > start) out.push_back(content.substr(start, end - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return out;
}

}  // namespace tessaloom
