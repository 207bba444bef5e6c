#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/FileTextExtractor.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Platform/ChildProcess.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "DocumentFixtures.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using Extracted = std::pair<std::string, std::string>;
using testing::TempDatabase;
using testing::TempDir;
using testing::pdfOf;
using testing::writeFile;
using testing::writeSharedStreamZip;
using testing::writeZip;


TEST(FileTextExtractor, officeDocumentsInReadingOrder) {
    TempDir dir;
    const auto docx = dir / "report.DOCX";
    writeZip(docx, {{"word/document.xml", "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>첫 문단</w:t></w:r></w:p>"
                                          "<w:p><w:r><w:t>둘째</w:t><w:tab/><w:t>칸</w:t></w:r></w:p></w:body></w:document>"},
                    {"word/footnotes.xml", "<w:footnotes xmlns:w=\"w\"><w:p><w:r><w:t>각주</w:t></w:r></w:p></w:footnotes>"},
                    {"word/endnotes.xml", "<broken"},
                    {"word/styles.xml", "<w:styles xmlns:w=\"w\"><w:t>무시</w:t></w:styles>"}});
    EXPECT_EQ(FileTextExtractor::read(docx),
              Extracted("첫 문단\n둘째\t칸\n\n\n[각주]\n각주\n", ""));

    const auto pptx = dir / "deck.pptx";
    const auto slide = [](const char* text) { return std::string("<p:sld xmlns:a=\"a\"><a:p><a:t>") + text + "</a:t></a:p></p:sld>"; };
    writeZip(pptx, {{"ppt/slides/slide10.xml", slide("열")}, {"ppt/slides/slide2.xml", slide("둘")}, {"ppt/slides/slide1.xml", slide("하나")}});
    EXPECT_EQ(FileTextExtractor::read(pptx).first,
              "[슬라이드 1]\n하나\n\n\n[슬라이드 2]\n둘\n\n\n[슬라이드 10]\n열\n");

    const auto xlsx = dir / "book.xlsx";
    writeZip(xlsx, {{"xl/sharedStrings.xml", "<sst><si><t>매출</t></si><si><r><t>이</t></r><r><t>익</t></r></si></sst>"},
                    {"xl/worksheets/sheet1.xml",
                     "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c><c><v>42</v></c><c t=\"s\"><v>7</v></c></row>"
                     "<row><c t=\"s\"><v>1</v></c><c t=\"inlineStr\"><is><t>직접</t></is></c></row></sheetData></worksheet>"}});
    EXPECT_EQ(FileTextExtractor::read(xlsx).first, "[시트 1]\n매출\t42\t7\t\n이익\t직접\t\n");

    writeFile(dir / "fake.docx", "not a zip");
    EXPECT_THROW(FileTextExtractor::read(dir / "fake.docx"), ChatToolError);
}

TEST(FileTextExtractor, pdfTextAndImageOnlyPages) {
    TempDir dir;
    writeFile(dir / "three.PDF", pdfOf({"Page one", "Page two", "Page three"}));
    EXPECT_EQ(FileTextExtractor::read(dir / "three.PDF"),
              Extracted("[1쪽]\nPage one\n[2쪽]\nPage two\n[3쪽]\nPage three", ""));
    writeFile(dir / "scan.pdf", pdfOf({"", ""}));
    EXPECT_EQ(FileTextExtractor::read(dir / "scan.pdf").second,
              "이미지로 된 PDF입니다. 원본은 보관되지만 본문 검색에는 텍스트가 있는 PDF가 필요합니다.");
}

