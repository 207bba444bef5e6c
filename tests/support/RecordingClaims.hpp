#pragma once
// What the screens' sentences tell the user is kept of their windows, read
// back from the Korean as a user reads it: each thing a sentence names (앱,
// 창 제목, 주소, 문서 경로, 창의 글자 or 화면 텍스트, 화면 글자, 스크린샷,
// 자리 비움) is kept or not by the first verb that follows it ("기록해요",
// "읽어요", "남기고" or "남지 않아요", "못해요"); in a sentence that begins
// "접근성을 켜면" it is what switching accessibility on brings. Other
// conditions ("설치하면", "다시 켜면") promise nothing of now and are passed
// over. Names in quotes (a switch, GNOME's ‘확장’ app) are no claims.
#include "TessaloomCore/Models/RecordingReach.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tessaloom::testing {

enum class Claim { kept, lost, withAccessibility };

using Claims = std::map<RecordingReach::Item, std::set<Claim>>;

inline Claims claimsOf(std::string text) {
    using Item = RecordingReach::Item;
    // Quoted names go first.
    for (std::size_t open; (open = text.find("‘")) != std::string::npos;) {
        const std::size_t close = text.find("’", open);
        if (close == std::string::npos) break;
        text.erase(open, close + std::string("’").size() - open);
    }
    const std::vector<std::pair<const char*, Item>> names = {
        {"창 제목", Item::title},     {"주소", Item::address},        {"문서 경로", Item::document},
        {"창의 글자", Item::windowText}, {"화면 텍스트", Item::windowText}, {"화면 글자", Item::screenText},
        {"스크린샷", Item::screenshots}, {"자리 비움", Item::idle},
    };
    const char* const kept[] = {"기록해", "기록하고", "계속 기록", "읽어", "읽고", "남기고", "남겨", "알려 줘"};
    const char* const lost[] = {"남지 않", "없이", "못해", "못하"};
    Claims out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(". ", start);
        if (end == std::string::npos) end = text.size();
        const std::string sentence = text.substr(start, end - start);
        start = end + 1;
        if (sentence.find("켜면") != std::string::npos && sentence.find("접근성을 켜면") == std::string::npos) continue;
        if (sentence.find("설치하면") != std::string::npos || sentence.find("켜지면") != std::string::npos) continue;
        const bool once = sentence.find("접근성을 켜면") != std::string::npos;
        const auto claim = [&](std::size_t at) {
            std::size_t nearest = std::string::npos;
            bool keeps = false;
            for (const char* verb : kept)
                if (const auto p = sentence.find(verb, at); p < nearest) nearest = p, keeps = true;
            for (const char* verb : lost)
                if (const auto p = sentence.find(verb, at); p < nearest) nearest = p, keeps = false;
            return nearest == std::string::npos ? std::optional<Claim>()
                   : once                        ? Claim::withAccessibility
                   : keeps                       ? Claim::kept
                                                 : Claim::lost;
        };
        std::vector<std::pair<std::size_t, Item>> named;
        for (const auto& [word, item] : names)
            for (std::size_t p = sentence.find(word); p != std::string::npos; p = sentence.find(word, p + 1))
                named.emplace_back(p, item);
        // The application, where "앱" stands as a word: before a comma, a
        // space or a particle, never inside another (the ‘확장’ 앱에서 of GNOME).
        for (std::size_t p = sentence.find("앱"); p != std::string::npos; p = sentence.find("앱", p + 1)) {
            const std::string after = sentence.substr(p + std::string("앱").size(), 3);
            const bool word = (p == 0 || sentence[p - 1] == ' ') &&
                              (after.starts_with(",") || after.starts_with(" ") || after == "과" || after == "은" ||
                               after == "이" || after == "을" || after == "도" || after == "만");
            if (word) named.emplace_back(p, Item::app);
        }
        for (const auto& [at, item] : named)
            if (const auto c = claim(at)) out[item].insert(*c);
    }
    return out;
}

inline const char* nameOf(RecordingReach::Item item) {
    using Item = RecordingReach::Item;
    switch (item) {
        case Item::app: return "app";
        case Item::title: return "title";
        case Item::address: return "address";
        case Item::document: return "document";
        case Item::windowText: return "window text";
        case Item::screenText: return "screen text";
        case Item::screenshots: return "screenshots";
        case Item::idle: return "idle";
    }
    return "?";
}

}  // namespace tessaloom::testing
