#include "TessaloomCore/Chat/ChatArtifactHTML.hpp"

#include "TessaloomCore/Support/Regex.hpp"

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

// Removing a tag can join its neighbours into a new one ("<me<meta>ta>"), so
// each removal repeats until the text no longer changes.
std::string withoutAll(std::string text, const Regex& pattern) {
    for (;;) {
        auto next = pattern.replacingAll(text, "").value_or(text);
        if (next == text) return text;
        text = std::move(next);
    }
}

std::string inlineForm(const std::string& line) {
    static const Regex code("`([^`]+)`");
    static const Regex strong(R"(\*\*([^*]+)\*\*)");
    static const Regex link(R"(\[([^\]]+)\]\((https?://[^\s)]+)\))");
    auto out = escaped(line);
    out = code.replacingAll(out, "<code>$1</code>").value_or(out);
    out = strong.replacingAll(out, "<strong>$1</strong>").value_or(out);
    out = link.replacingAll(out, "<a href=\"$2\">$1</a>").value_or(out);
    return out;
}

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
        static const Regex script(R"((?is)<script\b[^>]*>.*?</script\s*>)");
        static const Regex tags(R"((?is)<(?:meta|base|link)\b[^>]*>)");
        body = withoutAll(withoutAll(artifact.content, script), tags);
        // A tag removed in the second pass can leave a script behind it whole.
        for (std::string previous; previous != body;) {
            previous = body;
            body = withoutAll(withoutAll(body, script), tags);
        }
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
