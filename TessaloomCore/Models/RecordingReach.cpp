#include "TessaloomCore/Models/RecordingReach.hpp"

#include "TessaloomCore/Support/KoreanParticle.hpp"

#include <initializer_list>
#include <vector>

namespace tessaloom::RecordingReach {
namespace {

using Particle = KoreanParticle::Kind;

const char* name(Item item) {
    switch (item) {
        case Item::app: return "앱";
        case Item::title: return "창 제목";
        case Item::address: return "주소";
        case Item::document: return "문서 경로";
        case Item::windowText: return "창의 글자";
        case Item::screenText: return "화면 글자";
        case Item::screenshots: return "스크린샷";
        case Item::idle: return "자리 비움";
    }
    return "";
}

// "A", "A와 B", "A, B, C", followed by the particle that suits the last.
std::string list(const std::vector<std::string>& words, Particle particle) {
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += words.size() == 2 ? KoreanParticle::after(words[0], Particle::with) + " " : ", ";
        out += words[i];
    }
    return words.empty() ? out : out + KoreanParticle::after(out, particle);
}

std::vector<std::string> names(Kept kept, std::initializer_list<Item> among) {
    std::vector<std::string> out;
    for (const Item item : among)
        if (kept.has(item)) out.emplace_back(name(item));
    return out;
}

Kept without(Kept all, Kept taken) { return Kept{std::uint16_t(all.bits & ~taken.bits)}; }

// What is lost while accessibility is off and what is kept all the same,
// on the desktop `now` (accessibility off); none where switching it on would
// add nothing. Where nothing at all is kept, `alone` goes before what is lost.
std::optional<std::string> lostWithout(const Facts& now, const char* alone) {
    const Kept held = kept(now);
    const auto lost = names(without(kept(withAccessibility(now)), held),
                            {Item::app, Item::title, Item::address, Item::document, Item::windowText});
    if (lost.empty()) return std::nullopt;
    const auto stays = names(held, {Item::app, Item::title, Item::document});
    const bool recognised = held.has(Item::screenText);
    std::string out = stays.empty() ? alone + list(lost, Particle::subject) + " 남지 않아요."
                                    : list(lost, Particle::topic) + " 남지 않아요.";
    if (!stays.empty()) out += " " + list(stays, Particle::topic) + (recognised ? " 계속 기록하고," : " 계속 기록해요.");
    if (recognised)
        out += std::string(" 화면 글자는 ") + (held.has(Item::screenshots) ? "스크린샷에서" : "창을 찍어") + " OCR로 읽어요.";
    return out;
}

}  // namespace

Kept kept(const Facts& facts) {
    Kept out;
    const bool named = facts.namer != Namer::nobody;
    // The toolkit tells a browser's address and a window's text only over
    // the accessibility bus; the title and the process (and through it the
    // document) come from whoever names the window.
    const bool readable = named && facts.accessibility;
    // Only the desktop's own windows are pictured: accessibility names a
    // window but never draws it.
    const bool pictured = facts.namer == Namer::desktop && facts.pictured;
    if (named) {
        out.add(Item::app);
        out.add(Item::title);
        out.add(Item::document);
    }
    if (readable) out.add(Item::address);
    if (readable && facts.captureText) out.add(Item::windowText);
    // A window is pictured for its text even where no picture is kept.
    if (pictured && facts.captureText) out.add(Item::screenText);
    if (pictured && facts.captureScreenshots) out.add(Item::screenshots);
    if (facts.idleTold) out.add(Item::idle);
    return out;
}

Facts withAccessibility(Facts facts) {
    if (facts.namer == Namer::nobody && facts.accessibilityStandsIn) facts.namer = Namer::accessibility;
    facts.accessibility = true;
    return facts;
}

Facts withoutAccessibility(Facts facts) {
    if (facts.namer == Namer::accessibility) facts.namer = Namer::nobody;
    facts.accessibility = false;
    return facts;
}

std::string listed(Kept kept, std::initializer_list<Item> among, KoreanParticle::Kind particle) {
    return list(names(kept, among), particle);
}

