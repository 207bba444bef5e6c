#include "TessaloomCore/Chat/ChatArtifactHTML.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

namespace tessaloom::ChatArtifactHTML {
namespace {

constexpr const char* kPolicy =
    "default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; "
    "form-action 'none'";
constexpr const char* kStyle =
    "body{font:15px/1.75 -apple-system,BlinkMacSystemFont,sans-serif;color:#25262a;background:#fff;margin:36px;"
    "overflow-wrap:anywhere}h1,h2,h3{line-height:1.3}h1{font-size:30px}h2{margin-top:32px}p{white-space:pre-wrap}"
    "pre{white-space:pre-wrap;background:#f4f5f7;padding:16px;border-radius:8px}code{font-family:ui-monospace,"
    "monospace}table{border-collapse:collapse;width:100%;margin:20px 0}td,th{border:1px solid #ddd;padding:8px;"
    "text-align:left}blockquote{border-left:3px solid #aaa;margin-left:0;padding-left:16px;color:#555}a{color:"
    "#265ed4}@media print{body{margin:0}pre,table{break-inside:avoid}section{break-after:page}}";

std::string escaped(const std::string& text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += ch;
        }
    }
    return out;
}

// ---- HTML artifacts ---------------------------------------------------------
//
// The content is read once, the way a browser's tokenizer reads it, and
// written again from its pieces: text (every "<" escaped), start and end tags
// with their kept attributes, nothing else. Comments, declarations and
// unclosed tags go, so nothing the page appends can complete them. Elements
// whose content a browser reads in a mode of its own either lose their tags
// (so the browser reads their content as the markup it is here) or keep
// content in which no "<" is left.

bool isHTMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool isASCIIAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
std::string lowered(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Tags that go with their element's content kept as markup.
constexpr std::string_view kDroppedTags[] = {
    "meta",     "base",     "link",    "object",  "embed",   "iframe",        "frame",
    "frameset", "applet",   "noscript", "noembed", "noframes", "xmp",         "plaintext",
    "portal",   "animate",  "set",     "animatemotion", "animatetransform", "animatecolor", "script"};
// Attributes whose value is an address, kept only for http and https
// addresses and places on the page.
constexpr std::string_view kURLAttributes[] = {
    "href", "src",     "action",   "formaction", "xlink:href", "poster",  "data",    "background", "cite",
    "longdesc", "lowsrc", "dynsrc", "manifest", "codebase",   "archive", "classid", "icon",       "profile",
    "usemap"};
// Attributes that carry addresses in forms of their own or a whole page.
constexpr std::string_view kRefusedAttributes[] = {"srcset", "imagesrcset", "ping", "srcdoc"};

template <std::size_t N>
bool among(const std::string_view (&set)[N], std::string_view name) {
    return std::find(std::begin(set), std::end(set), name) != std::end(set);
}

bool allowedAddress(std::string_view tag, std::string_view value) {
    while (!value.empty() && static_cast<unsigned char>(value.front()) <= ' ') value.remove_prefix(1);
    const auto start = lowered(value.substr(0, 11));
    if (start.starts_with("http://") || start.starts_with("https://") || start.starts_with("#")) return true;
    // Pictures inside the page itself are what the page's policy admits.
    return (tag == "img" || tag == "image") && start.starts_with("data:image/");
}

struct Attribute {
    std::string_view name;
    std::optional<std::string_view> value;
};

struct Tag {
    std::string_view name;
    std::vector<Attribute> attributes;
    bool selfClosing = false;
    std::size_t end = 0;  // just after its ">"
};

// A tag from just after "<" or "</"; none when the text ends inside it.
std::optional<Tag> readTag(std::string_view html, std::size_t at) {
    Tag tag;
    std::size_t i = at;
    while (i < html.size() && !isHTMLSpace(html[i]) && html[i] != '/' && html[i] != '>') ++i;
    tag.name = html.substr(at, i - at);
    while (i < html.size()) {
        const char c = html[i];
        if (isHTMLSpace(c)) {
            ++i;
        } else if (c == '/') {
            ++i;
            if (i < html.size() && html[i] == '>') {
                tag.selfClosing = true;
                tag.end = i + 1;
                return tag;
            }
        } else if (c == '>') {
            tag.end = i + 1;
            return tag;
        } else {
            const std::size_t nameStart = i++;
            while (i < html.size() && !isHTMLSpace(html[i]) && html[i] != '/' && html[i] != '>' && html[i] != '=') ++i;
            Attribute attribute{html.substr(nameStart, i - nameStart), std::nullopt};
            std::size_t j = i;
            while (j < html.size() && isHTMLSpace(html[j])) ++j;
            if (j < html.size() && html[j] == '=') {
                ++j;
                while (j < html.size() && isHTMLSpace(html[j])) ++j;
                if (j >= html.size()) return std::nullopt;
                if (html[j] == '"' || html[j] == '\'') {
                    const auto close = html.find(html[j], j + 1);
                    if (close == std::string_view::npos) return std::nullopt;
                    attribute.value = html.substr(j + 1, close - j - 1);
                    i = close + 1;
                } else if (html[j] == '>') {
                    attribute.value = std::string_view();
                    i = j;
                } else {
                    std::size_t k = j;
                    while (k < html.size() && !isHTMLSpace(html[k]) && html[k] != '>') ++k;
                    attribute.value = html.substr(j, k - j);
                    i = k;
                }
            } else {
                i = j;
            }
            tag.attributes.push_back(attribute);
        }
    }
    return std::nullopt;
}

bool isPlainName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return isASCIIAlpha(c) || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_' || c == '.';
    });
}