TEST(FileTextExtractor, plainTextCapsAndOtherReaders) {
    TempDir dir;
    writeFile(dir / "empty.txt", "");
    writeFile(dir / "bad.bin", "\xff\xfe\x80");
    for (const char* name : {"empty.txt", "bad.bin"})
        EXPECT_EQ(FileTextExtractor::read(dir / name),
                  Extracted("", "원본을 보관했습니다. 이 파일에서 검색 가능한 텍스트를 추출하지 못했습니다."))
            << name;
    writeFile(dir / "long.txt", std::string(2'000'001, 'a'));
    const auto [text, note] = FileTextExtractor::read(dir / "long.txt");
    EXPECT_EQ(text.size(), 2'000'000u);
    EXPECT_EQ(note, "검색용 텍스트는 처음 200만 자까지 보관합니다.");

    writeFile(dir / "memo.rtf", "{\\rtf1\\ansi{\\fonttbl\\f0 Helvetica;}\\f0 Meeting notes\\par Second line}");
    EXPECT_NE(FileTextExtractor::read(dir / "memo.rtf").first.find("Meeting notes"), std::string::npos);

    // Images go to the recognizer the app hands in.
    writeFile(dir / "shot.PNG", "png bytes");
    FileTextExtractor::Readers readers{
        [](const fs::path& file, std::stop_token) { return "인식: " + file.filename().string(); }};
    EXPECT_EQ(FileTextExtractor::read(dir / "shot.PNG", readers).first, "인식: shot.PNG");
    EXPECT_THROW(FileTextExtractor::read(dir / "shot.PNG"), ChatToolError);
}

