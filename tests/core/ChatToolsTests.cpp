#include "TessaloomCore/Models/ChatSourceRows.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ChatTools.hpp"
#include "TessaloomCore/Chat/FileTextExtractor.hpp"
#include "TessaloomCore/Platform/ChildProcess.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "DocumentFixtures.hpp"
#include "core/ChatTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <limits>
#include <sys/stat.h>
#include <thread>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using testing::pdfOf;
using testing::TempDatabase;
using testing::TempDir;
using testing::writeFile;
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kOutOfScope = "연결한 자료 범위를 벗어나거나 인증 정보가 포함된 경로입니다.";
const std::string kGitFailed = "Git 자료를 읽지 못했습니다. 저장소 경로와 커밋을 확인하세요.";
const std::string kBadRevision = "커밋 SHA와 상대 파일 경로가 필요합니다.";

ChatScope folders(std::vector<std::string> paths) {
    ChatScope scope;
    scope.useActivity = false;
    scope.paths = std::move(paths);
    return scope;
}

// The refusal text of a call, or "" when it answered.
template <class F>
std::string refusal(F&& f) {
    try {
        f();
        return "";
    } catch (const ChatToolError& e) {
        return e.message();
    }
}

std::vector<std::string> names(const std::vector<ToolSpec>& specs) {
    std::vector<std::string> out;
    for (const auto& s : specs) out.push_back(s.name);
    return out;
}

// ---- catalogue and dispatch -------------------------------------------------

TEST(ChatToolCatalogue, groupsFollowTheScopeInOrder) {
    TempDatabase db;
    const auto scope = [](auto change) {
        ChatScope s;
        s.useActivity = false;
        change(s);
        return s;
    };
    struct Case {
        const char* what;
        ChatScope scope;
        std::set<std::string> remote;
        std::vector<std::string> tools;
    };
    const std::vector<std::string> folderTools = {"list_files", "read_file", "inspect_repository", "read_revision"};
    const std::vector<Case> cases = {
        {"nothing", scope([](ChatScope&) {}), {}, {}},
        {"folders", scope([](ChatScope& s) { s.paths = {"/tmp"}; }), {}, folderTools},
        {"github", scope([](ChatScope& s) { s.useGitHub = true; }), {}, {"github_search", "github_read", "github_list"}},
        {"gmail and drive", scope([](ChatScope& s) { s.connectors = {"drive", "gmail"}; }), {},
         {"gmail_search", "gmail_read", "drive_search", "drive_read"}},
        {"notion through its API", scope([](ChatScope& s) { s.connectors = {"notion"}; }), {},
         {"notion_search", "notion_read"}},
        {"a remote connector that is not connected", scope([](ChatScope&) {}), {"notion"}, {}},
        {"web", scope([](ChatScope& s) { s.useWeb = true; }), {}, {"web_search", "web_read"}},
        {"everything", scope([](ChatScope& s) {
             s.useActivity = true;
             s.paths = {"/tmp"};
             s.useGitHub = true;
             s.useWeb = true;
             s.connectors = {"notion", "drive", "gmail"};
         }),
         {},
         {"search_context", "read_context", "summarize_period", "search_library", "read_library", "list_files",
          "read_file", "inspect_repository", "read_revision", "github_search", "github_read", "github_list",
          "gmail_search", "gmail_read", "drive_search", "drive_read", "notion_search", "notion_read", "web_search",
          "web_read"}},
    };
    for (const auto& c : cases) {
        ChatToolAccess access;
        access.remoteConnectors = c.remote;
        EXPECT_EQ(names(ChatTools(db.get(), c.scope, access).specs()), c.tools) << c.what;
    }

    // Notion read through its remote server: its own search is gone and refused.
    ChatToolAccess remote;
    remote.remoteConnectors = {"notion"};
    const ChatTools viaServer(db.get(), scope([](ChatScope& s) { s.connectors = {"notion"}; }), remote);
    EXPECT_THAT(names(viaServer.specs()), Not(::testing::Contains("notion_search")));
    EXPECT_EQ(refusal([&] { viaServer.execute({"1", "notion_search", "{}"}); }), "허용하지 않은 도구입니다: notion_search");

    const auto read = ChatTools::spec("read_revision", "d", {{"path", "p"}, {"file", "f"}, {"commit", "c"}});
    EXPECT_EQ(read.parameters.find("required")->dump(), R"(["commit","file","path"])");
    EXPECT_EQ(ChatTools::spec("notion_tools", "d", {}).parameters.find("required")->dump(), "[]");
}

// A connected folder with a text file of many lines.
struct LinesFixture {
    TempDatabase db;
    TempDir dir;
    fs::path file = dir / "lines.txt";
    LinesFixture() {
        std::string text;
        for (int i = 1; i <= 400; ++i) text += "line " + std::to_string(i) + "\n";
        writeFile(file, text);
    }
    ChatTools tools() { return ChatTools(db.get(), folders({dir.path().string()})); }
};