void writeStartTag(std::string& out, const Tag& tag, const std::string& name) {
    out += '<';
    out += tag.name;
    for (const auto& attribute : tag.attributes) {
        const auto key = lowered(attribute.name);
        if (key.starts_with("on") || among(kRefusedAttributes, key)) continue;
        if (among(kURLAttributes, key) && (!attribute.value || !allowedAddress(name, *attribute.value))) continue;
        out += ' ';
        out += attribute.name;
        if (!attribute.value) continue;
        out += "=\"";
        for (char c : *attribute.value) {
            if (c == '"') out += "&quot;";
            else out += c;
        }
        out += '"';
    }
    if (tag.selfClosing) out += " /";
    out += '>';
}

// Where "</name" followed by a space, "/" or ">" starts, from `at`.
std::size_t findEndTag(std::string_view html, std::size_t at, std::string_view name) {
    for (auto i = html.find("</", at); i != std::string_view::npos; i = html.find("</", i + 2)) {
        const auto after = i + 2 + name.size();
        if (after < html.size() && lowered(html.substr(i + 2, name.size())) == name &&
            (isHTMLSpace(html[after]) || html[after] == '/' || html[after] == '>'))
            return i;
    }
    return std::string_view::npos;
}

std::string sanitized(std::string_view html) {
    std::string out;
    out.reserve(html.size());
    std::size_t i = 0;
    while (i < html.size()) {
        const auto lt = html.find('<', i);
        out.append(html.substr(i, lt == std::string_view::npos ? std::string_view::npos : lt - i));
        if (lt == std::string_view::npos) break;
        i = lt;
        const char next = lt + 1 < html.size() ? html[lt + 1] : '\0';
        if (isASCIIAlpha(next)) {
            const auto tag = readTag(html, lt + 1);
            if (!tag) break;  // an unclosed tag, and all after it
            const auto name = lowered(tag->name);
            i = tag->end;
            if (name == "script") {
                // The whole element goes, up to and with its end tag.
                const auto close = findEndTag(html, i, name);
                if (close == std::string_view::npos) break;
                const auto endTag = readTag(html, close + 2);
                if (!endTag) break;
                i = endTag->end;
                continue;
            }
            if (!isPlainName(name) || among(kDroppedTags, name)) continue;
            writeStartTag(out, *tag, name);
            if (name == "style" || name == "title" || name == "textarea") {
                // Their content is text to a browser: no "<" may stay in it,
                // in case a browser reads it as markup after all (in SVG).
                const auto close = findEndTag(html, i, name);
                const auto content = html.substr(i, close == std::string_view::npos ? std::string_view::npos : close - i);
                for (char c : content) {
                    if (c != '<') out += c;
                    else out += name == "style" ? "\\3c " : "&lt;";
                }
                if (close == std::string_view::npos) {
                    out += "</" + name + ">";
                    break;
                }
                i = close;
            }
        } else if (next == '/' && lt + 2 < html.size() && isASCIIAlpha(html[lt + 2])) {
            const auto tag = readTag(html, lt + 2);
            if (!tag) break;
            i = tag->end;
            const auto name = lowered(tag->name);
            if (isPlainName(name) && !among(kDroppedTags, name)) out += "</" + std::string(tag->name) + ">";
        } else if (next == '!' || next == '?' || next == '/') {
            // Comments, declarations and bogus comments go.
            if (html.substr(lt, 4) == "<!--") {
                std::size_t end = std::string_view::npos;
                if (html.substr(lt + 4, 1) == ">") end = lt + 5;
                else if (html.substr(lt + 4, 2) == "->") end = lt + 6;
                else if (const auto close = html.find("--", lt + 4); close != std::string_view::npos) {
                    for (auto c = close; c != std::string_view::npos; c = html.find("--", c + 1)) {
                        if (html.substr(c + 2, 1) == ">") { end = c + 3; break; }
                        if (html.substr(c + 2, 2) == "!>") { end = c + 4; break; }
                    }
                }
                if (end == std::string_view::npos) break;
                i = end;
            } else {
                const auto close = html.find('>', lt + 1);
                if (close == std::string_view::npos) break;
                i = close + 1;
            }
        } else {
            out += "&lt;";
            i = lt + 1;
        }
    }
    return out;
}

