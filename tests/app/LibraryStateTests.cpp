#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/ListReadGauge.hpp"
#include "core/DocumentFixtures.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using testing::settle;
using testing::TempDatabase;
using testing::TempDir;
using testing::readFile;
using testing::writeFile;

// Every extraction succeeds at once: these tests are about the state, not
// the document reader.
LibraryStore::Extraction plainText(const fs::path& file, std::stop_token) { return {readFile(file), ""}; }

// A finished answer that made a table, in a conversation of its own.
ChatConversation answerWithATable(TLDatabase& db) {
    ChatConversation conversation;
    ConversationMessage question(conversation.id, "user", "q", "complete");
    ConversationMessage answer(conversation.id, "assistant", "a", "complete");
    answer.artifacts = {ChatArtifact("표", "csv", "a,b")};
    ChatStore(db).startTurn(conversation, question, answer);
    return conversation;
}

// A stored item with the given creation time, as the store would keep it.
void insertItem(TLDatabase& db, const std::string& id, const std::string& kind, double createdAt) {
    ChatLibraryItem item("제목 " + id, id + ".md", kind);
    item.id = id;
    item.createdAt = createdAt;
    db.write([&](Connection& c) {
        c.prepare("INSERT INTO app_library (id, created_at, payload, text) VALUES (?, ?, ?, '')")
            .bind(1, id)
            .bind(2, createdAt)
            .bind(3, item.toJSON())
            .step();
    });
}

class LibraryStateTest : public ::testing::Test {
protected:
    TempDatabase db;
    TempDir files;
    TempDir appFolder;  // the app's own folder is never imported from
    LibraryState state{db.get(), appFolder / "library", plainText};
    int changes = 0;

    void SetUp() override {
        state.setOnChange([this] { ++changes; });
    }

    void insertItem(const std::string& id, const std::string& kind, double createdAt) {
        tessaloom::insertItem(db.get(), id, kind, createdAt);
    }

    std::vector<std::string> ids(const std::vector<ChatLibraryItem>& items) {
        std::vector<std::string> out;
        for (const auto& i : items) out.push_back(i.id);
        return out;
    }
};

// Every file the dialog hands back is imported or named, with its reason:
// one the store refuses, one gone since it was chosen and one too large
// for the library keep neither each other nor the files after them out.
TEST_F(LibraryStateTest, anImportNamesEveryFileItDidNotTakeAndWhy) {
    ChatProject project("P", "g");
    ProjectStore(db.get()).save(project);
    ChatConversation conversation;
    ChatStore(db.get()).save(conversation);
    writeFile(files / "in/first.md", "하나");
    writeFile(files / "in/.env", "TOKEN=x");
    writeFile(files / "in/third.txt", "셋");
    writeFile(files / "in/scan.pdf", "%PDF-1.4");
    fs::resize_file(files / "in/scan.pdf", 60'000'000);  // sparse: nothing is written

    state.importFiles({files / "in/first.md", files / "in/.env", files / "in/gone.txt", files / "in/third.txt",
                       files / "in/scan.pdf"},
                      project.id, conversation.id);
    EXPECT_TRUE(state.busy());
    // A second import while one runs does nothing.
    state.importFiles({files / "in/third.txt"}, std::nullopt, std::nullopt);
    ASSERT_TRUE(settle([&] { return !state.busy(); }));

    std::vector<std::string> titles;
    for (const auto& item : state.items()) titles.push_back(item.title);
    std::ranges::sort(titles);
    EXPECT_EQ(titles, (std::vector<std::string>{"first.md", "third.txt"}));
    EXPECT_EQ(state.error(), QStringLiteral("파일 5개 중 3개를 추가하지 못했습니다.\n"
                                            ".env: 인증 정보가 포함된 파일은 보관함에 추가할 수 없습니다.\n"
                                            "gone.txt: 찾을 수 없어요.\n"
                                            "scan.pdf: 50MB 이하의 파일을 선택하세요. 폴더는 원본 연결로 추가할 수 있습니다."));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ids(state.sources(std::nullopt, project.id)), ids(state.items()));
    EXPECT_EQ(ids(state.sources(conversation.id, std::nullopt)), ids(state.items()));

    // The next import that takes every file says nothing more.
    state.importFiles({files / "in/third.txt"}, std::nullopt, std::nullopt);
    ASSERT_TRUE(settle([&] { return !state.busy(); }));
    EXPECT_FALSE(state.error());
}

// The user the test below drops to, with a group of its own.
constexpr uid_t kUser = 65534;
constexpr gid_t kGroup = 65534;