TEST(ChatToolCatalogue, argumentsAreAnObjectOfStringsAndStartIsAnInteger) {
    LinesFixture f;
    const auto tools = f.tools();
    const auto call = [&](const std::string& arguments) { return tools.execute({"1", "read_file", arguments}); };

    // Anything but an object of strings fails with the JSON library's error.
    for (const char* bad : {"", "[]", R"([["path","/x"]])", R"("x")", R"({"path":2})", R"({"path":null})",
                            R"({"path":["a"]})", R"({"path":{}})", "{\"path\":\"\xff\"}"})
        EXPECT_THROW(call(bad), nlohmann::json::exception) << bad;

    struct Start {
        const char* given;
        const char* used;
    };
    for (const auto& [given, used] :
         std::vector<Start>{{"2", "2"}, {"+7", "7"}, {"x", "1"}, {"", "1"}, {" 3", "1"}, {"+-5", "1"},
                            {"99999999999999999999", "1"}, {"0", "1"}, {"-3", "1"}}) {
        const auto out = call(nlohmann::json{{"path", f.file.string()}, {"start", given}, {"unused", "x"}}.dump());
        ASSERT_EQ(out.sources.size(), 1u);
        EXPECT_EQ(out.sources[0].id, "file:" + f.file.string() + ":" + used) << given;
    }
}