// ---- markdown inline marks -------------------------------------------------
//
// Each mark is found in one pass over the line, as its pattern would find it
// (`([^`]+)`, \*\*([^*]+)\*\*, \[([^\]]+)\]\((https?://[^\s)]+)\)), but a
// search that failed is never repeated from a later start.

void appendWrapped(std::string& out, std::string_view tag, std::string_view inner) {
    out += '<';
    out += tag;
    out += '>';
    out += inner;
    out += "</";
    out += tag;
    out += '>';
}

// `([^`]+)` → <code>$1</code>
std::string codeSpans(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    for (auto i = text.find('`'); i != std::string_view::npos;) {
        const auto close = text.find('`', i + 1);
        if (close == std::string_view::npos) break;  // no span closes after here
        if (close == i + 1) {
            i = close;
            continue;
        }
        out.append(text.substr(copied, i - copied));
        appendWrapped(out, "code", text.substr(i + 1, close - i - 1));
        copied = close + 1;
        i = text.find('`', copied);
    }
    out.append(text.substr(copied));
    return out;
}

// \*\*([^*]+)\*\* → <strong>$1</strong>
std::string strongSpans(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    for (auto i = text.find("**"); i != std::string_view::npos;) {
        const auto star = text.find('*', i + 2);
        if (star == std::string_view::npos) break;
        if (star > i + 2 && star + 1 < text.size() && text[star + 1] == '*') {
            out.append(text.substr(copied, i - copied));
            appendWrapped(out, "strong", text.substr(i + 2, star - i - 2));
            copied = star + 2;
            i = text.find("**", copied);
        } else {
            // No start before the next "*" can match: each would need the
            // same run up to it.
            i = text.find("**", std::max(i + 1, star - (star > 0 ? 1 : 0)));
        }
    }
    out.append(text.substr(copied));
    return out;
}

// The length of the white space character (ICU's \s) at `at`, or 0.
std::size_t spaceAt(std::string_view text, std::size_t at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\f' || byte == '\r' ? 1 : 0;
    UChar32 c = 0;
    auto i = static_cast<std::int32_t>(at);
    U8_NEXT(text.data(), i, static_cast<std::int32_t>(text.size()), c);
    if (c < 0) return 0;
    const auto type = u_charType(c);
    const bool space = type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
    return space ? static_cast<std::size_t>(i) - at : 0;
}

