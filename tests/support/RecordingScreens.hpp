#pragma once
// The running program's word on what it keeps of the user's windows (the
// settings' accessibility and screen tiles, the activity log's notice), read
// through its accessibility tree, held against the rows it stored.
#include "support/AccessibilityBus.hpp"
#include "support/RecordingClaims.hpp"

#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tessaloom::testing {

struct RecordingWords {
    std::string accessibilityTile, screenTile, notice;
};

// The sentence of the permission tile with that title: the longest of its
// labels (the others are its title and its state).
inline std::optional<std::string> tileSentence(AccessibilityBus& a11y, const Node& app, const std::string& title) {
    const auto tile = a11y.find(app, title, {"panel", "filler", "grouping", "unknown"});
    if (!tile) return std::nullopt;
    std::string longest;
    a11y.findWhere(*tile, [&](const std::string& name) {
        if (name.size() > longest.size()) longest = name;
        return false;
    }, {"label"});
    return longest.empty() ? std::nullopt : std::optional(longest);
}

// Opens the settings tab at its general section, reads the two tiles, then
// opens the activity log and reads its notice (the button "<notice> 권한
// 켜기"), each once it shows.
inline std::optional<RecordingWords> readRecordingWords(AccessibilityBus& a11y, const Node& app) {
    RecordingWords out;
    std::optional<Node> tab;
    for (const char* name : {"설정", "일반"})
        if (!eventually(30, [&] { return (tab = a11y.find(app, name, {"push button", "page tab"})).has_value(); }) ||
            !a11y.press(*tab))
            return std::nullopt;
    std::optional<std::string> access, screen;
    if (!eventually(30, [&] {
            return (access = tileSentence(a11y, app, "접근성")) && (screen = tileSentence(a11y, app, "화면 기록"));
        }))
        return std::nullopt;
    out.accessibilityTile = *access;
    out.screenTile = *screen;
    if (!eventually(30, [&] { return (tab = a11y.find(app, "활동 로그", {"push button", "page tab"})).has_value(); }) ||
        !a11y.press(*tab))
        return std::nullopt;
    const std::string turnOn = " 권한 켜기";
    std::optional<Node> notice;
    if (!eventually(30, [&] {
            return (notice = a11y.findWhere(app, [&](const std::string& n) { return n.ends_with(turnOn); },
                                            {"push button"}))
                .has_value();
        }))
        return std::nullopt;
    const std::string name = a11y.nameOf(*notice);
    out.notice = name.substr(0, name.size() - turnOn.size());
    return out;
}

// What the rows of the program's store hold of the windows it recorded
// (never of its own): each item once any row holds it.
inline std::set<RecordingReach::Item> storedItems(TLDatabase& db) {
    using Item = RecordingReach::Item;
    return db.read([&](Connection& c) {
        std::set<Item> out;
        auto q = c.prepare(
            "SELECT o.app_bundle, o.window_title, o.url, o.doc_path, o.screenshot_path, t.source FROM observations o "
            "LEFT JOIN text_snapshots t ON t.id = o.text_id "
            "WHERE o.app_bundle NOT IN ('com.ombrik.app', 'ombrik') AND o.app_name IS NOT 'OMBRIK'");
        while (q.step()) {
            const auto given = [&](int column) { return !q.isNull(column) && !q.text(column).empty(); };
            if (given(0)) out.insert(Item::app);
            if (given(1)) out.insert(Item::title);
            if (given(2)) out.insert(Item::address);
            if (given(3)) out.insert(Item::document);
            if (given(4)) out.insert(Item::screenshots);
            if (given(5)) {
                const std::string source = q.text(5);
                if (source == "ax" || source == "hybrid") out.insert(Item::windowText);
                if (source == "ocr" || source == "hybrid") out.insert(Item::screenText);
            }
        }
        return out;
    });
}

// Where the words and the rows part: each thing the sentences say is kept
// is in the rows, nothing they say is not kept is there, and the
// accessibility tile and the notice say what `required` claims of its
// items. The idle time is left out, for no user here leaves the keyboard
// long enough. One line a disagreement; none when they agree.
inline std::vector<std::string> disagreements(const RecordingWords& words, const std::set<RecordingReach::Item>& stored,
                                              const std::map<RecordingReach::Item, Claim>& required) {
    using Item = RecordingReach::Item;
    std::vector<std::string> out;
    for (const std::string* said : {&words.accessibilityTile, &words.notice, &words.screenTile}) {
        const std::string& text = *said;
        const Claims claims = claimsOf(text);
        for (const auto& [item, claimed] : claims) {
            if (item == Item::idle) continue;
            if (claimed.contains(Claim::kept) && !stored.contains(item))
                out.push_back(std::string(nameOf(item)) + " is said to be kept and is not: " + text);
            if (claimed.contains(Claim::lost) && stored.contains(item))
                out.push_back(std::string(nameOf(item)) + " is said not to be kept and is: " + text);
        }
        if (said == &words.screenTile) continue;
        for (const auto& [item, claim] : required)
            if (!claims.contains(item) || !claims.at(item).contains(claim))
                out.push_back(std::string(nameOf(item)) + (claim == Claim::kept ? " is not said to be kept: "
                                                                                : " is not said to be lost: ") +
                              text);
    }
    return out;
}

// The settings and the log, read again until they agree with the rows (the
// collectors' status reaches the screens a moment after the row it wrote,
// and pictures and their text a moment after the row): what they said last
// and how it parts from the rows is the failure.
inline void expectWordsMatchRows(AccessibilityBus& a11y, const Node& app, TLDatabase& db,
                                 const std::map<RecordingReach::Item, Claim>& required) {
    std::optional<RecordingWords> words;
    std::vector<std::string> wrong;
    const bool agreed = eventually(20, [&] {
        words = readRecordingWords(a11y, app);
        wrong = words ? disagreements(*words, storedItems(db), required)
                      : std::vector<std::string>{"the permissions or the notice did not show"};
        return wrong.empty();
    });
    std::string said;
    for (const auto& line : wrong) said += line + "\n";
    EXPECT_TRUE(agreed) << said;
}

}  // namespace tessaloom::testing
