#include "TessaloomCore/Upkeep/ReviewProposal.hpp"

#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Support/KoreanParticle.hpp"
#include "TessaloomCore/Support/NameText.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Upkeep/UpkeepSupport.hpp"

#include <algorithm>
#include <string>

namespace tessaloom {

namespace {

using Kind = ReviewProposal::Kind;
using UpkeepSupport::optionalString;
using UpkeepSupport::strings;

bool isMerge(Kind k) { return k == Kind::mergeTasks || k == Kind::mergeTopics || k == Kind::mergeProblems; }
bool isSingle(Kind k) { return k == Kind::retireTask || k == Kind::laterDone || k == Kind::laterDrop; }

std::string pairUnit(Kind k, const std::string& keep, const std::string& m) {
    const auto& [lo, hi] = std::minmax(keep, m);
    return std::string(toString(k)) + "|" + lo + "|" + hi;
}
std::string renameUnit(const std::string& keep, const std::string& title) { return "rename|" + keep + "|" + title; }
std::string joinUnit(const std::vector<std::string>& move) {
    return "joinSessions|" + (move.empty() ? std::string() : move.front());
}

JSONValue stringArray(const std::vector<std::string>& items) { return JSONValue::Array(items.begin(), items.end()); }

// A task's or a theme's title, which the model may have taken from a
// window's title, stands in the sentence as a name from outside.
std::string quoted(const std::string& name) { return "\u2018" + NameText::inSentence(name) + "\u2019"; }

// "‘name’" with the object particle 을 or 를 after it.
std::string object(const std::string& name) {
    return quoted(name) + KoreanParticle::after(name, KoreanParticle::Kind::object);
}

// "‘name’" with the particle 으로 or 로 after it (로 after a vowel or ㄹ).
std::string towards(const std::string& name) {
    return quoted(name) + KoreanParticle::after(name, KoreanParticle::Kind::direction);
}

}  // namespace

std::string_view toString(Kind kind) {
    switch (kind) {
    case Kind::mergeTasks: return "mergeTasks";
    case Kind::retireTask: return "retireTask";
    case Kind::mergeTopics: return "mergeTopics";
    case Kind::laterDone: return "laterDone";
    case Kind::laterDrop: return "laterDrop";
    case Kind::mergeProblems: return "mergeProblems";
    case Kind::joinSessions: return "joinSessions";
    }
    return "";
}

std::optional<Kind> reviewKind(std::string_view text) {
    for (Kind k : ReviewProposal::allKinds)
        if (toString(k) == text) return k;
    return std::nullopt;
}

std::string ReviewProposal::Payload::json() const {
    JSONValue::Object o{{"merge", stringArray(merge)}};
    JSONValue::Array m;
    for (const auto& move : moves) m.push_back(stringArray(move));
    o["moves"] = std::move(m);
    if (keep) o["keep"] = *keep;
    if (title) o["title"] = *title;
    if (goal) o["goal"] = *goal;
    if (key) o["key"] = *key;
    if (names) {
        JSONValue::Object n;
        for (const auto& [k, v] : *names) n[k] = v;
        o["names"] = std::move(n);
    }
    return JSONValue(std::move(o)).dump();
}

std::optional<ReviewProposal::Payload> ReviewProposal::Payload::decode(std::string_view text) {
    const auto root = UpkeepSupport::object(text);
    if (!root) return std::nullopt;
    const auto* o = &*root;
    auto merge = o->find("merge");
    auto moves = o->find("moves");
    if (merge == o->end() || moves == o->end()) return std::nullopt;
    Payload p;
    auto m = strings(merge->second);
    const auto* mv = moves->second.arrayValue();
    if (!m || !mv) return std::nullopt;
    p.merge = std::move(*m);
    for (const JSONValue& entry : *mv) {
        auto pair = strings(entry);
        if (!pair) return std::nullopt;
        p.moves.push_back(std::move(*pair));
    }
    if (!optionalString(*o, "keep", p.keep) || !optionalString(*o, "title", p.title) ||
        !optionalString(*o, "goal", p.goal) || !optionalString(*o, "key", p.key))
        return std::nullopt;
    if (auto n = o->find("names"); n != o->end() && !n->second.isNull()) {
        const auto* names = n->second.objectValue();
        if (!names) return std::nullopt;
        std::map<std::string, std::string> out;
        for (const auto& [k, v] : *names) {
            auto s = v.stringValue();
            if (!s) return std::nullopt;
            out[k] = std::move(*s);
        }
        p.names = std::move(out);
    }
    return p;
}

ReviewProposal ReviewProposal::make(Kind kind, Payload payload) {
    ReviewProposal p;
    p.kind = kind;
    p.summary = summaryOf(kind, payload);
    p.payload = std::move(payload);
    return p;
}

std::string ReviewProposal::summaryOf(Kind kind, const Payload& p) {
    auto name = [&](const std::optional<std::string>& key) -> std::string {
        if (!key) return "";
        if (p.names)
            if (auto it = p.names->find(*key); it != p.names->end()) return it->second;
        return *key;
    };
    // "‘a’, ‘b’를": the names folded in, the particle after the last.
    auto merged = [&] {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < p.merge.size(); ++i)
            out.push_back(i + 1 < p.merge.size() ? quoted(name(p.merge[i])) : object(name(p.merge[i])));
        return Text::joined(out, ", ");
    };
    // Which stays and which goes, in a sentence: "‘매출 보고서’를 ‘3분기
    // 실적’에 합치기", "‘앱 개발’ 이름을 ‘앱 출시 준비’로 바꾸기".
    switch (kind) {
    case Kind::mergeTasks: {
        const std::string rename = p.title ? "이름을 " + towards(*p.title) + " 바꾸기" : "";
        if (p.merge.empty()) return quoted(name(p.keep)) + (p.title ? " " + rename : "");
        const std::string into = merged() + " " + quoted(name(p.keep)) + "에 합치";
        return p.title ? into + "고 " + rename : into + "기";
    }
    case Kind::mergeTopics:
    case Kind::mergeProblems:
        if (p.merge.empty()) return quoted(name(p.keep));
        return merged() + " " + quoted(name(p.keep)) + "에 합치기";
    case Kind::retireTask:
    case Kind::laterDone:
    case Kind::laterDrop: return name(p.key);
    case Kind::joinSessions: return "1분 미만 세션 " + std::to_string(p.moves.size()) + "개를 같은 날 세션에 붙이기";
    }
    return "";
}

