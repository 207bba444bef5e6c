#include "TessaloomCore/Memory/CardMaker.hpp"

#include "TessaloomCore/Models/ScreenCard.hpp"
#include "TessaloomCore/Support/DateText.hpp"

#include <nlohmann/json.hpp>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace tessaloom::CardMaker {

namespace {

using json = nlohmann::json;
using Object = JSONValue::Object;
using Array = JSONValue::Array;

// White space other than line breaks, as the entity names are trimmed.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string trimmedSpaces(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string trimmedAll(const std::string& s) {
    std::size_t b = 0, e = s.size();
    auto ws = [](char c) { return isBlank(c) || c == '\n' || c == '\r'; };
    while (b < e && ws(s[b])) ++b;
    while (e > b && ws(s[e - 1])) --e;
    return s.substr(b, e - b);
}

JSONValue stringArray() { return Object{{"type", JSONValue("array")}, {"items", Object{{"type", JSONValue("string")}}}}; }

struct Handle {
    tjhandle h;
    explicit Handle(tjhandle h) : h(h) {}
    ~Handle() {
        if (h) tjDestroy(h);
    }
};

// Area average of a packed RGB picture down to (w, h).
std::vector<unsigned char> shrink(const std::vector<unsigned char>& src, int sw, int sh, int w, int h) {
    std::vector<unsigned char> out(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        const int y0 = y * sh / h, y1 = std::max(y0 + 1, (y + 1) * sh / h);
        for (int x = 0; x < w; ++x) {
            const int x0 = x * sw / w, x1 = std::max(x0 + 1, (x + 1) * sw / w);
            unsigned sum[3] = {0, 0, 0};
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx)
                    for (int k = 0; k < 3; ++k) sum[k] += src[(static_cast<std::size_t>(yy) * sw + xx) * 3 + k];
            const unsigned n = static_cast<unsigned>((y1 - y0) * (x1 - x0));
            for (int k = 0; k < 3; ++k) out[(static_cast<std::size_t>(y) * w + x) * 3 + k] = static_cast<unsigned char>(sum[k] / n);
        }
    }
    return out;
}

}  // namespace

const std::string& systemPrompt() {
    static const std::string text = R"PROMPT(You look at screenshots of the user's computer and write one memory card per screenshot, for a personal work log that will later be searched ("where was that table I saw", "what did I do Tuesday afternoon", "how did I fix that error").
Each screenshot shows the front window (older ones show the whole screen). The FRONT window is the one named in the screenshot's info line (app, window title, url or file); describe that window. Other windows are context only; do not describe them.
Write facts only: what is visible, not what it means. Do not guess why the user looked at it, what they are trying to achieve, or which project it belongs to. A subject mentioned on screen is not the user's activity.
Do not interpret words: a name, abbreviation or slang word that could refer to more than one thing is copied as written, never replaced by what you think it refers to. Describe a subject only in words that appear on the screen.
For each screenshot:
- activity: one Korean sentence — the observable action in the front window (reading, writing, coding, chatting with an AI, watching, searching, filling a form …) and on what: the document or page by its title, or the conversation partner and the app. For a chat or message screen, name only the partner and the app, not what the conversation is about; the quoted messages carry the subject. No purpose words ("~하기 위해", "~을 조율하고", "~을 준비하며") unless the screen literally shows that work being done.
- content: concrete, searchable content visible in the front window, in the original language. For chats and messages (AI chats too), quote the visible messages verbatim with the sender ("이름: 메시지"), up to the 12 most recent, most recent last; do not paraphrase or summarize them. For other screens, 2-6 short lines: the document or page title, headings, key sentences, numbers and table values, code identifiers, commands and their output, error messages, questions the user typed. No UI chrome (menus, sidebars, tabs, toolbars).
- kind: one of document, code, web, ai_chat, message, video, tool (settings, dashboards, file browsers, installers), none (nothing to read: lock screen, loading, blank).
- entities: named things visible in the front window — documents (file names, document or page titles), people (names, handles), code (functions, classes, files, packages), errors (error messages), numbers (values with their meaning, e.g. "AUC 0.93"), links (URLs or site names). Empty lists when none.
Write nothing you cannot see. Always answer by calling write_cards with the cards in the order of the screenshots.)PROMPT";
    return text;
}