// The user's side of the test below, run as the user in a child: root would
// read the closed folder.
void closedFolderAndOddNamesAsTheUser(const fs::path& home) {
    ASSERT_TRUE(::setgroups(0, nullptr) == 0 && ::setresgid(kGroup, kGroup, kGroup) == 0 &&
                ::setresuid(kUser, kUser, kUser) == 0);
    const testing::ScopedEnv homeFolder("HOME", home.c_str()), data("XDG_DATA_HOME", (home / ".local/share").c_str()),
        config("XDG_CONFIG_HOME", (home / ".config").c_str()), temporary("TMPDIR", (home / "tmp").c_str());
    fs::create_directories(home / "tmp");
    // A folder of the user's own among the keys, closed, whose name would
    // read as a second line and turn what follows it around.
    const fs::path closed = home / ".gnupg" / "old\u202Egpj.exe\nsecret.md";
    fs::create_directories(closed);
    fs::permissions(closed, fs::perms::none);
    writeFile(home / "Projects/notes.md", "회의 메모");
    fs::create_directories(home / "Snapshots");
    fs::create_hard_link(home / "Projects/notes.md", home / "Snapshots/notes.md");

    TempDatabase db;
    TempDir appFolder;
    LibraryState state{db.get(), appFolder / "library", plainText};
    state.importFiles({home / "Snapshots/notes.md", home / "Projects/gone\u202Ed\nm.txt"}, std::nullopt, std::nullopt);
    ASSERT_TRUE(settle([&] { return !state.busy(); }));
    fs::permissions(closed, fs::perms::owner_all);
    ASSERT_TRUE(state.error());
    const std::string said = state.error()->toStdString();
    EXPECT_EQ(said, "파일 2개 중 2개를 추가하지 못했습니다.\n"
                    "notes.md: 이름이 여럿인 이 파일이 인증 정보 파일과 같은 파일인지 확인하지 못해 보관함에 추가하지 "
                    "않았습니다. " +
                        (fs::canonical(home) / ".gnupg/old\\u202Egpj.exe\\nsecret.md").string() +
                        " 폴더를 읽을 수 없었습니다. 그 폴더의 소유자나 권한을 바로잡은 뒤 다시 시도하면 그때 확인합니다.\n"
                        "gone\\u202Ed\\nm.txt: 찾을 수 없어요.");
    EXPECT_EQ(std::ranges::count(said, '\n'), 2) << "a line for each file";
    EXPECT_EQ(said.find("\u202E"), std::string::npos) << "nothing of the sentence is turned around";
}

