#pragma once
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tessaloom {

// The resource one observed context was about.
struct ClassifiedResource {
    std::string key;                          // resource key: a web address, "local:", "arxiv:", "doi:", "file:", "code:"
    std::string subtype;                      // type name: "Paper", "CodeFile", "WebPage", …
    std::string title;                        // cleaned window title or key for web pages; file name for files
    std::optional<std::string> projectKey;    // "project:" + workspace, or the "file:" key of a code folder
    std::optional<std::string> projectTitle;  // workspace or project folder name

    bool operator==(const ClassifiedResource&) const = default;
};

// A file and, when the title shows one, the workspace it belongs to, as an
// editor's window title names them.
struct EditorTitle {
    std::string file;
    std::optional<std::string> workspace;

    bool operator==(const EditorTitle&) const = default;
};

// Decides from one context alone, by fixed rules, which resource the user was
// working on. No model, no stored state: the same context always gives the
// same answer, which is what lets graph erasure find the rows of a resource
// again by classifying them once more.
namespace RuleClassifier {

// Answers whether a path exists. Callers pass fileExistsOnDisk; tests pass a
// set of paths.
using FileExists = std::function<bool(const std::string&)>;
bool fileExistsOnDisk(const std::string& path);

inline constexpr std::array<std::string_view, 41> codeExtensions = {
    "swift", "ts", "tsx", "js", "jsx", "mjs", "cjs", "py", "rb", "go", "rs", "java", "kt", "kts",
    "c", "h", "cpp", "hpp", "cc", "m", "mm", "cs", "php", "html", "css", "scss", "vue", "svelte",
    "sql", "sh", "zsh", "yaml", "yml", "json", "toml", "ipynb", "dart", "lua", "r", "gradle", "xml",
};
inline constexpr std::array<std::string_view, 5> noteExtensions = {"md", "markdown", "txt", "org", "rtf"};
inline constexpr std::array<std::string_view, 11> designExtensions = {
    "png", "jpg", "jpeg", "gif", "svg", "fig", "sketch", "psd", "ai", "heic", "webp",
};

// Tested in this order; the first found makes the folder a project root.
inline constexpr std::array<std::string_view, 11> projectMarkers = {
    ".git", "package.json", "Package.swift", "pyproject.toml", "Cargo.toml", "go.mod",
    "pom.xml", "build.gradle", "requirements.txt", "Gemfile", "pubspec.yaml",
};

// Em dash, en dash and hyphen-minus, each between single spaces.
inline constexpr std::array<std::string_view, 3> editorTitleSeparators = {" — ", " – ", " - "};
inline constexpr std::array<std::string_view, 4> editorTitleLeadingDecorations = {"● ", "• ", "* ", "◆ "};
inline constexpr std::array<std::string_view, 4> editorTitleTrailingDecorations = {
    " ●", " •", " (Working Tree)", " (Index)",
};

// A trailing " - Browser name" (and whatever a browser adds after it, such as
// a profile name). Chromium is named as well: on Linux its window titles end
// with its name, as Chrome's do.
inline constexpr std::string_view browserSuffixPattern =
    " [-–—] (?:Google Chrome|Chrome|Safari|Arc|Microsoft Edge|Brave|Mozilla Firefox|Firefox|Naver Whale|Whale"
    "|Opera|Vivaldi|Chromium)(?: [-–—] .*)?$";

inline constexpr std::array<std::string_view, 12> documentationPathSegments = {
    "docs", "doc", "documentation", "reference", "guide", "guides",
    "manual", "api", "tutorial", "tutorials", "handbook", "learn",
};

// The first rule that applies: a web address (http or https), then a document
// path, then an editor window whose title names a file; otherwise none.
std::optional<ClassifiedResource> classify(std::string_view appBundle,
                                           std::string_view appName,
                                           std::optional<std::string_view> windowTitle,
                                           std::optional<std::string_view> url,
                                           std::optional<std::string_view> docPath,
                                           std::string_view home,
                                           const FileExists& fileExists = fileExistsOnDisk);

ClassifiedResource classifyFile(std::string_view path,
                                std::string_view home,
                                const FileExists& fileExists = fileExistsOnDisk);

// The type name of a web, local-server or paper key.
std::string webSubtype(std::string_view key);

// The window title without a trailing browser name; none for an absent or
// blank title, or when nothing but the browser name remains.
std::optional<std::string> cleanTitle(std::optional<std::string_view> title);

bool isEditor(std::string_view bundle, std::string_view name);

std::optional<EditorTitle> parseEditorTitle(std::optional<std::string_view> title, std::string_view appName);

// The nearest folder above the file that holds a project marker. The home
// folder and "/" are never a project, and at most 12 folders are examined, so
// a file deep in an unmarked tree costs a bounded number of existence tests.
std::optional<std::string> projectRoot(std::string_view file,
                                       std::string_view home,
                                       const FileExists& fileExists = fileExistsOnDisk);

}  // namespace RuleClassifier
}  // namespace tessaloom
