#include "TessaloomCore/Models/AppCatalog.hpp"
#include "TessaloomCore/Models/RuleClassifier.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

using namespace tessaloom;

namespace {

constexpr const char* kMinaHome = "/home/mina";

// A file system of the listed paths only, recording every question asked.
struct FakeDisk {
    std::set<std::string> paths;
    std::vector<std::string> asked;
    RuleClassifier::FileExists test() {
        return [this](const std::string& p) {
            asked.push_back(p);
            return paths.contains(p);
        };
    }
};

std::optional<ClassifiedResource> classifyIn(const char* bundle,
                                             const char* name,
                                             std::optional<std::string_view> title,
                                             std::optional<std::string_view> url = std::nullopt,
                                             std::optional<std::string_view> doc = std::nullopt) {
    FakeDisk disk;
    return RuleClassifier::classify(bundle, name, title, url, doc, kMinaHome, disk.test());
}

}  // namespace

TEST(RuleClassifier, editorWindowsNameACodeFileInItsWorkspace) {
    struct Case {
        const char* bundle;
        const char* name;
        const char* title;
        std::optional<ClassifiedResource> expected;
    };
    const Case cases[] = {
        {"com.microsoft.VSCode", "Code", "● main.py — MyApp — Visual Studio Code",
         ClassifiedResource{"code:MyApp/main.py", "CodeFile", "main.py", "project:MyApp", "MyApp"}},
        {"code", "Visual Studio Code", "main.py - MyApp - Visual Studio Code",
         ClassifiedResource{"code:MyApp/main.py", "CodeFile", "main.py", "project:MyApp", "MyApp"}},
        {"com.todesktop.230313mzl4w4u92", "Cursor", "README.md (Working Tree) - MyApp - Cursor",
         ClassifiedResource{"code:MyApp/README.md", "Note", "README.md", "project:MyApp", "MyApp"}},
        {"cursor", "Cursor", "README.md (Working Tree) - MyApp",
         ClassifiedResource{"code:MyApp/README.md", "Note", "README.md", "project:MyApp", "MyApp"}},
        // only the file, or the editor's own name beside it: no workspace
        {"dev.zed.Zed", "Zed", "lib.rs — Zed", ClassifiedResource{"code:lib.rs", "CodeFile", "lib.rs", {}, {}}},
        {"sublime_text", "Sublime Text", "* notes.TXT", ClassifiedResource{"code:notes.TXT", "Note", "notes.TXT", {}, {}}},
        {"jetbrains-pycharm", "PyCharm", "api – views.py", ClassifiedResource{"code:api/views.py", "CodeFile", "views.py", "project:api", "api"}},
        // a piece with a "/" is a path, not the file
        {"codium", "VSCodium", "src/app.ts — app.ts — shop",
         ClassifiedResource{"code:src/app.ts/app.ts", "CodeFile", "app.ts", "project:src/app.ts", "src/app.ts"}},
        // no file extension in the title: nothing
        {"com.microsoft.VSCode", "Code", "Welcome — MyApp", std::nullopt},
        {"com.microsoft.VSCode", "Code", "", std::nullopt},
        // not an editor: nothing, whatever the title
        {"org.gnome.TextEditor", "Text Editor", "main.py — MyApp", std::nullopt},
        {"codeblocks", "Code::Blocks", "main.cpp - MyApp", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(classifyIn(c.bundle, c.name, c.title), c.expected) << c.title;
}

TEST(RuleClassifier, anAddressWinsOverADocumentAndADocumentOverTheEditorTitle) {
    const auto web = classifyIn("org.mozilla.firefox", "Firefox", "Issue 12 · some-repo — Mozilla Firefox",
                                "https://github.com/org/repo/issues/12", "/home/mina/a.txt");
    EXPECT_EQ(web, (ClassifiedResource{"https://github.com/org/repo/issues/12", "QnA", "Issue 12 · some-repo", {}, {}}));

    // Without a title the key stands in for it.
    const auto untitled = classifyIn("firefox", "Firefox", std::nullopt, "HTTPS://www.example.com/x/");
    EXPECT_EQ(untitled, (ClassifiedResource{"https://example.com/x", "WebPage", "https://example.com/x", {}, {}}));

    // Another scheme counts as no address: the document decides.
    const auto doc = classifyIn("com.microsoft.VSCode", "Code", "main.py — MyApp", "ftp://example.com/x", "/home/mina/notes.md");
    EXPECT_EQ(doc, (ClassifiedResource{"file:~/notes.md", "Note", "notes.md", {}, {}}));

    // An empty document path counts as none: the editor title decides.
    const auto editor = classifyIn("com.microsoft.VSCode", "Code", "main.py — MyApp", std::nullopt, "");
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->key, "code:MyApp/main.py");

    EXPECT_EQ(classifyIn("org.gnome.Nautilus", "Files", "Downloads", "ftp://example.com/x"), std::nullopt);
}

TEST(RuleClassifier, localFiles) {
    struct Case { const char* path; const char* key; const char* subtype; const char* title; };
    const Case cases[] = {
        {"~/papers/2401.12345v2.pdf", "arxiv:2401.12345", "Paper", "2401.12345v2.pdf"},
        {"/home/mina/papers/2401.1234.pdf", "arxiv:2401.1234", "Paper", "2401.1234.pdf"},
        {"~/papers/report.pdf", "file:~/papers/report.pdf", "Document", "report.pdf"},
        {"~/papers/2401.12345", "file:~/papers/2401.12345", "Document", "2401.12345"},
        {"~/notes/plan.Markdown", "file:~/notes/plan.Markdown", "Note", "plan.Markdown"},
        {"~/art/logo.SVG", "file:~/art/logo.SVG", "Design", "logo.SVG"},
        {"/srv/data/table.xlsx", "file:/srv/data/table.xlsx", "Document", "table.xlsx"},
        {"~/.zshrc", "file:~/.zshrc", "Document", ".zshrc"},
        {"file:///home/mina/My%20Docs/a.txt", "file:~/My Docs/a.txt", "Note", "a.txt"},
        {"/home/mina/src/tool/run.sh", "file:~/src/tool/run.sh", "CodeFile", "run.sh"},
    };
    for (const auto& c : cases) {
        FakeDisk disk;
        const auto r = RuleClassifier::classifyFile(c.path, kMinaHome, disk.test());
        EXPECT_EQ(r.key, c.key) << c.path;
        EXPECT_EQ(r.subtype, c.subtype) << c.path;
        EXPECT_EQ(r.title, c.title) << c.path;
        EXPECT_EQ(r.projectKey, std::nullopt) << c.path;
    }
}

TEST(RuleClassifier, codeFilesBelongToTheNearestMarkedFolder) {
    FakeDisk disk;
    disk.paths = {"/home/mina/src/shop/.git", "/home/mina/src/shop/web/package.json", "/srv/Cargo.toml"};

    const auto nested = RuleClassifier::classifyFile("~/src/shop/web/app/main.ts", kMinaHome, disk.test());
    EXPECT_EQ(nested.subtype, "CodeFile");
    EXPECT_EQ(nested.projectKey, "file:~/src/shop/web");
    EXPECT_EQ(nested.projectTitle, "web");

    const auto parent = RuleClassifier::classifyFile("/home/mina/src/shop/lib/util.py", kMinaHome, disk.test());
    EXPECT_EQ(parent.projectKey, "file:~/src/shop");
    EXPECT_EQ(parent.projectTitle, "shop");

    const auto outside = RuleClassifier::classifyFile("/srv/lib/x.rs", kMinaHome, disk.test());
    EXPECT_EQ(outside.projectKey, "file:/srv");

    // Notes are never given a project, even inside one.
    EXPECT_EQ(RuleClassifier::classifyFile("~/src/shop/README.md", kMinaHome, disk.test()).projectKey, std::nullopt);
}

TEST(RuleClassifier, projectRootNeverTakesHomeOrTheRoot) {
    FakeDisk disk;
    disk.paths = {"/home/mina/.git", "/.git", "/home/mina/a/b/pyproject.toml", "/home/mina/a/b/.git"};

    // The first marker in the order of testing is the one found.
    EXPECT_EQ(RuleClassifier::projectRoot("/home/mina/a/b/c.py", kMinaHome, disk.test()), "/home/mina/a/b");
    EXPECT_EQ(disk.asked.front(), "/home/mina/a/b/.git");

    // Home holds a marker, yet a file in an unmarked folder of home has no project.
    disk.asked.clear();
    EXPECT_EQ(RuleClassifier::projectRoot("/home/mina/notes/x.py", kMinaHome, disk.test()), std::nullopt);
    EXPECT_EQ(disk.asked.size(), RuleClassifier::projectMarkers.size());  // only notes/ was examined
    EXPECT_EQ(RuleClassifier::projectRoot("/home/mina/x.py", kMinaHome, disk.test()), std::nullopt);
    EXPECT_EQ(RuleClassifier::projectRoot("/home/mina/x.py", "/home/mina/", disk.test()), std::nullopt);

    // "/" holds a marker too, and is never examined.
    disk.asked.clear();
    EXPECT_EQ(RuleClassifier::projectRoot("/opt/x.py", kMinaHome, disk.test()), std::nullopt);
    EXPECT_EQ(disk.asked.size(), RuleClassifier::projectMarkers.size());
    EXPECT_EQ(RuleClassifier::projectRoot("/x.py", kMinaHome, disk.test()), std::nullopt);
    EXPECT_EQ(RuleClassifier::projectRoot("x.py", kMinaHome, disk.test()), std::nullopt);

    // At most twelve folders, the file's own first.
    disk.paths = {"/d1/.git"};
    disk.asked.clear();
    EXPECT_EQ(RuleClassifier::projectRoot("/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/f.py", kMinaHome, disk.test()), "/d1");
    EXPECT_EQ(RuleClassifier::projectRoot("/d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/d11/d12/d13/f.py", kMinaHome, disk.test()),
              std::nullopt);
}

TEST(RuleClassifier, projectRootOfAFolderLooksInTheFolderItself) {
    FakeDisk disk;
    disk.paths = {"/work/shop/go.mod"};
    EXPECT_EQ(RuleClassifier::projectRoot("/work/shop/.", kMinaHome, disk.test()), "/work/shop");
}

TEST(RuleClassifier, theDiskIsAskedByDefault) {
    tessaloom::testing::TempDir dir;
    std::filesystem::create_directories(dir / "proj/src");
    std::ofstream(dir / "proj/Cargo.toml") << "[package]\n";
    const auto r = RuleClassifier::classifyFile((dir / "proj/src/main.rs").string(), kMinaHome);
    EXPECT_EQ(r.projectTitle, "proj");
}

TEST(RuleClassifier, webTypesInTheirOrderOfTesting) {
    struct Case { const char* key; const char* subtype; };
    const Case cases[] = {
        {"local:5173/", "Preview"},
        {"arxiv:2401.00001", "Paper"},
        {"doi:10.1000/xyz", "Paper"},
        {"not a url", "WebPage"},
        {"https://openreview.net/forum?id=abc", "Paper"},
        {"https://scholar.google.com/scholar?q=x", "Paper"},
        {"https://www.dbpia.co.kr/journal/articleDetail", "Paper"},
        {"https://youtube.com/watch?v=abc", "Video"},
        {"https://youtu.be", "Video"},
        {"https://www.coursera.org/learn/ml", "Video"},  // the video rule comes before the "learn" segment
        {"https://stackoverflow.com/questions/1", "QnA"},
        {"https://math.stackexchange.com/q/2", "QnA"},
        {"https://github.com/org/repo/issues/12", "QnA"},
        {"https://gitlab.com/org/repo/-/issues", "QnA"},
        {"https://github.com/org/repo/discussions/3", "QnA"},
        {"https://github.com/org/repo", "WebPage"},
        {"https://github.com/org/repo/tree/main/docs", "Documentation"},
        {"https://chatgpt.com/c/abc", "AIChat"},
        {"https://gemini.google.com/app", "AIChat"},
        {"https://colab.research.google.com/drive/1", "CodeFile"},
        {"https://www.figma.com/file/abc", "Design"},
        {"https://www.notion.so/page", "Note"},
        {"https://docs.google.com/document/d/1/edit", "Document"},  // before the "docs." rule
        {"https://www.overleaf.com/project/1", "Document"},
        {"https://mail.google.com/mail/u/0", "Message"},
        {"https://app.slack.com/client/T1", "Message"},
        {"https://docs.python.org/3/library/re.html", "Documentation"},
        {"https://developer.mozilla.org/en-US/", "Documentation"},
        {"https://pkg.go.dev/fmt", "Documentation"},
        {"https://example.com/API/v2", "Documentation"},
        {"https://example.com/reference", "Documentation"},
        {"https://example.com/guided-tour", "WebPage"},
        {"https://notyoutube.com/watch", "WebPage"},
        {"https://example.com", "WebPage"},
    };
    for (const auto& c : cases) EXPECT_EQ(RuleClassifier::webSubtype(c.key), c.subtype) << c.key;
}

TEST(RuleClassifier, cleanTitleDropsATrailingBrowserName) {
    struct Case { std::optional<const char*> title; std::optional<const char*> cleaned; };
    const Case cases[] = {
        {"Issue 12 · some-repo - Google Chrome", "Issue 12 · some-repo"},
        {"Docs — Mozilla Firefox", "Docs"},
        {"Inbox – Safari – Profile Work", "Inbox"},
        {"Release notes - Chromium", "Release notes"},
        {"  Spaced out - Brave \n", "Spaced out"},
        {" - Safari", std::nullopt},
        {"— Mozilla Firefox", std::nullopt},
        {"  Notes", "Notes"},
        {"Chrome tips - a blog", "Chrome tips - a blog"},
        {"Safari", "Safari"},
        {"Report", "Report"},
        {"   ", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto cleaned = RuleClassifier::cleanTitle(c.title);
        EXPECT_EQ(cleaned, c.cleaned ? std::optional<std::string>(*c.cleaned) : std::nullopt) << c.title.value_or("(none)");
    }
}

TEST(RuleClassifier, editorsByIdentifierOrName) {
    struct Case { const char* bundle; const char* name; bool editor; };
    const Case cases[] = {
        {"com.microsoft.VSCodeInsiders", "", true},
        {"com.jetbrains.intellij.ce", "", true},
        {"com.sublimetext.4", "", true},
        {"com.google.android.studio", "", true},
        // Linux desktop-file ids
        {"code", "", true},
        {"code-insiders", "", true},
        {"com.visualstudio.code", "", true},
        {"codium", "", true},
        {"com.vscodium.codium", "", true},
        {"cursor", "", true},
        {"windsurf", "", true},
        {"sublime_text", "", true},
        {"dev.zed.Zed", "", true},
        {"jetbrains-idea", "", true},
        {"jetbrains-studio", "", true},
        {"android-studio", "", true},
        {"com.google.AndroidStudio", "", true},
        {"codeblocks", "", false},
        {"Code", "", false},  // identifiers compare exactly
        {"org.gnome.TextEditor", "Text Editor", false},
        // names: whole, or a whole word at either end
        {"unknown.x", "Visual Studio Code", true},
        {"unknown.x", "PyCharm Community Edition", true},
        {"unknown.x", "IntelliJ IDEA Ultimate", true},
        {"unknown.x", "JetBrains PyCharm", true},
        {"unknown.x", "Sublime Text", true},
        {"unknown.x", "ZED", true},
        {"unknown.x", "Cursorial", false},
        {"unknown.x", "Lazed", false},
        {"unknown.x", "My Cursor App", false},
    };
    for (const auto& c : cases) EXPECT_EQ(RuleClassifier::isEditor(c.bundle, c.name), c.editor) << c.bundle << " / " << c.name;
}

TEST(RuleClassifier, editorTitles) {
    struct Case { std::optional<const char*> title; const char* app; std::optional<EditorTitle> parsed; };
    const Case cases[] = {
        {"● main.py — MyApp — Visual Studio Code", "Code", EditorTitle{"main.py", "MyApp"}},
        {"README.md (Working Tree) - MyApp", "Cursor", EditorTitle{"README.md", "MyApp"}},
        {"app.ts (Index) – shop", "Code", EditorTitle{"app.ts", "shop"}},
        {"◆ notes.org •", "Emacs", EditorTitle{"notes.org", std::nullopt}},
        {"\t* todo.txt\t", "Emacs", EditorTitle{"todo.txt", std::nullopt}},
        {"MyApp — main.py", "Code", EditorTitle{"main.py", "MyApp"}},
        {"Cursor - main.go - api", "Cursor", EditorTitle{"main.go", "api"}},
        {"main.go - cursor - zed", "Zed", EditorTitle{"main.go", std::nullopt}},
        {"a.json - b.yaml - ws", "Code", EditorTitle{"a.json", "b.yaml"}},
        {"photo.png - ws", "Code", std::nullopt},
        {"Welcome — MyApp", "Code", std::nullopt},
        {"main.py—MyApp", "Code", std::nullopt},  // separators need their spaces
        {"", "Code", std::nullopt},
        {std::nullopt, "Code", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RuleClassifier::parseEditorTitle(c.title, c.app), c.parsed) << c.title.value_or("(none)");
}

TEST(AppCatalog, browsers) {
    struct Case { const char* bundle; bool chrome; bool browser; };
    const Case cases[] = {
        {"com.google.Chrome", true, true},
        {"com.google.Chrome.canary", true, true},
        {"com.google.chromecast", false, false},
        {"google-chrome", true, true},
        {"google-chrome-beta", true, true},
        {"com.apple.Safari", false, true},
        {"com.apple.safari", false, false},  // compared exactly
        {"org.mozilla.firefox", false, true},
        {"firefox", false, true},
        {"firefox-esr", false, true},
        {"chromium", false, true},
        {"org.chromium.Chromium", false, true},
        {"brave-browser", false, true},
        {"microsoft-edge", false, true},
        {"org.gnome.Epiphany", false, true},
        {"code", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppCatalog::isChrome(c.bundle), c.chrome) << c.bundle;
        EXPECT_EQ(AppCatalog::isBrowser(c.bundle), c.browser) << c.bundle;
    }
}