// Whatever a file or the folder that kept it from the library is called,
// the import's failure list names it as a name: a line break of its own is
// no line of the list, and an override does not turn the sentence around.
TEST(LibraryStateNames, theFailureListNamesFilesAndClosedFoldersAsNames) {
    if (const char* home = std::getenv("OMBRIK_TEST_USER_HOME")) {
        closedFolderAndOddNamesAsTheUser(home);
        return;
    }
    if (::geteuid() != 0) GTEST_SKIP() << "only root can drop to a user who cannot read a folder";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
    const fs::path home = dir / "home";
    fs::create_directories(home);
    ASSERT_EQ(::chown(home.c_str(), kUser, kGroup), 0);
    const int status = testing::runThisProgram("LibraryStateNames.theFailureListNamesFilesAndClosedFoldersAsNames",
                                               {"OMBRIK_TEST_USER_HOME=" + home.string()});
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(LibraryStateTest, anImportOfNoFilesChangesNothing) {
    insertItem("a", "upload", 1);
    state.reload();
    state.attachToProject(state.items()[0], "없는 프로젝트");
    ASSERT_TRUE(state.error());
    const auto failure = state.error();

    state.importFiles({}, std::nullopt, std::nullopt);
    EXPECT_FALSE(state.busy());
    EXPECT_EQ(state.error(), failure);
    EXPECT_EQ(state.items().size(), 1u);
    EXPECT_EQ(changes, 0);
}

TEST_F(LibraryStateTest, resultsAreGeneratedItemsNewestFirst) {
    insertItem("old", "generated", 10);
    insertItem("tieA", "generated", 20);
    insertItem("tieB", "generated", 20);
    insertItem("note", "note", 40);
    insertItem("upload", "upload", 50);
    insertItem("new", "generated", 30);
    insertItem("mid", "generated", 15);
    state.reload();
    // Equal times keep the store's order: the later insertion first.
    EXPECT_EQ(ids(state.results()), (std::vector<std::string>{"new", "tieB", "tieA", "mid", "old"}));
    EXPECT_EQ(ids(state.results(3)), (std::vector<std::string>{"new", "tieB", "tieA"}));
    EXPECT_TRUE(state.results(0).empty());
    EXPECT_TRUE(state.sources(std::nullopt, std::nullopt).empty());
}

TEST_F(LibraryStateTest, operationsClearTheErrorReloadAndReport) {
    insertItem("a", "upload", 1);
    state.reload();
    const auto item = state.items()[0];

    state.attachToProject(item, "없는 프로젝트");  // the project is not stored: the link fails
    ASSERT_TRUE(state.error());
    EXPECT_EQ(changes, 0);

    // A title that is empty once trimmed changes nothing stored, yet counts as done.
    state.rename(item, "  \n");
    EXPECT_FALSE(state.error());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(state.items()[0].title, "제목 a");

    state.rename(item, " 새 이름 ");
    EXPECT_EQ(state.items()[0].title, "새 이름");
    state.remove(state.items()[0]);
    ASSERT_TRUE(settle([&] { return state.items().empty(); }));
    EXPECT_EQ(changes, 3);
}

TEST_F(LibraryStateTest, exportCopiesTheStoredFileAndKeepsAnEarlierError) {
    writeFile(files / "in/report.txt", "보고서 본문");
    state.importFiles({files / "in/report.txt"}, std::nullopt, std::nullopt);
    ASSERT_TRUE(settle([&] { return !state.busy(); }));
    ASSERT_EQ(state.items().size(), 1u) << state.error().value_or("").toStdString();
    const auto item = state.items()[0];
    const auto exportTo = [&](const ChatLibraryItem& what, const fs::path& target) {
        state.exportItem(what, QString::fromStdString(target.string()));
    };

    exportTo(item, files / "out/사본.txt");
    ASSERT_TRUE(settle([&] { return fs::exists(files / "out/사본.txt"); }));
    EXPECT_EQ(readFile(files / "out/사본.txt"), "보고서 본문");

    // A stored file that went away is a failure; a later success keeps its text.
    ChatLibraryItem gone = item;
    gone.id = "gone";
    exportTo(gone, files / "out/again.txt");
    ASSERT_TRUE(settle([&] { return state.error().has_value(); }));
    const auto failure = *state.error();
    exportTo(item, files / "out/again.txt");
    ASSERT_TRUE(settle([&] { return fs::exists(files / "out/again.txt"); }));
    EXPECT_EQ(readFile(files / "out/again.txt"), "보고서 본문");
    EXPECT_EQ(state.error(), failure);

    // A stored file replaced by a link is not followed out of the library.
    writeFile(files / "elsewhere/secret.txt", "비밀");
    fs::remove(state.store().url(item));
    fs::create_symlink(files / "elsewhere/secret.txt", state.store().url(item));
    exportTo(item, files / "out/linked.txt");
    ASSERT_TRUE(settle([&] { return state.error() != failure; }));
    EXPECT_FALSE(fs::exists(files / "out/linked.txt"));
    EXPECT_EQ(state.error(), QStringLiteral("보관함 밖의 파일을 가리키고 있어 내보낼 수 없습니다."));
}

TEST_F(LibraryStateTest, collectingStoresTheArtifactsOfFinishedAnswers) {
    const auto conversation = answerWithATable(db.get());
    state.collectExisting();
    EXPECT_TRUE(state.busy());
    ASSERT_TRUE(settle([&] { return !state.busy(); }));
    ASSERT_EQ(state.items().size(), 1u);
    EXPECT_EQ(state.items()[0].kind, "generated");
    EXPECT_EQ(ids(state.sources(conversation.id, std::nullopt)), ids(state.items()));
    EXPECT_EQ(changes, 1);

    ConversationMessage later(conversation.id, "assistant", "b", "complete");
    later.artifacts = {ChatArtifact("요약", "markdown", "# 요약")};
    state.collect(later);
    EXPECT_EQ(state.results().size(), 2u);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(state.error());
}

// The program's library: its first read, held, lands after a change read the
// lists on this thread, and after the start's collection of answers' results
// asked for them again. Only the newest lists show, and the library is read
// one read at a time.
TEST(LibraryStateReads, aReadBegunBeforeAChangeNeverLandsOverIt) {
    TempDatabase db;
    TempDir folder;
    FirstReads gate(true);
    LibraryState state(db.get(), folder / "library", plainText, FirstRead::onWorker, &gate);
    testing::ListReadGauge gauge;
    gauge.yields = false;
    state.readLists = gauge.wrap(state.readLists);
    gate.start();
    ASSERT_TRUE(settle([&] { return gauge.read == 1; }));

    std::vector<std::size_t> shown;
    QObject::connect(&state, &LibraryState::itemsChanged, [&] { shown.push_back(state.items().size()); });
    insertItem(db.get(), "a", "upload", 1);
    state.reload();
    answerWithATable(db.get());
    state.collectExisting();
    ASSERT_TRUE(settle([&] { return !state.busy(); }));
    gauge.release();
    ASSERT_TRUE(settle([&] { return state.items().size() == 2u; }));
    settle([] { return false; }, 300);  // nothing more lands
    EXPECT_EQ(shown, (std::vector<std::size_t>{1, 2}));
    EXPECT_EQ(gauge.started, 2);
    EXPECT_EQ(gauge.most, 1);
}

}  // namespace
}  // namespace tessaloom