// \[([^\]]+)\]\((https?://[^\s)]+)\) → <a href="$2">$1</a>
std::string links(std::string_view text) {
    std::string out;
    std::size_t copied = 0;
    // The first ")" or white space at or after a point, remembered: every
    // address that starts before it runs up to it.
    std::size_t stop = 0;
    bool stopKnown = false;
    const auto addressStop = [&](std::size_t from) {
        if (stopKnown && stop >= from) return stop;
        stop = from;
        while (stop < text.size() && text[stop] != ')' && spaceAt(text, stop) == 0) ++stop;
        stopKnown = true;
        return stop;
    };
    for (auto i = text.find('['); i != std::string_view::npos;) {
        const auto close = text.find(']', i + 1);
        if (close == std::string_view::npos) break;
        if (close == i + 1) {
            i = text.find('[', i + 1);
            continue;
        }
        // Every "[" before `close` shares what follows it.
        std::size_t end = std::string_view::npos;
        if (text.substr(close + 1, 1) == "(") {
            std::size_t address = close + 2;
            const auto rest = text.substr(address, 8);
            const std::size_t scheme = rest.starts_with("https://") ? 8 : rest.starts_with("http://") ? 7 : 0;
            if (scheme > 0) {
                const std::size_t k = addressStop(address + scheme);
                if (k > address + scheme && k < text.size() && text[k] == ')') end = k;
            }
            if (end != std::string_view::npos) {
                out.append(text.substr(copied, i - copied));
                out += "<a href=\"";
                out.append(text.substr(address, end - address));
                out += "\">";
                out.append(text.substr(i + 1, close - i - 1));
                out += "</a>";
                copied = end + 1;
                i = text.find('[', copied);
                continue;
            }
        }
        i = text.find('[', close + 1);
        // A "[" right before `close` has an empty label; any other "[" up
        // to `close` would fail the same way.
    }
    out.append(text.substr(copied));
    return out;
}

std::string inlineForm(const std::string& line) { return links(strongSpans(codeSpans(escaped(line)))); }

bool isRowOnly(const std::string& line, std::string_view allowed) {
    return line.find_first_not_of(allowed) == std::string::npos;
}

std::string markdown(const std::string& content) {
    std::string out;
    bool inCode = false, list = false, table = false;
    for (std::size_t start = 0;;) {
        const auto end = content.find('\n', start);
        const auto line = content.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.starts_with("```")) {
            if (list) out += "</ul>", list = false;
            if (table) out += "</table>", table = false;
            out += inCode ? "</code></pre>" : "<pre><code>";
            inCode = !inCode;
        } else if (inCode) {
            out += escaped(line) + "\n";
        } else {
            const bool item = line.starts_with("- ") || line.starts_with("* ");
            const bool row = line.starts_with('|') && line.ends_with('|');
            if (list && !item) out += "</ul>", list = false;
            if (table && !row) out += "</table>", table = false;
            std::size_t hashes = 0;
            while (hashes < line.size() && line[hashes] == '#') ++hashes;
            if (item) {
                if (!list) out += "<ul>", list = true;
                out += "<li>" + inlineForm(line.substr(2)) + "</li>";
            } else if (row) {
                if (!table) out += "<table>", table = true;
                if (!isRowOnly(line, "|-: ")) {
                    const auto inner = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
                    out += "<tr>";
                    for (std::size_t s = 0;;) {
                        const auto bar = inner.find('|', s);
                        out += "<td>" + inlineForm(inner.substr(s, bar == std::string::npos ? std::string::npos : bar - s)) + "</td>";
                        if (bar == std::string::npos) break;
                        s = bar + 1;
                    }
                    out += "</tr>";
                }
            } else if (hashes >= 1 && hashes <= 6 && line.size() > hashes && line[hashes] == ' ') {
                const auto n = std::to_string(hashes);
                out += "<h" + n + ">" + inlineForm(line.substr(hashes + 1)) + "</h" + n + ">";
            } else if (line.starts_with("> ")) {
                out += "<blockquote>" + inlineForm(line.substr(2)) + "</blockquote>";
            } else if (!line.empty()) {
                out += "<p>" + inlineForm(line) + "</p>";
            }
        }
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (inCode) out += "</code></pre>";
    if (list) out += "</ul>";
    if (table) out += "</table>";
    return out;
}

}  // namespace

std::string render(const ChatArtifact& artifact) {
    std::string body;
    if (artifact.format == "html") {
        body = sanitized(artifact.content);
    } else if (artifact.format == "markdown") {
        body = markdown(artifact.content);
    } else {
        body = "<pre>" + escaped(artifact.content) + "</pre>";
    }
    return std::string("<!doctype html><html lang=\"ko\"><head><meta charset=\"utf-8\">\n") +
           "<meta http-equiv=\"Content-Security-Policy\" content=\"" + kPolicy + "\">\n" +
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" + escaped(artifact.title) +
           "</title>\n<style>" + kStyle + "</style>\n</head><body>" + body + "</body></html>";
}

}  // namespace tessaloom::ChatArtifactHTML