std::vector<std::string> ReviewProposal::units() const {
    std::vector<std::string> out;
    if (isSingle(kind)) {
        if (payload.key) out.push_back(std::string(toString(kind)) + "|" + *payload.key);
    } else if (isMerge(kind)) {
        if (!payload.keep) return out;
        for (const std::string& m : payload.merge) out.push_back(pairUnit(kind, *payload.keep, m));
        if (kind == Kind::mergeTasks && payload.title) out.push_back(renameUnit(*payload.keep, *payload.title));
    } else {
        for (const auto& move : payload.moves)
            if (!move.empty()) out.push_back(joinUnit(move));
    }
    return out;
}

std::optional<ReviewProposal> ReviewProposal::without(const std::set<std::string, std::less<>>& dismissed) const {
    if (dismissed.empty()) return *this;
    Payload reduced = payload;
    if (isSingle(kind)) {
        for (const std::string& u : units())
            if (dismissed.contains(u)) return std::nullopt;
    } else if (isMerge(kind)) {
        if (!payload.keep) return std::nullopt;
        reduced.merge.clear();
        for (const std::string& m : payload.merge)
            if (!dismissed.contains(pairUnit(kind, *payload.keep, m))) reduced.merge.push_back(m);
        if (kind == Kind::mergeTasks && reduced.title && dismissed.contains(renameUnit(*reduced.keep, *reduced.title)))
            reduced.title.reset();
        bool renameStands = kind == Kind::mergeTasks && reduced.title;
        if (reduced.merge.empty() && !renameStands) return std::nullopt;
    } else {
        reduced.moves.clear();
        for (const auto& move : payload.moves)
            if (!dismissed.contains(joinUnit(move))) reduced.moves.push_back(move);
        if (reduced.moves.empty()) return std::nullopt;
    }
    if (reduced == payload) return *this;
    ReviewProposal out = *this;
    out.summary = summaryOf(kind, reduced);
    out.payload = std::move(reduced);
    return out;
}

}  // namespace tessaloom
