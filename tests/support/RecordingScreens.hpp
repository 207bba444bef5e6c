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

// Opens the settings tab, reads the two tiles, then opens the activity log
// and reads its notice (the button "<notice> 권한 켜기"), each once it shows.
inline std::optional<RecordingWords> readRecordingWords(AccessibilityBus& a11y, const Node& app) {
    RecordingWords out;
    std::optional<Node> tab;
    if (!eventually(30, [&] { return (tab = a11y.find(app, "설정", {"push button", "page tab"})).has_value(); }) ||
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

// Each thing the sentences say is kept comes into the rows, and nothing
// they say is not kept is there; the idle time is left out, for no user
// here leaves the keyboard long enough.
inline void expectWordsMatchRows(const RecordingWords& words, TLDatabase& db) {
    using Item = RecordingReach::Item;
    std::map<Item, std::string> kept, lost;  // each with a sentence that says so
    for (const std::string& text : {words.accessibilityTile, words.notice, words.screenTile})
        for (const auto& [item, claims] : claimsOf(text)) {
            if (item == Item::idle) continue;
            if (claims.contains(Claim::kept)) kept[item] = text;
            if (claims.contains(Claim::lost)) lost[item] = text;
        }
    std::set<Item> stored;
    eventually(90, [&] {
        stored = storedItems(db);
        return std::ranges::all_of(kept, [&](const auto& said) { return stored.contains(said.first); });
    });
    for (const auto& [item, text] : kept)
        EXPECT_TRUE(stored.contains(item)) << nameOf(item) << " is said to be kept and is not: " << text;
    for (const auto& [item, text] : lost)
        EXPECT_FALSE(stored.contains(item)) << nameOf(item) << " is said not to be kept and is: " << text;
}

}  // namespace tessaloom::testing