TEST(ChatToolCatalogue, routesReachTheirReaders) {
    TempDatabase db;
    ChatScope scope;
    scope.useActivity = false;
    scope.useWeb = true;
    const ChatTools tools(db.get(), scope);
    // The web reader refuses with its own text, not the dispatcher's.
    const auto message = refusal([&] { tools.execute({"1", "web_read", R"({"url":"http://127.0.0.1/"})"}); });
    EXPECT_NE(message, "");
    EXPECT_NE(message, "알 수 없는 도구입니다.");
    EXPECT_EQ(ChatTools::output({}).text, "[]");
}

TEST(ChatToolCatalogue, rememberedSourcesPutAttachedNotesFirstAndSkipTheRecentMessages) {
    testing::SeededRecords seed;
    const LibraryStore library(seed.db());
    const auto note = library.saveResponse(ConversationMessage("C0", "assistant", "보고서 표 메모", "complete"), "메모");
    ChatScope scope;
    scope.libraryIDs = {note.id};
    const ChatTools tools(seed.db(), scope, {}, [] { return testing::SeededRecords::kNow; });

    ConversationMessage past(seed.pastConversation, "assistant", "보고서 회의", "complete");
    past.id = seed.pastMessage;
    const ConversationMessage question("C", "user", "보고서", "complete");
    const auto ids = [](const std::vector<ChatSource>& sources) {
        std::vector<std::string> out;
        for (const auto& s : sources) out.push_back(s.id);
        return out;
    };

    const auto older = ids(tools.rememberedSources({question}));
    ASSERT_GE(older.size(), 3u);
    EXPECT_LE(older.size(), 12u);
    EXPECT_EQ(older[0], "library:" + note.id);
    EXPECT_EQ(older[1], "message:" + seed.pastMessage);  // past conversations come before other records
    EXPECT_EQ(std::set<std::string>(older.begin(), older.end()).size(), older.size());

    // The same message among the last 16 of this history is not remembered again.
    EXPECT_THAT(ids(tools.rememberedSources({past, question})), Not(::testing::Contains("message:" + seed.pastMessage)));
    EXPECT_EQ(ids(tools.rememberedSources({})).front(), "library:" + note.id);
}

// A run's own conversation is in its history: searching and reading it
// name no source of the answer, while another conversation stays a source.
// Node sources carry their kind's Korean name.
TEST(ChatToolCatalogue, theRunningConversationIsNeverASourceOfItsOwnAnswer) {
    testing::SeededRecords seed;
    const auto ids = [](const ChatToolOutput& output) {
        std::set<std::string> out;
        for (const auto& s : output.sources) out.insert(s.id);
        return out;
    };
    const std::string search = R"({"query":"보고서","from":"","to":""})";
    const std::string read = R"({"id":"conversation:)" + seed.pastConversation + R"(","start":"0"})";
    const std::string message = "message:" + seed.pastMessage;
    for (const bool own : {false, true}) {
        ChatScope scope;
        scope.conversationID = own ? seed.pastConversation : "another";
        const ChatTools tools(seed.db(), scope, {}, [] { return testing::SeededRecords::kNow; });
        const auto found = tools.execute({"1", "search_context", search});
        EXPECT_EQ(ids(found).contains(message), !own) << own;
        EXPECT_EQ(found.text.find(seed.pastMessage) == std::string::npos, own) << "the model is not shown it either";
        EXPECT_EQ(tools.execute({"2", "read_context", read}).sources.empty(), own) << own;
        const auto remembered = tools.rememberedSources({ConversationMessage("C", "user", "보고서", "complete")});
        EXPECT_EQ(std::ranges::any_of(remembered, [&](const ChatSource& s) { return s.id == message; }), !own);
        EXPECT_TRUE(std::ranges::any_of(found.sources, [](const ChatSource& s) { return s.title == "업무 · 분기 보고서 작성"; }));
    }
}

TEST(ChatSourceRows, oneRowPerRecordAndPlace) {
    const auto row = [](std::string id, std::string title, std::string location = {}) {
        return ChatSource{std::move(id), std::move(title), std::move(location), "excerpt"};
    };
    const std::vector<ChatSource> sources{
        row("observation:1", "Vim · notes.txt", "/home/u/notes.txt"),
        row("message:m1:0", "대화 · 회의"),
        row("observation:2", "Vim · notes.txt", "/home/u/notes.txt"),   // the same window again
        row("message:m1:1600", "대화 · 회의"),                          // another page of that message
        row("observation:3", "Vim · notes.txt", "/home/u/other.txt"),   // same title, another file
        row("https://example.org/a", "예시", "https://example.org/a"),
        row("node:4", "업무 · 보고서"),
        row("node:5", "업무 · 보고서", "report-2"),
    };
    std::vector<std::string> shown;
    for (const auto& s : distinctSources(sources)) shown.push_back(s.id);
    EXPECT_EQ(shown, (std::vector<std::string>{"observation:1", "message:m1:0", "observation:3",
                                               "https://example.org/a", "node:4", "node:5"}));
    EXPECT_TRUE(distinctSources({}).empty());

    // One vim window whose title changed while it was edited, and the file
    // as a resource: one row, the resource's, named by the file and not by
    // its folders.
    const std::vector<ChatSource> vim{
        row("observation:7", "xterm · report.md (~/Documents/work) - VIM", "/home/u/Documents/work/report.md"),
        row("observation:8", "xterm · report.md + (~/Documents/work) - VIM", "/home/u/Documents/work/report.md"),
        row("node:9", "자료 · /home/u/Documents/work/report.md", "file:///home/u/Documents/work/report.md"),
    };
    const auto rows = distinctSources(vim);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(sourceRowTitle(rows[0]), "자료 · report.md");
}

// One file that came by several routes is one row: its editor's window (the
// document's path), the graph's resource (its key below the home folder), a
// browser's file address with the name escaped, a connected folder's read;
// the library's item and a window that showed its stored copy. The row stays
// where the file first came and shows the library's item, else the resource.
TEST(ChatSourceRows, oneFileIsOneRowWhateverRouteItCameBy) {
    const std::string home = Paths::home().string();
    const std::string file = home + "/Documents/분기보고서.md";
    const std::string copy = home + "/.local/share/Tessaloom/library/7/분기보고서.md";
    const auto row = [](std::string id, std::string title, std::string location) {
        return ChatSource{std::move(id), std::move(title), std::move(location), "excerpt"};
    };
    const auto window = row("observation:21", "마우스패드 · 분기보고서.md", file);
    const auto resource = row("node:4", "자료 · 분기보고서.md", "file:~/Documents/분기보고서.md");
    const auto address = row("observation:23", "Firefox · 분기보고서.md",
                             "file://" + home + "/Documents/%EB%B6%84%EA%B8%B0%EB%B3%B4%EA%B3%A0%EC%84%9C.md");
    const auto read = row("file:" + file + ":1", "분기보고서.md · 1부터", file);
    const auto item = row("library:7", "분기보고서.md", copy);
    const auto windowOfCopy = row("observation:24", "마우스패드 · 분기보고서.md", copy);
    const auto other = row("observation:22", "마우스패드 · 메모.md", home + "/Documents/메모.md");
    struct Case {
        std::vector<ChatSource> sources;
        std::vector<std::string> shown;  // the rows' ids
    };
    const Case cases[] = {
        {{window, resource}, {"node:4"}},
        {{resource, window}, {"node:4"}},
        {{window, other, address, read, resource}, {"node:4", "observation:22"}},
        {{other, windowOfCopy, item}, {"observation:22", "library:7"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> shown;
        for (const auto& s : distinctSources(c.sources)) shown.push_back(s.id);
        EXPECT_EQ(shown, c.shown) << c.sources.front().id << " first, " << c.sources.size() << " sources";
    }
    EXPECT_EQ(sourceRowTitle(resource), "자료 · 분기보고서.md");
}

TEST(ChatSourceRows, namesWithoutFolders) {
    const struct {
        const char* title;
        const char* location;
        const char* shown;
    } cases[] = {
        {"Mousepad · /home/u/Documents/회의록.txt - Mousepad", "/home/u/Documents/회의록.txt", "Mousepad · 회의록.txt"},
        {"자료 · 분기 보고서", "file:/home/u/a/보고서.pdf", "자료 · 분기 보고서"},
        {"xterm · u@host: ~/proj/src", "", "xterm · u@host: src"},
        {"Vim · notes.txt (/srv/share) - VIM", "", "Vim · notes.txt - VIM"},
        {"Firefox · 예시 페이지 — https://example.org/a/b", "https://example.org/a/b",
         "Firefox · 예시 페이지 — https://example.org/a/b"},
        {"계획서", "/home/u/.local/share/Tessaloom/library/1/계획서.pdf", "계획서"},
        {"대화 · 회의", "", "대화 · 회의"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sourceRowTitle(ChatSource{"x", c.title, c.location, ""}), c.shown) << c.title;
}

// ---- connected folders ------------------------------------------------------

// Files and folders that hold credentials, relative to a connected folder.
const char* const kSecrets[] = {".env", ".env.local", "server.KEY", "id.pem", ".ssh/id_ed25519", ".git/config",
                                "Keychains/login.db", "credentials/db.txt", ".netrc", ".git-credentials", ".pgpass",
                                ".npmrc", ".pypirc", ".docker/config.json", ".kube/config", ".config/gh/hosts.yml",
                                ".config/gcloud/token", ".azure/token", ".local/share/keyrings/login.keyring",
                                ".password-store/mail.gpg", "vault.kdbx", "cert.pfx", ".envrc",
                                ".mozilla/firefox/logins.json", ".config/google-chrome/Default/Login Data",
                                "deploy/id_ed25519", "deploy/id_rsa", "secrets.env", "config/prod.env",
                                ".bash_history", ".zsh_history", ".local/share/fish/fish_history",
                                ".config/rclone/rclone.conf"};

// A connected folder "app" with files a model may and may not read, links
// out of it and into it, a FIFO, and the app's own data folder connected too.
struct FolderTree {
    TempDatabase db;
    TempDir dir;
    fs::path app = dir / "app";
    fs::path outside = dir / "outside";
    fs::path xdg = dir / "xdg";
    fs::path config = dir / "config";
    fs::path home = dir / "home";
    testing::ScopedEnv dataHome{"XDG_DATA_HOME", xdg.c_str()};
    testing::ScopedEnv configHome{"XDG_CONFIG_HOME", config.c_str()};
    testing::ScopedEnv homeFolder{"HOME", home.c_str()};

    FolderTree() {
        writeFile(app / "notes.txt", "첫 줄\r\n둘째 줄\r\n");
        writeFile(app / "docs/README.md", "# 안내\n");
        writeFile(app / "docs/Guide.PDF", pdfOf({"Page one", "Page two", "", "Page four", "Page five", "Page six"}));
        writeFile(app / "node_modules/pkg/index.js", "x");
        writeFile(app / ".cache/hidden.txt", "x");
        for (const char* secret : kSecrets)
            writeFile(app / secret, "secret");
        writeFile(outside / "secret.txt", "outside");
        writeFile(dir / "app2/other.txt", "sibling");
        fs::create_symlink(outside / "secret.txt", app / "link-out.txt");
        fs::create_symlink(outside, app / "folder-out");
        fs::create_symlink(app / "notes.txt", app / "link-in.txt");
        ::mkfifo((app / "pipe").c_str(), 0600);
        // The app's data folders, where a user could well connect them.
        writeFile(xdg / "Tessaloom/tessaloom.sqlite", "db");
        writeFile(config / "Tessaloom/defaults.json", "{}");
    }
    ChatTools tools(std::vector<std::string> paths = {}) {
        if (paths.empty()) paths = {app.string(), xdg.string(), config.string(), db.folder().string()};
        return ChatTools(db.get(), folders(paths));
    }
};

TEST(ChatFolderTools, theGuardAdmitsOnlyConnectedPathsAwayFromSecrets) {
    FolderTree t;
    const auto tools = t.tools();
    const auto read = [&](const fs::path& path) {
        return refusal([&] { tools.readFile(path.string(), 1); });
    };
    for (const char* secret : kSecrets)
        EXPECT_EQ(read(t.app / secret), kOutOfScope) << secret;
    for (const auto& path : {t.outside / "secret.txt", t.app / "link-out.txt", t.app / "folder-out/secret.txt",
                             t.dir / "app2/other.txt", t.app / "../outside/secret.txt",
                             t.xdg / "Tessaloom/tessaloom.sqlite", t.config / "Tessaloom/defaults.json",
                             fs::path(t.db.filePath())})
        EXPECT_EQ(read(path), kOutOfScope) << path;
    EXPECT_EQ(refusal([&] { tools.readFile(t.app.string() + std::string("/notes.txt\0/x", 13), 1); }), kOutOfScope);

    // A link that stays inside is followed, and the source names the real file.
    const auto inside = tools.readFile((t.app / "link-in.txt").string(), 1);
    EXPECT_EQ(inside.location, (t.app / "notes.txt").string());

    // A connected path caught in a loop of links admits nothing, and keeps nothing else from being read.
    fs::create_symlink(t.dir / "loop-b", t.dir / "loop-a");
    fs::create_symlink(t.dir / "loop-a", t.dir / "loop-b");
    const auto looped = t.tools({(t.dir / "loop-a").string(), t.app.string()});
    EXPECT_EQ(refusal([&] { looped.readFile((t.dir / "loop-a/x").string(), 1); }), kOutOfScope);
    EXPECT_EQ(looped.readFile((t.app / "notes.txt").string(), 1).title, "notes.txt · 1부터");

    // Every path of a connected folder that itself sits in a credentials folder is refused.
    writeFile(t.dir / "credentials/work/a.txt", "x");
    EXPECT_EQ(refusal([&] { t.tools({(t.dir / "credentials/work").string()}).readFile((t.dir / "credentials/work/a.txt").string(), 1); }),
              kOutOfScope);
}

TEST(ChatFolderTools, keysAreRefusedByContentAndSecondNamesOfCredentialFilesByInode) {
    FolderTree t;
    const auto tools = t.tools();
    const auto read = [&](const fs::path& path) { return refusal([&] { tools.readFile(path.string(), 1); }); };
    writeFile(t.app / "deploy/server-access.txt", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEA\n");
    writeFile(t.app / "notes/old.txt", "메모\n-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\n");
    writeFile(t.app / "putty.txt", "PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\n");
    writeFile(t.app / "deploy/id_ed25519.pub", "ssh-ed25519 AAAAC3Nz user@host\n");
    writeFile(t.app / "cert.txt", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n");
    writeFile(t.app / "backup.txt", "-----BEGIN ENCRYPTED PRIVATE KEY-----\n");
    // Whole only in the document's text: its XML holds the line in pieces.
    testing::writeDocx(t.app / "notes/keys.docx",
                       {{"-----BEGIN OPENSSH ", "PRIVATE", " KEY-----"}, {"b3BlbnNzaC1rZXktdjEA"}});
    for (const char* name : {"deploy/server-access.txt", "notes/old.txt", "putty.txt", "backup.txt", "notes/keys.docx"})
        EXPECT_EQ(read(t.app / name), kOutOfScope) << name;
    for (const char* name : {"deploy/id_ed25519.pub", "cert.txt"}) EXPECT_EQ(read(t.app / name), "") << name;

    // A second name of a file in ~/.ssh, whatever the name and content.
    writeFile(t.home / ".ssh/config", "Host work\n  IdentityFile ~/.ssh/work\n");
    fs::create_hard_link(t.home / ".ssh/config", t.app / "ssh-settings.txt");
    EXPECT_EQ(read(t.app / "ssh-settings.txt"), kOutOfScope);
    // A cloud sign-in's, however many files kubectl keeps in its cache.
    for (int i = 0; i < 4001; ++i) writeFile(t.home / ".kube/cache/http" / std::to_string(i), "{}");
    writeFile(t.home / ".config/gcloud/legacy_credentials/me@example.com/adc.json", "{\"refresh_token\": \"1//0g\"}\n");
    fs::create_hard_link(t.home / ".config/gcloud/legacy_credentials/me@example.com/adc.json", t.app / "adc.json");
    EXPECT_EQ(read(t.app / "adc.json"), kOutOfScope);
    // A second name of an ordinary file stays readable.
    writeFile(t.dir / "shared.txt", "공유\n");
    fs::create_hard_link(t.dir / "shared.txt", t.app / "shared.txt");
    EXPECT_EQ(tools.readFile((t.app / "shared.txt").string(), 1).excerpt, "1: 공유\n2: ");
}

TEST(ChatFolderTools, officeDocumentsAreReadThroughTheLibrarysExtractor) {
    FolderTree t;
    const auto tools = t.tools();
    testing::writeZip(t.app / "plan.docx",
                      {{"word/document.xml", "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>1분기 계획</w:t></w:r>"
                                             "</w:p><w:p><w:r><w:t>예산 검토</w:t></w:r></w:p></w:body></w:document>"}});
    const auto plan = tools.readFile((t.app / "plan.docx").string(), 1);
    EXPECT_EQ(plan.title, "plan.docx · 1부터");
    EXPECT_THAT(plan.excerpt, HasSubstr("1분기 계획\n"));
    EXPECT_THAT(plan.excerpt, HasSubstr(": 예산 검토"));
    EXPECT_EQ(tools.readFile((t.app / "plan.docx").string(), 2).excerpt, "2: 예산 검토\n3: ");

    writeFile(t.app / "broken.xlsx", "not a zip");
    EXPECT_EQ(refusal([&] { tools.readFile((t.app / "broken.xlsx").string(), 1); }), "문서 내용을 추출하지 못했습니다.");
    testing::writeZip(t.app / "empty.pptx", {{"ppt/presentation.xml", "<p/>"}});
    EXPECT_EQ(refusal([&] { tools.readFile((t.app / "empty.pptx").string(), 1); }), "문서 내용을 추출하지 못했습니다.");
}

TEST(ChatFolderTools, aSiblingWhoseNameExtendsAConnectedFolderIsOutsideIt) {
    FolderTree t;
    writeFile(t.dir / "app-secret/keys.txt", "sibling");
    const auto tools = t.tools({t.app.string()});
    EXPECT_EQ(refusal([&] { tools.listFiles((t.dir / "app-secret").string(), ""); }), kOutOfScope);
    EXPECT_EQ(refusal([&] { tools.listFiles((t.dir / "app2").string(), ""); }), kOutOfScope);
    EXPECT_EQ(refusal([&] { tools.readFile((t.dir / "app-secret/keys.txt").string(), 1); }), kOutOfScope);
    EXPECT_EQ(refusal([&] { tools.listFiles(t.app.string() + "/../app-secret", ""); }), kOutOfScope);
}

TEST(ChatFolderTools, readsRegularFilesOnlyAndInPages) {
    FolderTree t;
    const auto tools = t.tools();

    // A FIFO neither blocks the read nor counts as a file.
    EXPECT_EQ(refusal([&] { tools.readFile((t.app / "pipe").string(), 1); }), "10MB 이하의 일반 파일만 읽을 수 있습니다.");
    EXPECT_EQ(refusal([&] { tools.readFile((t.app / "docs").string(), 1); }), "10MB 이하의 일반 파일만 읽을 수 있습니다.");
    EXPECT_THROW(tools.readFile((t.app / "missing.txt").string(), 1), fs::filesystem_error);

    const auto notes = tools.readFile((t.app / "notes.txt").string(), -3);
    EXPECT_EQ(notes, (ChatSource{"file:" + (t.app / "notes.txt").string() + ":1", "notes.txt · 1부터",
                                 (t.app / "notes.txt").string(), "1: 첫 줄\r\n2: 둘째 줄\r\n3: "}));
    EXPECT_EQ(tools.readFile((t.app / "notes.txt").string(), 9).excerpt, "");
    EXPECT_EQ(tools.readFile((t.app / "notes.txt").string(), std::numeric_limits<std::int64_t>::max()).excerpt, "");
    EXPECT_EQ(refusal([&] { tools.readFile((t.app / "docs/Guide.PDF").string(), std::numeric_limits<std::int64_t>::max()); }),
              "PDF를 읽을 수 없거나 페이지 범위를 벗어났습니다.");

    std::string many;
    for (int i = 1; i <= 600; ++i) many += std::to_string(i) + "\n";
    writeFile(t.app / "many.txt", many);
    const auto page = tools.readFile((t.app / "many.txt").string(), 100).excerpt;
    EXPECT_TRUE(page.starts_with("100: 100\n101: 101\n"));
    EXPECT_TRUE(page.ends_with("\n349: 349"));

    writeFile(t.app / "big.txt", std::string(1'000'001, 'a'));
    EXPECT_EQ(refusal([&] { tools.readFile((t.app / "big.txt").string(), 1); }), "텍스트 파일은 1MB 이하로 연결하세요.");
    writeFile(t.app / "exact.txt", std::string(1'000'000, 'a'));
    EXPECT_EQ(refusal([&] { tools.readFile((t.app / "exact.txt").string(), 1); }), "");
    writeFile(t.app / "binary.txt", std::string("\x89PNG\r\n\x1a\n\xff\xfe", 10));
    EXPECT_THROW(tools.readFile((t.app / "binary.txt").string(), 1), fs::filesystem_error);

    const auto pdf = (t.app / "docs/Guide.PDF").string();
    EXPECT_EQ(tools.readFile(pdf, 2).excerpt,
              "[2쪽]\nPage two\n[3쪽]\n추출 가능한 텍스트 없음\n[4쪽]\nPage four\n[5쪽]\nPage five\n[6쪽]\nPage six");
    EXPECT_EQ(refusal([&] { tools.readFile(pdf, 7); }), "PDF를 읽을 수 없거나 페이지 범위를 벗어났습니다.");
    writeFile(t.app / "broken.pdf", "%PDF-1.4 no");
    EXPECT_EQ(refusal([&] { tools.readFile((t.app / "broken.pdf").string(), 1); }),
              "PDF를 읽을 수 없거나 페이지 범위를 벗어났습니다.");
    // Behind a password a PDF has no text to read, as an upload of it has
    // none: its first page says why, once, and any later page is past the
    // end, so that paging on stops.
    writeFile(t.app / "locked.pdf", testing::lockedPdfOf({"Secret page", "Other page"}));
    EXPECT_EQ(tools.readFile((t.app / "locked.pdf").string(), 1).excerpt, "암호로 보호된 PDF라 텍스트를 추출하지 못했습니다.");
    for (const std::int64_t start : {2, 3, 1000})
        EXPECT_EQ(refusal([&] { tools.readFile((t.app / "locked.pdf").string(), start); }),
                  "PDF를 읽을 수 없거나 페이지 범위를 벗어났습니다.")
            << start;
    EXPECT_EQ(FileTextExtractor::read(t.app / "locked.pdf").second,
              "원본을 보관했습니다. 이 파일에서 검색 가능한 텍스트를 추출하지 못했습니다.");

    // A connected single file is readable on its own.
    EXPECT_EQ(t.tools({(t.app / "notes.txt").string()}).readFile((t.app / "notes.txt").string(), 2).excerpt,
              "2: 둘째 줄\r\n3: ");
}

TEST(ChatFolderTools, listingSkipsHiddenBuildAndRefusedEntries) {
    FolderTree t;
    const auto tools = t.tools({t.app.string(), (t.dir / "app2").string()});
    const std::string note = "\n(최대 5,000개 항목 탐색 / 100개 반환. 없으면 검색 폴더를 좁히세요.)";

    EXPECT_EQ(tools.listFiles("", ""), t.app.string() + "\n" + (t.dir / "app2").string());
    EXPECT_EQ(tools.listFiles((t.app / "notes.txt").string(), "zzz"), (t.app / "notes.txt").string());
    EXPECT_THROW(tools.listFiles((t.app / "missing").string(), ""), fs::filesystem_error);
    EXPECT_EQ(refusal([&] { tools.listFiles(t.dir.path().string(), ""); }), kOutOfScope);

    const auto all = tools.listFiles(t.app.string(), "");
    ASSERT_TRUE(all.ends_with(note));
    for (const char* listed : {"notes.txt", "docs/README.md", "docs/Guide.PDF", "link-in.txt"})
        EXPECT_THAT(all, HasSubstr((t.app / listed).string() + "\n")) << listed;
    for (const char* absent : {"node_modules", ".cache", ".ssh", "link-out", "folder-out", "vault.kdbx", "server.KEY",
                               "credentials", "Keychains"})
        EXPECT_THAT(all, Not(HasSubstr(absent))) << absent;

    EXPECT_EQ(tools.listFiles(t.app.string(), "readme"), (t.app / "docs/README.md").string() + note);
    EXPECT_EQ(tools.listFiles(t.app.string(), "없는 이름"), note);
}

TEST(ChatFolderTools, listingLooksAtFiveThousandEntriesAndReturnsAHundred) {
    TempDatabase db;
    TempDir dir;
    // node_modules counts as one entry however much it holds, so with it
    // the folder has exactly 5,000 entries and the one match is always seen.
    for (int i = 0; i < 300; ++i) writeFile(dir / ("node_modules/m" + std::to_string(i) + ".md"), "");
    for (int i = 0; i < 4997; ++i) writeFile(dir / ("a/f" + std::to_string(i) + ".txt"), "");
    writeFile(dir / "a/target.md", "");
    const ChatTools tools(db.get(), folders({dir.path().string()}));
    const auto lines = [](const std::string& text) { return std::count(text.begin(), text.end(), '\n'); };
    EXPECT_EQ(lines(tools.listFiles(dir.path().string(), "")), 100);  // 100 paths and the note
    EXPECT_EQ(tools.listFiles(dir.path().string(), ".md"),
              (dir / "a/target.md").string() + "\n(최대 5,000개 항목 탐색 / 100개 반환. 없으면 검색 폴더를 좁히세요.)");
}

// ---- git --------------------------------------------------------------------

// Runs git for the fixture itself (with the user's configuration kept out).
std::string runGit(const fs::path& repo, std::vector<std::string> arguments) {
    std::vector<std::string> all = {"-C", repo.string(), "-c", "user.name=Kim", "-c", "user.email=kim@example.com"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    ChildProcess git({"/usr/bin/git", all,
                      {"PATH=/usr/bin:/bin", "GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null",
                       "GIT_AUTHOR_DATE=2026-01-02T03:04:05Z", "GIT_COMMITTER_DATE=2026-01-02T03:04:05Z"},
                      std::nullopt, false});
    auto out = git.readAll();
    EXPECT_EQ(git.wait(), 0) << arguments[0];
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A connected folder holding a repository whose own configuration names a
// marker program in every place git could run one, with a huge file, a
// binary file and a file deleted after its commit.
struct Repository {
    TempDatabase db;
    TempDir dir;
    fs::path repo = dir / "project";
    fs::path marker = dir / "ran";
    std::string first, second;

    Repository() {
        fs::create_directories(repo / "src");
        runGit(repo, {"init", "-q"});
        writeFile(repo / "src/main.cpp", "int main() {}\n");
        writeFile(repo / "old.txt", "지난 구현\n");
        writeFile(repo / ".env", "TOKEN=1\n");
        writeFile(repo / "huge.txt", std::string(30000, 'h'));
        writeFile(repo / "exact.txt", std::string(24000, 'e'));
        writeFile(repo / "blob.bin", std::string("\xff\xfe\x00\x01png", 7));
        runGit(repo, {"add", "-A"});
        runGit(repo, {"commit", "-qm", "첫 커밋"});
        first = runGit(repo, {"rev-parse", "HEAD"});
        fs::remove(repo / "old.txt");
        runGit(repo, {"commit", "-qam", "remove old"});
        // A commit that carries a signature, so a configured checker would run.
        const auto tree = runGit(repo, {"rev-parse", "HEAD^{tree}"});
        const auto parent = runGit(repo, {"rev-parse", "HEAD"});
        writeFile(dir / "signed", "tree " + tree + "\nparent " + parent +
                                      "\nauthor Kim <kim@example.com> 1767323045 +0000\ncommitter Kim "
                                      "<kim@example.com> 1767323045 +0000\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n "
                                      "iQEz\n -----END PGP SIGNATURE-----\n\nsigned\n");
        second = runGit(repo, {"hash-object", "-t", "commit", "-w", (dir / "signed").string()});
        runGit(repo, {"update-ref", "HEAD", second});

        const auto program = dir / "mark.sh";
        writeFile(program, "#!/bin/sh\ntouch '" + marker.string() + "'\ncat\n");
        fs::permissions(program, fs::perms::owner_all);
        writeFile(repo / ".gitattributes", "* diff=marker\n");
        for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
                 {"log.showSignature", "true"}, {"gpg.program", program.string()},
                 {"core.fsmonitor", program.string()}, {"core.pager", program.string()},
                 {"diff.external", program.string()}, {"diff.marker.textconv", program.string()},
                 {"diff.marker.command", program.string()}, {"core.hooksPath", dir.path().string()}})
            runGit(repo, {"config", key, value});
        writeFile(dir / "post-checkout", "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    }
    ChatTools tools(std::stop_token stop = {}) {
        ChatToolAccess access;
        access.stop = std::move(stop);
        return ChatTools(db.get(), folders({dir.path().string()}), std::move(access));
    }
};

TEST(ChatGitTools, historyAndRevisionsWithoutRunningTheRepositorysPrograms) {
    Repository r;
    const auto tools = r.tools();

    const auto history = tools.execute({"1", "inspect_repository", nlohmann::json{{"path", r.repo.string()}}.dump()});
    ASSERT_EQ(history.sources.size(), 1u);
    const auto& log = history.sources[0];
    EXPECT_EQ(log.id, "git:" + r.repo.string() + ":history:");
    EXPECT_EQ(log.title, "Git · project");
    EXPECT_EQ(log.location, r.repo.string());
    EXPECT_THAT(log.excerpt, HasSubstr(r.second + "\nKim <kim@example.com>\n"));
    EXPECT_THAT(log.excerpt, HasSubstr(r.first + "\nKim <kim@example.com>\n2026-01-02T03:04:05+00:00\n첫 커밋"));
    EXPECT_THAT(log.excerpt, HasSubstr("src/main.cpp"));

    const auto revision = [&](const std::string& file, const std::string& commit) {
        return tools.readRevision(r.repo.string(), commit, file).sources.at(0);
    };
    const auto old = revision("old.txt", r.first);  // deleted from the work tree since
    EXPECT_EQ(old.id, "git:" + r.repo.string() + ":" + r.first + ":old.txt");
    EXPECT_EQ(old.excerpt, "지난 구현\n");
    EXPECT_EQ(revision("exact.txt", r.first).excerpt.size(), 24000u);
    EXPECT_EQ(revision("huge.txt", r.first).excerpt, std::string(24000, 'h'));
    EXPECT_EQ(revision("blob.bin", r.first).excerpt, "\xEF\xBF\xBD\xEF\xBF\xBD" + std::string("\0\x01png", 5));
    EXPECT_EQ(refusal([&] { revision("src/none.cpp", r.first); }), kGitFailed);
    EXPECT_EQ(refusal([&] { revision("old.txt", std::string(40, 'a')); }), kGitFailed);

    EXPECT_FALSE(fs::exists(r.marker)) << "a program named by the repository ran";
}

TEST(ChatGitTools, argumentsAreCheckedBeforeGitRuns) {
    Repository r;
    const auto tools = r.tools();
    const auto root = r.repo.string();
    struct Case {
        std::string path, commit, file, message;
    };
    const std::string sha = r.first;
    const std::vector<Case> cases = {
        {root, sha.substr(1), "old.txt", kBadRevision},
        {root, sha + std::string(25, '0'), "old.txt", kBadRevision},
        {root, sha.substr(1) + "g", "old.txt", kBadRevision},
        {root, "HEAD", "old.txt", kBadRevision},
        {root, sha, "", kBadRevision},
        {root, sha, "/etc/passwd", kBadRevision},
        {root, sha, "old\n.txt", kBadRevision},
        {root, sha, std::string("old.txt\0x", 9), kBadRevision},
        {root, sha, ".env", kOutOfScope},
        {root, sha, ".git/config", kOutOfScope},
        {root, sha, "../mark.sh", "저장소 밖의 파일입니다."},
        {root, std::string(64, 'A'), "old.txt", kGitFailed},  // a well-formed SHA left to git
        {root + "/src", sha, "old.txt", "연결 범위에 포함된 저장소 루트를 지정하세요."},
        {r.dir.path().string(), sha, "old.txt", kGitFailed},
        {"/usr", sha, "old.txt", kOutOfScope},
        {root + "\n", sha, "old.txt", kGitFailed},
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { tools.readRevision(c.path, c.commit, c.file); }), c.message)
            << c.path << " " << c.commit << " " << c.file;

    // The same root through a symbolic link is the same root.
    fs::create_symlink(r.repo, r.dir / "alias");
    EXPECT_EQ(tools.inspectRepository((r.dir / "alias").string()).sources.at(0).location, root);
    EXPECT_FALSE(fs::exists(r.marker));
}

TEST(ChatGitTools, aRepositoryBesideTheConnectedOneIsOutside) {
    Repository r;
    const auto sibling = r.dir / "project-secret";
    fs::create_directories(sibling);
    runGit(sibling, {"init", "-q"});
    writeFile(sibling / "plan.txt", "x\n");
    runGit(sibling, {"add", "-A"});
    runGit(sibling, {"commit", "-qm", "secret"});
    const ChatTools tools(r.db.get(), folders({r.repo.string()}));
    EXPECT_EQ(refusal([&] { tools.inspectRepository(sibling.string()); }), kOutOfScope);
    EXPECT_EQ(refusal([&] { tools.readRevision(sibling.string(), runGit(sibling, {"rev-parse", "HEAD"}), "plan.txt"); }),
              kOutOfScope);
    EXPECT_EQ(tools.inspectRepository(r.repo.string()).sources.at(0).location, r.repo.string());
}

TEST(ChatGitTools, aKeyCommittedUnderAnOrdinaryNameIsNotShown) {
    Repository r;
    writeFile(r.repo / "deploy/server.txt", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Bl\n");
    runGit(r.repo, {"add", "-A"});
    runGit(r.repo, {"commit", "-qm", "deploy"});
    const auto head = runGit(r.repo, {"rev-parse", "HEAD"});
    EXPECT_EQ(refusal([&] { r.tools().readRevision(r.repo.string(), head, "deploy/server.txt"); }), kOutOfScope);
}

TEST(ChatGitTools, cancellingTheRunEndsGit) {
    Repository r;
    std::stop_source before;
    before.request_stop();
    EXPECT_THROW(r.tools(before.get_token()).inspectRepository(r.repo.string()), CancellationError);

    // git daemon serves until it is ended: only the run's cancellation ends it here.
    std::stop_source stop;
    std::jthread cancel([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(ChatTools::git(r.repo, {"daemon", "--listen=127.0.0.1", "--port=0", "--export-all"}, stop.get_token()),
                 CancellationError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

}  // namespace
}  // namespace tessaloom
