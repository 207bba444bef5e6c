#include "TessaloomCore/Models/RuleClassifier.hpp"

#include "TessaloomCore/Models/AppCatalog.hpp"
#include "TessaloomCore/Models/URINormalizer.hpp"
#include "TessaloomCore/Platform/PathText.hpp"
#include "TessaloomCore/Support/Regex.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace tessaloom::RuleClassifier {
namespace {

// Host lists of webSubtype, tested in this order. A host matches an entry when
// it equals it or is a subdomain of it.
constexpr std::array<std::string_view, 12> kPaperHosts = {
    "openreview.net", "proceedings.neurips.cc", "aclanthology.org", "scholar.google.com",
    "semanticscholar.org", "dl.acm.org", "ieeexplore.ieee.org", "dbpia.co.kr",
    "riss.kr", "nature.com", "sciencedirect.com", "link.springer.com",
};
constexpr std::array<std::string_view, 7> kVideoHosts = {
    "youtube.com", "youtu.be", "vimeo.com", "twitch.tv", "coursera.org", "udemy.com", "inflearn.com",
};
constexpr std::array<std::string_view, 7> kQnAHosts = {
    "stackoverflow.com", "stackexchange.com", "superuser.com", "serverfault.com",
    "reddit.com", "news.ycombinator.com", "okky.kr",
};
// Code-hosting sites: only their issue and discussion pages are questions.
constexpr std::array<std::string_view, 2> kCodeHosts = {"github.com", "gitlab.com"};
constexpr std::array<std::string_view, 9> kAIChatHosts = {
    "chatgpt.com", "chat.openai.com", "claude.ai", "gemini.google.com", "perplexity.ai",
    "copilot.microsoft.com", "chat.deepseek.com", "grok.com", "wrtn.ai",
};
constexpr std::array<std::string_view, 5> kNotebookHosts = {
    "colab.research.google.com", "codesandbox.io", "codepen.io", "replit.com", "stackblitz.com",
};
constexpr std::array<std::string_view, 4> kDesignHosts = {"figma.com", "canva.com", "miro.com", "excalidraw.com"};
constexpr std::array<std::string_view, 3> kNoteHosts = {"notion.so", "evernote.com", "keep.google.com"};
// Compared for equality only: the suite's other hosts are not documents.
constexpr std::string_view kOfficeDocumentsHost = "docs.google.com";
constexpr std::array<std::string_view, 3> kDocumentHosts = {"office.com", "hancomdocs.com", "overleaf.com"};
constexpr std::array<std::string_view, 8> kMessageHosts = {
    "mail.google.com", "mail.naver.com", "outlook.live.com", "outlook.office.com",
    "slack.com", "discord.com", "teams.microsoft.com", "web.telegram.org",
};
constexpr std::array<std::string_view, 9> kDocumentationHosts = {
    "developer.apple.com", "learn.microsoft.com", "developer.android.com", "cppreference.com",
    "pkg.go.dev", "docs.rs", "hexdocs.pm", "readthedocs.io", "gitbook.io",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view s) {
    return std::find(set.begin(), set.end(), s) != set.end();
}

template <std::size_t N>
bool hostMatches(std::string_view host, const std::array<std::string_view, N>& entries) {
    for (auto entry : entries) {
        if (host == entry) return true;
        if (host.size() > entry.size() && host.ends_with(entry) && host[host.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

const Regex& browserSuffix() {
    static const Regex re(browserSuffixPattern);
    return re;
}

const Regex& arxivFileName() {
    static const Regex re(URINormalizer::arxivFileNamePattern);
    return re;
}

std::string lowerExtension(std::string_view name) { return Text::lowercased(PathText::extension(name)); }

std::string_view trimmedSpacesAndTabs(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::vector<std::string> pathSegments(std::string_view path) {
    std::vector<std::string> segments;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view seg = path.substr(0, slash);
        if (!seg.empty()) segments.emplace_back(seg);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

}  // namespace

bool fileExistsOnDisk(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

std::optional<ClassifiedResource> classify(std::string_view appBundle,
                                           std::string_view appName,
                                           std::optional<std::string_view> windowTitle,
                                           std::optional<std::string_view> url,
                                           std::optional<std::string_view> docPath,
                                           std::string_view home,
                                           const FileExists& fileExists) {
    if (url) {
        const std::string lower = Text::lowercased(*url);
        if (lower.starts_with("http://") || lower.starts_with("https://")) {
            ClassifiedResource r;
            r.key = URINormalizer::normalize(*url);
            r.subtype = webSubtype(r.key);
            r.title = cleanTitle(windowTitle).value_or(r.key);
            return r;
        }
    }

    if (docPath && !docPath->empty()) return classifyFile(*docPath, home, fileExists);

    if (isEditor(appBundle, appName)) {
        if (auto parsed = parseEditorTitle(windowTitle, appName)) {
            ClassifiedResource r;
            r.subtype = contains(noteExtensions, lowerExtension(parsed->file)) ? "Note" : "CodeFile";
            r.title = parsed->file;
            if (parsed->workspace) {
                r.key = "code:" + *parsed->workspace + "/" + parsed->file;
                r.projectKey = "project:" + *parsed->workspace;
                r.projectTitle = *parsed->workspace;
            } else {
                r.key = "code:" + parsed->file;
            }
            return r;
        }
    }
    return std::nullopt;
}

ClassifiedResource classifyFile(std::string_view path, std::string_view home, const FileExists& fileExists) {
    ClassifiedResource r;
    r.key = URINormalizer::normalize(path, home);
    std::string full = r.key.substr(5);
    if (full.starts_with('~')) full = PathText::standardized(home) + full.substr(1);

    const std::string name = PathText::lastComponent(full);
    const std::string ext = lowerExtension(name);
    r.title = name;

    if (ext == "pdf") {
        if (auto m = arxivFileName().firstMatch(name)) {
            r.key = "arxiv:" + (*m)[1];
            r.subtype = "Paper";
            return r;
        }
    }

    if (contains(codeExtensions, ext)) {
        r.subtype = "CodeFile";
        if (auto root = projectRoot(full, home, fileExists)) {
            r.projectKey = URINormalizer::normalize(*root, home);
            r.projectTitle = PathText::lastComponent(*root);
        }
    } else if (contains(noteExtensions, ext)) {
        r.subtype = "Note";
    } else if (contains(designExtensions, ext)) {
        r.subtype = "Design";
    } else {
        r.subtype = "Document";
    }
    return r;
}

std::string webSubtype(std::string_view key) {
    if (key.starts_with("local:")) return "Preview";
    if (key.starts_with("arxiv:") || key.starts_with("doi:")) return "Paper";

    const auto parts = URLParts::parse(key);
    if (!parts || !parts->host || parts->host->empty()) return "WebPage";
    const std::string host = Text::lowercased(*parts->host);
    const auto segments = pathSegments(Text::lowercased(parts->path));
    const auto hasSegment = [&](auto pred) { return std::any_of(segments.begin(), segments.end(), pred); };

    if (hostMatches(host, kPaperHosts)) return "Paper";
    if (hostMatches(host, kVideoHosts)) return "Video";
    if (hostMatches(host, kQnAHosts)) return "QnA";
    if (hostMatches(host, kCodeHosts) &&
        hasSegment([](const std::string& s) { return s == "issues" || s == "discussions"; }))
        return "QnA";
    if (hostMatches(host, kAIChatHosts)) return "AIChat";
    if (hostMatches(host, kNotebookHosts)) return "CodeFile";
    if (hostMatches(host, kDesignHosts)) return "Design";
    if (hostMatches(host, kNoteHosts)) return "Note";
    if (host == kOfficeDocumentsHost || hostMatches(host, kDocumentHosts)) return "Document";
    if (hostMatches(host, kMessageHosts)) return "Message";
    if (host.starts_with("docs.") || host.starts_with("developer.") || hostMatches(host, kDocumentationHosts) ||
        hasSegment([](const std::string& s) { return contains(documentationPathSegments, s); }))
        return "Documentation";
    return "WebPage";
}

std::optional<std::string> cleanTitle(std::optional<std::string_view> title) {
    if (!title) return std::nullopt;
    const std::string t = Text::trimmed(*title);
    if (t.empty()) return std::nullopt;
    // The pattern wants a space before the dash, which trimming has just taken
    // from a title that is nothing but " - Safari"; matching behind a space of
    // our own lets such a title clean to nothing, as it should.
    const auto replaced = browserSuffix().replacingAll(" " + t, "");
    if (!replaced) return t;
    std::string cleaned = *replaced;
    if (cleaned.starts_with(' ')) cleaned.erase(0, 1);
    if (cleaned.empty()) return std::nullopt;
    return cleaned;
}

bool isEditor(std::string_view bundle, std::string_view name) {
    if (AppCatalog::isEditorBundle(bundle)) return true;
    const std::string lower = Text::lowercased(name);
    for (auto editor : AppCatalog::editorNames) {
        if (lower == editor) return true;
        if (lower.size() > editor.size()) {
            if (lower.starts_with(editor) && lower[editor.size()] == ' ') return true;
            if (lower.ends_with(editor) && lower[lower.size() - editor.size() - 1] == ' ') return true;
        }
    }
    return false;
}

std::optional<EditorTitle> parseEditorTitle(std::optional<std::string_view> title, std::string_view appName) {
    if (!title || title->empty()) return std::nullopt;

    std::string joined(*title);
    for (auto sep : editorTitleSeparators) {
        for (std::size_t at = joined.find(sep); at != std::string::npos; at = joined.find(sep, at + 1))
            joined.replace(at, sep.size(), "\x1F");
    }

    std::vector<std::string> pieces;
    std::string_view rest = joined;
    while (true) {
        const auto cut = rest.find('\x1F');
        const std::string_view raw = rest.substr(0, cut);
        if (!raw.empty()) {
            std::string_view piece = trimmedSpacesAndTabs(raw);
            for (auto d : editorTitleLeadingDecorations)
                if (piece.starts_with(d)) piece.remove_prefix(d.size());
            for (auto d : editorTitleTrailingDecorations)
                if (piece.ends_with(d)) piece.remove_suffix(d.size());
            pieces.emplace_back(piece);
        }
        if (cut == std::string_view::npos) break;
        rest.remove_prefix(cut + 1);
    }

    std::optional<std::size_t> fileIndex;
    for (std::size_t i = 0; i < pieces.size() && !fileIndex; ++i) {
        const std::string ext = lowerExtension(pieces[i]);
        if (!ext.empty() && (contains(codeExtensions, ext) || contains(noteExtensions, ext)) &&
            pieces[i].find('/') == std::string::npos)
            fileIndex = i;
    }
    if (!fileIndex) return std::nullopt;

    EditorTitle out{pieces[*fileIndex], std::nullopt};
    const std::string app = Text::lowercased(appName);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i == *fileIndex || pieces[i].empty()) continue;
        const std::string lower = Text::lowercased(pieces[i]);
        if (lower == app || contains(AppCatalog::editorNames, lower)) continue;
        out.workspace = pieces[i];
        break;
    }
    return out;
}

std::optional<std::string> projectRoot(std::string_view file, std::string_view home, const FileExists& fileExists) {
    const std::string h = PathText::standardized(home);
    std::string dir = PathText::deletingLastComponent(file);
    if (dir.size() < 2) return std::nullopt;
    for (int examined = 0; examined < 12; ++examined) {
        if (dir == h) return std::nullopt;
        for (auto marker : projectMarkers)
            if (fileExists(dir + "/" + std::string(marker))) return dir;
        dir = PathText::deletingLastComponent(dir);
        if (dir.size() <= 1) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace tessaloom::RuleClassifier