// Archives a few kilobytes on disk that expand without end: the text stays
// at the cap while it is produced, and inflating stops at the archive's cap.
TEST(FileTextExtractor, expandingArchivesStayBounded) {
    TempDir dir;
    const auto xlsx = dir / "cells.xlsx";
    std::string sheet = "<worksheet><sheetData><row>";
    for (int i = 0; i < 200'000; ++i) sheet += "<c t=\"s\"><v>0</v></c>";
    sheet += "</row></sheetData></worksheet>";
    writeZip(xlsx, {{"xl/sharedStrings.xml", "<sst><si><t>" + std::string(1'000'000, 'x') + "</t></si></sst>"},
                    {"xl/worksheets/sheet1.xml", sheet}});
    EXPECT_LT(fs::file_size(xlsx), 64'000u);
    const auto [text, note] = FileTextExtractor::read(xlsx);
    EXPECT_EQ(Text::graphemeCount(text), 2'000'000u);
    EXPECT_TRUE(text.starts_with("[시트 1]\nxxx"));
    EXPECT_EQ(note, "검색용 텍스트는 처음 200만 자까지 보관합니다.");

    // 20,000 slides that are all one stream of almost 8 MB of markup.
    const auto pptx = dir / "deck.pptx";
    std::vector<std::string> names;
    for (int i = 1; i <= 20'000; ++i) names.push_back("ppt/slides/slide" + std::to_string(i) + ".xml");
    writeSharedStreamZip(pptx, "<p:sld xmlns:a=\"a\">" + std::string(7'900'000, ' ') + "<a:t>x</a:t></p:sld>", names);
    EXPECT_LT(fs::file_size(pptx), 2'000'000u);
    try {
        FileTextExtractor::read(pptx);
        ADD_FAILURE() << "the deck was read to its end";
    } catch (const ChatToolError& e) {
        EXPECT_EQ(e.message(), "문서의 압축 해제 내용이 너무 큽니다.");
    }
}

TEST(FileTextExtractor, binaryContentIsNoText) {
    TempDir dir;
    const struct {
        const char* name;
        std::string bytes;
        bool text;
    } cases[] = {
        {"zeros.txt", std::string(1'000'000, '\0'), false},
        {"one-nul.txt", "회의 메모" + std::string(1, '\0') + "본문", false},
        {"controls.log", std::string(600, '\x01') + std::string(400, 'a'), false},
        {"terminal.log", "\x1b[1m굵게\x1b[0m 보통\r\n\t탭\f다음 쪽", true},
    };
    for (const auto& c : cases) {
        writeFile(dir / c.name, c.bytes);
        const auto [text, note] = FileTextExtractor::read(dir / c.name);
        if (c.text) {
            EXPECT_EQ(text, c.bytes) << c.name;
        } else {
            EXPECT_EQ(Extracted(text, note),
                      Extracted("", "원본을 보관했습니다. 이 파일에서 검색 가능한 텍스트를 추출하지 못했습니다."))
                << c.name;
        }
    }
}

TEST(FileTextExtractor, cancellationStopsEveryReader) {
    TempDir dir;
    writeZip(dir / "report.docx", {{"word/document.xml", "<w:document><w:p><w:t>본문</w:t></w:p></w:document>"}});
    writeFile(dir / "memo.rtf", "{\\rtf1\\ansi Meeting notes}");
    writeFile(dir / "three.pdf", pdfOf({"Page one", "Page two", "Page three"}));
    std::stop_source stop;
    stop.request_stop();
    for (const char* name : {"report.docx", "memo.rtf", "three.pdf"})
        EXPECT_THROW(FileTextExtractor::read(dir / name, {}, stop.get_token()), CancellationError) << name;
}

class LibraryTest : public ::testing::Test {
protected:
    TempDatabase db;
    TempDir files;
    LibraryStore library{db.get()};
};

TEST_F(LibraryTest, importRefusesCredentialsAndKeepsTheSourceDate) {
    const std::vector<std::string> refused = {
        ".git/config",  ".ssh/notes.txt", "keys/server.PEM", "app/.env.local",   ".netrc",
        ".docker/config.json", ".kube/config", ".config/gh/hosts.yml", ".local/share/keyrings/login.keyring",
        "vault.kdbx", "cert.pfx", "project/.envrc", ".mozilla/firefox/profile/logins.json"};
    for (const auto& path : refused) {
        writeFile(files / path, "secret");
        try {
            library.importFile(files / path);
            ADD_FAILURE() << path << " was imported";
        } catch (const ChatToolError& e) {
            EXPECT_EQ(e.message(), "인증 정보가 포함된 파일은 보관함에 추가할 수 없습니다.") << path;
        }
    }
    writeFile(files / ".ssh/key.txt", "k");
    fs::create_symlink(files / ".ssh/key.txt", files / "innocent.txt");
    EXPECT_THROW(library.importFile(files / "innocent.txt"), ChatToolError);
    EXPECT_THROW(library.importFile(files.path()), ChatToolError);  // a folder

    writeFile(files / "notes.md", "회의 메모 본문");
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(240);
    fs::last_write_time(files / "notes.md", old);
    const auto item = library.importFile(files / "notes.md");
    EXPECT_EQ(item.kind, "upload");
    EXPECT_LT(library.modifiedAt(item), systemNow() - 200 * 3600);
    EXPECT_EQ(library.importFile(files / "notes.md").id.size(), 36u);
    EXPECT_EQ(library.items().size(), 2u);  // two imports, two items
    EXPECT_EQ(library.search("회의", {item.id}, false).at(0).excerpt, "회의 메모 본문");
}

// What the folder tools refuse is refused here too: a second name of a
// credential file in the home folder whatever its name and content, and a
// private key under an innocent name, as a plain file or inside a document.
TEST_F(LibraryTest, importRefusesKeysByContentAndSecondNamesOfCredentialFiles) {
    TempDir home;
    testing::ScopedEnv homeFolder{"HOME", home.path().c_str()};
    writeFile(home / ".ssh/config", "Host work\n  IdentityFile ~/.ssh/work\n");
    fs::create_hard_link(home / ".ssh/config", files / "ssh-settings.txt");
    writeFile(home / ".ssh/id_rsa", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEA\n");
    fs::create_hard_link(home / ".ssh/id_rsa", files / "backup");
    // Credentials with no armour line: only the second name gives them away,
    // and each has exactly two names.
    writeFile(home / ".aws/credentials", "[default]\naws_access_key_id = AKIAIOSFODNN7EXAMPLE\n");
    fs::create_hard_link(home / ".aws/credentials", files / "aws.txt");
    writeFile(home / ".netrc", "machine example.com login me password hunter2\n");
    fs::create_hard_link(home / ".netrc", files / "hosts.txt");
    writeFile(home / ".local/share/keyrings/login.keyring", "GnomeKeyring\n\r");
    fs::create_hard_link(home / ".local/share/keyrings/login.keyring", files / "login.dat");
    ASSERT_EQ(fs::hard_link_count(files / "aws.txt"), 2u);
    writeFile(files / "server-access.txt", "메모\n-----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY-----\n");
    testing::writeDocx(files / "keys.docx", {{"서버 접속 키"},
                                             {"-----BEGIN OPENSSH ", "PRIVATE", " KEY-----"},
                                             {"b3BlbnNzaC1rZXktdjEA"},
                                             {"-----END OPENSSH PRIVATE KEY-----"}});
    for (const char* name :
         {"ssh-settings.txt", "backup", "aws.txt", "hosts.txt", "login.dat", "server-access.txt", "keys.docx"}) {
        try {
            library.importFile(files / name);
            ADD_FAILURE() << name << " was imported";
        } catch (const ChatToolError& e) {
            EXPECT_EQ(e.message(), "인증 정보가 포함된 파일은 보관함에 추가할 수 없습니다.") << name;
        }
    }
    EXPECT_TRUE(library.items().empty());
    EXPECT_TRUE(!fs::exists(library.directory()) || fs::is_empty(library.directory()));

    // A second name of an ordinary file, and a public key, are material.
    writeFile(files / "shared.txt", "공유 메모");
    fs::create_hard_link(files / "shared.txt", files / "shared-too.txt");
    writeFile(files / "deploy.pub", "ssh-ed25519 AAAAC3Nz user@host\n");
    EXPECT_EQ(library.importFile(files / "shared-too.txt").kind, "upload");
    EXPECT_EQ(library.importFile(files / "deploy.pub").kind, "upload");
}

// The program's own data under a second name outside its folder (the
// database, and with it the whole record; a library copy; a capture; the
// settings), and a cloud sign-in in a home whose kubectl cache holds
// thousands of files: each is refused like a key.
TEST_F(LibraryTest, importRefusesSecondNamesOfOwnDataAndOfCredentialsInACrowdedHome) {
    TempDir home;
    testing::ScopedEnv homeFolder{"HOME", home.path().c_str()};
    testing::ScopedEnv configHome{"XDG_CONFIG_HOME", (home / ".config").c_str()};
    for (int i = 0; i < 4001; ++i) writeFile(home / ".kube/cache/http" / std::to_string(i), "{}");
    const auto signIn = home / ".config/gcloud/legacy_credentials/me@example.com/adc.json";
    writeFile(signIn, "{\"refresh_token\": \"1//0g\"}\n");
    const auto capture = db.folder() / "captures/2026-03-02/093000_17.jpg";
    writeFile(capture, "jpeg");
    writeFile(home / ".config/Tessaloom/defaults.json", "{}");
    writeFile(files / "notes.md", "회의 메모");
    const auto copy = library.url(library.importFile(files / "notes.md"));
    const std::pair<const char*, fs::path> targets[] = {
        {"adc.json", signIn},
        {"store.bin", db.filePath()},
        {"copy.md", copy},
        {"capture.jpg", capture},
        {"settings.json", home / ".config/Tessaloom/defaults.json"},
    };
    for (const auto& [name, target] : targets) {
        fs::create_hard_link(target, files / name);
        try {
            library.importFile(files / name);
            ADD_FAILURE() << name << " was imported";
        } catch (const ChatToolError& e) {
            EXPECT_EQ(e.message(), "인증 정보가 포함된 파일은 보관함에 추가할 수 없습니다.") << name;
        }
    }
    EXPECT_EQ(library.items().size(), 1u);
}

TEST_F(LibraryTest, failedExtractionKeepsTheFile) {
    writeFile(files / "broken.docx", "not a zip");
    const auto item = library.importFile(files / "broken.docx");
    EXPECT_EQ(item.extractionNote, "원본은 보관했습니다. 본문 추출 실패: 문서 내용을 추출하지 못했습니다.");
    EXPECT_TRUE(fs::exists(library.url(item)));

    // A failure that is not one of ours still reads in Korean.
    TempDir elsewhere;
    const LibraryStore starved(db.get(), elsewhere / "library",
                               [](const fs::path&, std::stop_token) -> LibraryStore::Extraction { throw std::bad_alloc(); });
    EXPECT_EQ(starved.importFile(files / "broken.docx").extractionNote,
              "원본은 보관했습니다. 본문 추출 실패: 문서 내용을 추출하지 못했습니다.");
}

TEST_F(LibraryTest, cancelledImportKeepsNothing) {
    writeZip(files / "report.docx", {{"word/document.xml", "<w:document><w:p><w:t>본문</w:t></w:p></w:document>"}});
    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(library.importFile(files / "report.docx", stop.get_token()), CancellationError);
    EXPECT_TRUE(library.items().empty());
    EXPECT_TRUE(!fs::exists(library.directory()) || fs::is_empty(library.directory()));
}

// Only a regular file is material, and nothing the kernel or the devices
// show as files: each refusal says why, judged by where a link leads, and a
// pipe nobody writes to never holds the import up.
TEST_F(LibraryTest, importTakesRegularFilesOnlyAndSaysWhyNot) {
    const std::string system = "시스템 폴더(/proc, /sys, /dev)의 항목은 보관함에 추가할 수 없습니다.";
    const std::string special = "파이프, 소켓, 장치 같은 특수 파일은 보관함에 추가할 수 없습니다.";
    const std::string notAFile = "50MB 이하의 파일을 선택하세요. 폴더는 원본 연결로 추가할 수 있습니다.";
    ASSERT_EQ(::mkfifo((files / "pipe").c_str(), 0600), 0);
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto socketPath = (files / "socket").string();
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink("/proc/self/environ", files / "environment.txt");
    fs::create_directories(files / "folder");
    struct Case {
        fs::path path;
        std::string refusal;
    };
    std::vector<Case> cases{{"/proc/self/environ", system},
                            {files / "environment.txt", system},
                            {"/proc/cpuinfo", system},
                            {"/dev/zero", system},
                            {"/dev/null", system},
                            {files / "pipe", special},
                            {files / "socket", special},
                            {files / "folder", notAFile}};
    if (fs::is_regular_file("/sys/kernel/uevent_seqnum")) cases.push_back({"/sys/kernel/uevent_seqnum", system});
    for (const auto& c : cases) {
        try {
            library.importFile(c.path);
            ADD_FAILURE() << c.path << " was imported";
        } catch (const ChatToolError& e) {
            EXPECT_EQ(e.message(), c.refusal) << c.path;
        }
    }
    ::close(listening);
    EXPECT_TRUE(library.items().empty());
}

TEST_F(LibraryTest, artifactsAreCollectedOnceAndNamedSafely) {
    struct Case {
        const char* title;
        const char* format;
        std::string filename;
    };
    const Case cases[] = {{"plan/notes: draft", "markdown", "plan-notes- draft.md"},
                          {"", "csv", "result.csv"},
                          {"x", "pdf", "x.txt"},
                          {"y", "svg", "y.svg"}};
    for (const auto& c : cases)
        EXPECT_EQ(LibraryStore::artifactFilename(ChatArtifact(c.title, c.format, "c")), c.filename) << c.title;
    // 120 Korean characters are 360 bytes, over the file-name limit.
    const auto korean = LibraryStore::artifactFilename(ChatArtifact(std::string(), "txt", "c"));
    std::string longTitle;
    for (int i = 0; i < 300; ++i) longTitle += "가";
    const auto name = LibraryStore::artifactFilename(ChatArtifact(longTitle, "markdown", "c"));
    EXPECT_LE(name.size(), 255u);
    EXPECT_TRUE(name.ends_with(".md"));
    EXPECT_EQ(korean, "result.txt");

    ChatStore chats(db.get());
    ChatConversation conversation;
    ConversationMessage question(conversation.id, "user", "q", "complete");
    ConversationMessage answer(conversation.id, "assistant", "a", "complete");
    answer.artifacts = {ChatArtifact(longTitle, "markdown", "# 긴 제목"), ChatArtifact("표", "csv", "a,b")};
    chats.startTurn(conversation, question, answer);

    library.collectArtifacts({question, answer});
    library.collectArtifacts({answer});
    auto items = library.items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(library.sourceIDs(conversation.id, std::nullopt).size(), 2u);

    const auto table = std::find_if(items.begin(), items.end(), [](const auto& i) { return i.title == "표"; });
    library.remove(*table);
    library.collectArtifacts({answer});
    EXPECT_EQ(library.items().size(), 1u);  // a deleted artifact is not collected again
    library.saveArtifact(answer.artifacts[1]);
    EXPECT_EQ(library.items().size(), 2u);  // saving it by hand brings it back
}

TEST_F(LibraryTest, savedAnswersSearchAndRead) {
    ConversationMessage running("C", "assistant", "text", "running");
    EXPECT_THROW(library.saveResponse(running, "t"), ChatToolError);
    ConversationMessage done("C", "assistant", std::string(150, 'x') + "needle" + std::string(100, 'y'), "complete");
    const auto note = library.saveResponse(done, "메모");
    EXPECT_EQ(library.saveResponse(done, "again").id, note.id);
    EXPECT_EQ(note.filename, "note.md");

    EXPECT_TRUE(library.search("needle", {}, false).empty());
    const auto hits = library.search("needle, 없는말", {note.id}, true);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].id, "library:" + note.id);
    EXPECT_TRUE(hits[0].excerpt.starts_with("xxx"));  // 150 characters in: the excerpt starts at the top

    const auto page = library.read(hits[0].id, {note.id}, 0);
    EXPECT_EQ(page.id, "library:" + note.id + ":1");
    EXPECT_TRUE(page.excerpt.ends_with("\n\n[전체 256자 · 1부터 · 다음 시작 위치 257]\n"));
    EXPECT_EQ(library.read(page.id, {note.id}, 257).excerpt, "\n\n[전체 256자 · 257부터 · 다음 시작 위치 257]\n");
    try {
        library.read(note.id, {"other"}, 1);
        ADD_FAILURE();
    } catch (const ChatToolError& e) {
        EXPECT_EQ(e.message(), "이 대화에 연결되지 않은 자료입니다.");
    }
    library.rename(note.id, "  새 제목 ");
    EXPECT_EQ(library.items().at(0).title, "새 제목");
    EXPECT_TRUE(library.items().at(0).updatedAt);
}

TEST(ProjectStore, membersScopesAndDeletion) {
    TempDatabase db;
    ProjectStore projects(db.get());
    ChatStore chats(db.get());
    std::int64_t task = 0;
    db.get().write([&](Connection& c) {
        c.run("INSERT INTO nodes (label, key, title, created_at, updated_at) VALUES ('Task', 't', '업무', 1, 1)");
        task = c.lastInsertRowid();
    });
    ChatProject p("P", "g"), q("Q", "g");
    p.paths = {"/b", "/a"};
    projects.save(p);
    projects.save(q);
    ChatConversation conversation;
    conversation.scope.paths = {"/a", "/c"};
    ConversationMessage question(conversation.id, "user", "질문", "complete");
    ConversationMessage answer(conversation.id, "assistant", "답", "running");
    chats.startTurn(conversation, question, answer);

    const auto taskItem = "task:" + std::to_string(task);
    projects.move(taskItem, q.id);
    projects.move(std::vector<std::string>{taskItem, "conversation:" + conversation.id}, p.id);
    EXPECT_THROW(projects.move(std::vector<std::string>{"task:abc"}, p.id), ChatToolError);
    EXPECT_THROW(projects.move(std::vector<std::string>{"task:999999", "conversation:" + conversation.id}, std::nullopt), ChatToolError);
    const auto items = projects.items();
    for (const auto& item : items) EXPECT_EQ(item.projectID, p.id) << item.id;

    const auto scope = projects.scope(conversation);
    EXPECT_EQ(scope.projectID, p.id);
    EXPECT_EQ(scope.conversationID, conversation.id);
    EXPECT_EQ(scope.paths, (std::vector<std::string>{"/a", "/b", "/c"}));

    ChatAutomation automation({"t", "p", 1}, conversation, 0);
    automation.scope.projectID = p.id;
    chats.save(automation);
    projects.remove(p.id);
    EXPECT_EQ(projects.projects().size(), 1u);
    EXPECT_FALSE(chats.conversations().at(0).projectID);
    EXPECT_FALSE(chats.automations().at(0).scope.projectID);
    db.get().read([&](Connection& c) {
        EXPECT_EQ(*c.scalarInt("SELECT COUNT(*) FROM project_tasks"), 0);
        EXPECT_EQ(*c.scalarInt("SELECT COUNT(*) FROM project_reviewed WHERE decision = 'manual'"), 2);
    });
}

TEST(ProjectStore, reviewRecordAcceptAndDismiss) {
    TempDatabase db;
    ProjectStore projects(db.get());
    std::vector<std::string> tasks;
    db.get().write([&](Connection& c) {
        for (int i = 0; i < 4; ++i) {
            c.run("INSERT INTO nodes (label, key, title, created_at, updated_at) VALUES ('Task', ?, ?, 1, ?)",
                  "t" + std::to_string(i), "업무 " + std::to_string(i), static_cast<double>(i));
            tasks.push_back("task:" + std::to_string(c.lastInsertRowid()));
        }
    });
    auto review = projects.review(40);
    EXPECT_EQ(review.newIDs.size(), 4u);
    EXPECT_THROW(projects.record({{"", "새 프로젝트", "목표", "이유", {tasks[0]}}}, review), ChatToolError);
    EXPECT_THROW(projects.record({{"", "A", "g", "r", {tasks[0], tasks[1]}}, {"", "B", "g", "r", {tasks[1], tasks[2]}}}, review),
                 ChatToolError);
    // Titles that differ only in spacing and case fold into one pending proposal.
    projects.record({{"", "보고 서", "g", "첫 이유", {tasks[0], tasks[1]}}, {"", "보고서", "g", "둘째 이유", {tasks[2], tasks[3]}}},
                    review);
    auto proposals = projects.proposals();
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals[0].items.size(), 4u);
    EXPECT_EQ(proposals[0].reason, "첫 이유\n둘째 이유");
    EXPECT_TRUE(projects.review(40).items.empty());  // pending items are not offered again
    EXPECT_THROW(projects.record({{"", "다른", "g", "r", {tasks[0], tasks[1]}}}, projects.review(40)), ChatToolError);

    EXPECT_THROW(projects.accept(proposals[0].id, " \n "), ChatToolError);
    const auto project = projects.accept(proposals[0].id, std::string(130, 'p'));
    EXPECT_EQ(project.title, std::string(120, 'p'));
    EXPECT_TRUE(projects.proposals().empty());
    projects.dismiss("nothing");
}

}  // namespace
}  // namespace tessaloom