std::string accessibilityDetail(const Facts& facts) {
    if (facts.accessibility) {
        const Kept now = kept(facts);
        std::vector<std::string> read;
        for (const Item item : {Item::title, Item::address, Item::document, Item::windowText})
            if (now.has(item)) read.emplace_back(item == Item::windowText ? "화면 텍스트" : name(item));
        if (read.empty()) return "켜져 있지만 지금은 창을 볼 수 없어 아무것도 읽지 못해요.";
        return list(read, Particle::object) + " 읽어요.";
    }
    if (const auto body = lostWithout(facts, "지금은 ")) return "꺼져 있어 " + *body;
    return "꺼져 있어요. 지금은 창을 볼 수 없어 켜도 더 남는 것이 없어요.";
}

std::optional<std::string> accessibilityNotice(const Facts& facts) {
    if (facts.accessibility) return std::nullopt;
    const auto body = lostWithout(facts, "지금은 ");
    if (!body) return std::nullopt;
    return " 권한이 꺼져 있어 " + *body;
}

std::string accessibilityReads(const Facts& facts) {
    const Kept brings = without(kept(withAccessibility(facts)), kept(withoutAccessibility(facts)));
    const std::string read =
        listed(brings, {Item::app, Item::title, Item::address, Item::document, Item::windowText}, Particle::object);
    if (!read.empty()) return read + " 읽어요";
    return facts.accessibility ? "지금은 창을 볼 수 없어 아무것도 읽지 못해요"
                               : "지금은 창을 볼 수 없어 켜도 더 남는 것이 없어요";
}

std::optional<std::string> accessibilityWarning(const Facts& facts) {
    const auto body = lostWithout(withoutAccessibility(facts), "");
    if (!body) return std::nullopt;
    return "켜지 않으면 " + *body;
}

std::string picturedDetail(const Facts& facts) {
    const bool shots = facts.captureScreenshots, text = facts.captureText;
    if (shots && text)
        return facts.accessibility ? "스크린샷을 남기고, 글자를 읽을 수 없는 화면은 OCR로 읽어요."
                                   : "맨 앞 창을 찍어 스크린샷을 남기고, 화면 글자는 OCR로 읽어요.";
    std::vector<std::string> switches, lost;
    if (!shots) {
        switches.emplace_back("‘스크린샷 저장’");
        lost.emplace_back(name(Item::screenshots));
    }
    if (!text) {
        switches.emplace_back("‘화면 텍스트 읽기’");
        lost.emplace_back(name(Item::screenText));
    }
    std::string out = list(switches, Particle::subject) + " 꺼져 있어 " + list(lost, Particle::topic) + " 남지 않아요.";
    if (shots) out += " 맨 앞 창을 찍어 스크린샷을 남겨요.";
    if (text)
        out += facts.accessibility ? " 글자를 읽을 수 없는 화면은 창을 찍어 OCR로 읽어요."
                                   : " 화면 글자는 맨 앞 창을 찍어 OCR로 읽어요.";
    return out;
}

std::string insteadOfPictures(const Facts& facts) {
    const Kept now = kept(facts);
    std::vector<std::string> lost;
    if (!now.has(Item::app)) lost = {name(Item::app), name(Item::title)};
    lost.emplace_back(name(Item::screenshots));
    lost.emplace_back(name(Item::screenText));
    if (!now.has(Item::idle)) lost.emplace_back(name(Item::idle));
    std::string out = list(lost, Particle::topic) + " 남지 않아요.";
    const auto stays = names(now, {Item::app, Item::title, Item::address, Item::document, Item::windowText, Item::idle});
    if (!stays.empty()) return out + " " + list(stays, Particle::topic) + " 기록해요.";
    const auto once = names(kept(withAccessibility(facts)),
                            {Item::app, Item::title, Item::address, Item::document, Item::windowText});
    if (!facts.accessibility && !once.empty()) out += " 접근성을 켜면 " + list(once, Particle::object) + " 읽어요.";
    return out;
}

}  // namespace tessaloom::RecordingReach