ToolSpec tool() {
    Array kinds;
    for (auto k : ScreenCard::kinds) kinds.emplace_back(k);
    Object entityProps;
    for (const char* k : {"documents", "people", "code", "errors", "numbers", "links"}) entityProps[k] = stringArray();
    const JSONValue card = Object{
        {"type", JSONValue("object")},
        {"properties",
         Object{{"image", Object{{"type", JSONValue("integer")}, {"description", JSONValue("1부터 시작하는 스크린샷 번호")}}},
                {"activity", Object{{"type", JSONValue("string")}}},
                {"content", stringArray()},
                {"kind", Object{{"type", JSONValue("string")}, {"enum", JSONValue(kinds)}}},
                {"entities", Object{{"type", JSONValue("object")}, {"properties", JSONValue(entityProps)}}}}},
        {"required", Array{"image", "activity", "content", "kind", "entities"}}};
    const JSONValue parameters = Object{{"type", JSONValue("object")},
                                        {"properties", Object{{"cards", Object{{"type", JSONValue("array")}, {"items", card}}}}},
                                        {"required", Array{"cards"}}};
    return ToolSpec{"write_cards", "Memory cards, one per screenshot, in order.", parameters};
}

std::string userMessage(const std::vector<KeyframeSelector::Group>& groups) {
    std::string out = "SCREENSHOTS (in order):";
    const std::string zone = DateText::currentTimeZoneId();
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const auto& g = groups[i];
        out += "\nimage " + std::to_string(i + 1) + ": app " + g.appName + " | window title: " + g.title.value_or("-") +
               " | url or file: " + g.uri.value_or("-") + " | time " +
               DateText::format(g.representative().ts, "HH:mm", zone);
    }
    return out;
}

std::string entitiesJSON(const std::map<std::string, std::vector<std::string>>& entities) {
    if (entities.empty()) return "{}";
    try {
        std::string out = json(entities).dump();
        std::string escaped;
        escaped.reserve(out.size());
        for (char c : out) {
            if (c == '/') escaped += '\\';
            escaped += c;
        }
        return escaped;
    } catch (const std::exception&) {
        return "{}";
    }
}

std::vector<std::optional<Draft>> readAnswer(const std::string& arguments, std::size_t loaded) {
    std::vector<std::optional<Draft>> drafts(loaded);
    const json j = json::parse(arguments, nullptr, false);
    if (!j.is_object()) return drafts;
    auto cards = j.find("cards");
    if (cards == j.end() || !cards->is_array()) return drafts;
    for (const auto& e : *cards)
        if (!e.is_object()) return drafts;
    for (std::size_t p = 0; p < cards->size(); ++p) {
        const json& e = (*cards)[p];
        long long n = static_cast<long long>(p) + 1;
        if (auto im = e.find("image"); im != e.end() && im->is_number()) {
            n = static_cast<long long>(std::trunc(im->get<double>()));
            if (n < 1) continue;
        }
        if (static_cast<std::size_t>(n) > loaded) continue;
        Draft d;
        if (auto a = e.find("activity"); a != e.end() && a->is_string()) d.activity = trimmedAll(a->get<std::string>());
        if (d.activity.empty()) continue;
        if (auto en = e.find("entities"); en != e.end() && en->is_object())
            for (const auto& [key, value] : en->items()) {
                if (!value.is_array()) continue;
                std::vector<std::string> names;
                for (const auto& v : value)
                    if (v.is_string())
                        if (auto t = trimmedSpaces(v.get<std::string>()); !t.empty()) names.push_back(std::move(t));
                if (!names.empty()) d.entities[key] = std::move(names);
            }
        d.kind = "none";
        if (auto k = e.find("kind"); k != e.end() && k->is_string()) {
            const auto kind = k->get<std::string>();
            if (std::find(ScreenCard::kinds.begin(), ScreenCard::kinds.end(), kind) != ScreenCard::kinds.end())
                d.kind = kind;
        }
        if (auto c = e.find("content"); c != e.end() && c->is_array())
            for (const auto& line : *c)
                if (line.is_string() && !line.get<std::string>().empty()) d.content.push_back(line.get<std::string>());
        drafts[static_cast<std::size_t>(n - 1)] = std::move(d);
    }
    return drafts;
}

Made make(const std::vector<KeyframeSelector::Group>& groups, VisionLLMClient& llm, const Loader& load,
          std::stop_token stop) {
    Made made;
    made.drafts.assign(groups.size(), std::nullopt);
    std::vector<std::size_t> positions;
    std::vector<KeyframeSelector::Group> loadedGroups;
    std::vector<LLMImage> images;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        auto bytes = load(groups[i].representative().path);
        if (!bytes) continue;
        positions.push_back(i);
        loadedGroups.push_back(groups[i]);
        images.push_back(LLMImage{std::move(*bytes), "image/jpeg"});
    }
    if (images.empty()) return made;

    LLMResult result = llm.callFunction(systemPrompt(), userMessage(loadedGroups), images, "auto", tool(), stop);
    auto drafts = readAnswer(result.arguments, positions.size());
    for (std::size_t k = 0; k < drafts.size(); ++k) made.drafts[positions[k]] = std::move(drafts[k]);
    made.result = std::move(result);
    return made;
}

std::optional<std::string> loadImage(const std::string& path, int maxWidth) {
    std::ifstream in(path, std::ios::binary);
    if (!in || maxWidth < 1) return std::nullopt;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return std::nullopt;

    Handle dec(tjInitDecompress());
    if (!dec.h) return std::nullopt;
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (tjDecompressHeader3(dec.h, data, bytes.size(), &width, &height, &subsampling, &colorspace) != 0 || width < 1 ||
        height < 1)
        return std::nullopt;

    // The decoder scales by eighths on its own; the rest is an area average.
    const double scale = std::min(1.0, static_cast<double>(maxWidth) / std::max(width, height));
    const int targetW = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int targetH = std::max(1, static_cast<int>(std::lround(height * scale)));
    int count = 0;
    tjscalingfactor* factors = tjGetScalingFactors(&count);
    int decodeW = width, decodeH = height;
    for (int i = 0; factors && i < count; ++i) {
        const int w = TJSCALED(width, factors[i]), h = TJSCALED(height, factors[i]);
        if (w >= targetW && h >= targetH && w * h < decodeW * decodeH) {
            decodeW = w;
            decodeH = h;
        }
    }
    std::vector<unsigned char> pixels(static_cast<std::size_t>(decodeW) * decodeH * 3);
    if (tjDecompress2(dec.h, data, bytes.size(), pixels.data(), decodeW, 0, decodeH, TJPF_RGB, TJFLAG_ACCURATEDCT) != 0)
        return std::nullopt;
    if (decodeW != targetW || decodeH != targetH) pixels = shrink(pixels, decodeW, decodeH, targetW, targetH);

    Handle enc(tjInitCompress());
    if (!enc.h) return std::nullopt;
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int rc = tjCompress2(enc.h, pixels.data(), targetW, 0, targetH, TJPF_RGB, &jpeg, &size, TJSAMP_420, 70, 0);
    if (rc != 0 || !jpeg) {
        if (jpeg) tjFree(jpeg);
        return std::nullopt;
    }
    std::string out(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    return out;
}

}  // namespace tessaloom::CardMaker
