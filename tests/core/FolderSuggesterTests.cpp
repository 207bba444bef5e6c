#include "TessaloomCore/Files/FileFilingError.hpp"
#include "TessaloomCore/Files/FileMove.hpp"
#include "TessaloomCore/Files/FileSuggestionStore.hpp"
#include "TessaloomCore/Files/FolderSuggester.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "core/DocumentFixtures.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using namespace tessaloom;
using tessaloom::testing::readFile;
using tessaloom::testing::TempDatabase;
using tessaloom::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// A model that answers with the arguments it was given, in order, and keeps
// the prompts it saw.
class ScriptedModel : public LLMClient {
public:
    std::string modelName() const override { return "scripted"; }
    LLMResult callFunction(const std::string& system, const std::string& user, const ToolSpec& tool,
                           std::stop_token) override {
        systems.push_back(system);
        users.push_back(user);
        EXPECT_EQ(tool.name, "suggest_folder");
        if (answers.empty()) throw LLMError::backend("no answer scripted");
        LLMResult r;
        r.arguments = answers.front();
        answers.pop_front();
        return r;
    }
    std::deque<std::string> answers;
    std::vector<std::string> systems;
    std::vector<std::string> users;
};

void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

class FilingTest : public ::testing::Test {
protected:
    void SetUp() override {
        write(home / "Documents" / "Course" / "week1.pdf", "w1");
        write(home / "Documents" / "Course" / "week2.pdf", "w2");
        write(home / "Documents" / "Taxes" / "2023.xlsx", "t");
        write(home / "Downloads" / "week3.pdf", "lecture three");
        suggester.settleInterval = std::chrono::milliseconds(20);
        index = FolderIndex::scan({docs().string()}, home.path().string(), 4, 3000);
    }

    fs::path docs() const { return home / "Documents"; }
    std::string download() const { return (home / "Downloads" / "week3.pdf").string(); }
    FolderSuggester::Context context() const {
        FolderSuggester::Context c;
        c.recentTitles = {"Lecture 3 — Course page"};
        c.currentTaskKey = "task-course";
        c.now = 1'000'000;
        return c;
    }
    FileSuggestion suggestCourse() {
        model.answers.push_back(R"({"folder":"~/Documents/Course","confidence":0.8,"reason":" 강의 자료예요 "})");
        auto s = suggester.suggest(download(), "https://LMS.example.edu/course/42/files/week3.pdf?token=s3cr3t&v=2",
                                   index, context());
        EXPECT_TRUE(s);
        return *s;
    }

    TempDir home;
    TempDatabase db;
    ScriptedModel model;
    FolderSuggester suggester{db.get(), model, home.path().string(), {(home / "Documents").string()}};
    FileSuggestionStore store{db.get()};
    FolderIndex index;
};

}  // namespace

TEST_F(FilingTest, suggestsOnlyAnOfferedFolderWithEnoughConfidence) {
    struct Case {
        const char* arguments;
        bool stored;
        double confidence;
    };
    const std::string course = (docs() / "Course").string();
    const Case cases[] = {
        {R"({"folder":"~/Documents/Course","confidence":0.6,"reason":"r"})", true, 0.6},
        {R"({"folder":"~/Documents/Course","confidence":0.59,"reason":"r"})", false, 0},
        {R"({"folder":"~/Documents/Course","confidence":"high","reason":"r"})", false, 0},
        {R"({"folder":"~/Documents/Elsewhere","confidence":0.9,"reason":"r"})", false, 0},
        {R"({"folder":"","confidence":0.9})", false, 0},
        {R"(["~/Documents/Course"])", false, 0},
        {R"(not json)", false, 0},
        // Beyond the scale it was given, the model is not more sure.
        {R"({"folder":"~/Documents/Course","confidence":37,"reason":"r"})", true, 1.0},
    };
    for (const auto& c : cases) {
        model.answers.push_back(c.arguments);
        const auto s = suggester.suggest(download(), std::nullopt, index, context());
        ASSERT_EQ(s.has_value(), c.stored) << c.arguments;
        if (!s) continue;
        EXPECT_EQ(s->suggestedFolder, course);
        EXPECT_DOUBLE_EQ(s->confidence, c.confidence);
        suggester.ignore(*s->id, 1);
    }
    // The absolute path of a candidate matches as well.
    model.answers.push_back(R"({"folder":")" + course + R"(","confidence":0.7})");
    const auto s = suggester.suggest(download(), std::nullopt, index, context());
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->reason);
    EXPECT_EQ(s->status, "pending");
    // A pending file is not asked about again.
    const auto calls = model.users.size();
    EXPECT_FALSE(suggester.suggest(download(), std::nullopt, index, context()));
    EXPECT_EQ(model.users.size(), calls);
}

TEST_F(FilingTest, promptShowsCandidatesHintsAndContext) {
    const auto s = suggestCourse();
    EXPECT_EQ(s.reason, "강의 자료예요");
    // A signed download address keeps no credential, neither stored nor in the prompt.
    EXPECT_EQ(s.originUrl, "https://LMS.example.edu/course/42/files/week3.pdf?token&v=2");
    ASSERT_TRUE(s.context);
    EXPECT_NE(s.context->find(R"("task":"task-course")"), std::string::npos);
    EXPECT_EQ(FolderSuggester::decodeContext(*s.context)->currentTaskKey, "task-course");

    const auto& prompt = model.users.back();
    EXPECT_EQ(prompt.find("s3cr3t"), std::string::npos) << prompt;
    EXPECT_TRUE(prompt.starts_with("FILE: week3.pdf\nDOWNLOADED FROM: https://LMS.example.edu/course/42/files/week3.pdf"
                                   "?token&v=2\n"
                                   "USER WAS LOOKING AT: Lecture 3 — Course page\nCANDIDATES (path — files inside):\n"))
        << prompt;
    EXPECT_NE(prompt.find("- ~/Documents/Course — "), std::string::npos);
    EXPECT_EQ(model.systems.back(), FolderSuggester::systemPrompt(FolderSuggester::Context::Kind::download));

    // Accepting teaches the page, site and task keys; the next file from the
    // same page is told so.
    suggester.accept(*s.id, 2'000'000);
    EXPECT_EQ(store.learnedFolder("origin:lms.example.edu/course/42"), (docs() / "Course").string());
    EXPECT_EQ(store.learnedFolder("host:lms.example.edu"), (docs() / "Course").string());
    EXPECT_EQ(store.learnedFolder("task:task-course"), (docs() / "Course").string());

    write(home / "Downloads" / "notes.txt", "n");
    model.answers.push_back(R"({"folder":"~/Documents/Course","confidence":0.9})");
    auto ctx = context();
    ctx.recentTitles.clear();
    ctx.currentTaskKey.reset();
    ASSERT_TRUE(suggester.suggest((home / "Downloads" / "notes.txt").string(),
                                  "https://lms.example.edu/course/42/other.txt", index, ctx));
    // The site learnt the same folder: one hint is enough.
    EXPECT_NE(model.users.back().find("\nEARLIER THE USER MOVED a file from the same page TO: ~/Documents/Course (hint, "
                                      "not a rule)\nCANDIDATES (path — files inside):\n- ~/Documents/Course — "),
              std::string::npos)
        << model.users.back();
    EXPECT_EQ(model.users.back().find("same task"), std::string::npos) << model.users.back();
}

TEST_F(FilingTest, noCandidatesOrAPartialDownloadNeverReachTheModel) {
    write(home / "Downloads" / "zzz.bin", "z");
    const FolderIndex empty;
    EXPECT_FALSE(suggester.suggest((home / "Downloads" / "zzz.bin").string(), std::nullopt, empty, context()));

    struct Partial {
        const char* name;
        const char* sibling;
        std::string content;
    };
    const Partial partials[] = {
        {"week4.pdf", "week4.pdf.part", "data"},
        {"week5.pdf", "week5.pdf.crdownload", "data"},
        {"week6.pdf", nullptr, ""},
    };
    for (const auto& p : partials) {
        write(home / "Downloads" / p.name, p.content);
        if (p.sibling) write(home / "Downloads" / p.sibling, "");
        EXPECT_FALSE(suggester.suggest((home / "Downloads" / p.name).string(), std::nullopt, index, context())) << p.name;
    }
    EXPECT_TRUE(model.users.empty());
}

TEST_F(FilingTest, acceptNeverOverwritesAndUndoBringsTheSameFileBack) {
    write(docs() / "Course" / "week3.pdf", "an older week3");
    write(docs() / "Course" / "week3 (2).pdf", "another");
    const auto s = suggestCourse();
    const auto moved = suggester.accept(*s.id, 2'000'000);
    EXPECT_EQ(moved, (docs() / "Course" / "week3 (3).pdf").string());
    EXPECT_EQ(readFile(moved), "lecture three");
    EXPECT_EQ(readFile(docs() / "Course" / "week3.pdf"), "an older week3");
    EXPECT_FALSE(fs::exists(download()));
    auto row = *store.suggestion(*s.id);
    EXPECT_EQ(row.status, "moved");
    EXPECT_EQ(row.movedTo, moved);
    EXPECT_EQ(row.decidedAt, 2'000'000);

    // The file is gone from its old place, but it was moved, not lost.
    EXPECT_TRUE(store.closeGone(3'000'000, [](const std::string& p) { return fs::exists(p); }).empty());
    EXPECT_EQ(store.suggestion(*s.id)->status, "moved");

    // A new file took the old name meanwhile: undo comes back beside it.
    write(download(), "a new download");
    const auto back = suggester.undo(*s.id, 4'000'000);
    EXPECT_EQ(back, (home / "Downloads" / "week3 (2).pdf").string());
    EXPECT_EQ(readFile(back), "lecture three");
    EXPECT_EQ(readFile(download()), "a new download");
    row = *store.suggestion(*s.id);
    EXPECT_EQ(row.status, "undone");
    EXPECT_EQ(row.movedTo, moved);
    EXPECT_FALSE(store.learnedFolder("host:lms.example.edu"));
    EXPECT_FALSE(store.learnedFolder("task:task-course"));
    // Undone a moment ago: not suggested again for ten minutes.
    EXPECT_FALSE(suggester.suggest(download(), std::nullopt, index, [&] {
        auto c = context();
        c.now = 4'000'000 + 599;
        return c;
    }()));

    EXPECT_THROW(suggester.undo(*s.id, 5'000'000), FileFilingError);
}

TEST_F(FilingTest, undoLeavesAFileThatChangedAfterTheMove) {
    const auto s = suggestCourse();
    const auto moved = suggester.accept(*s.id, 2'000'000);
    write(moved, "edited by the user since");
    try {
        suggester.undo(*s.id, 3'000'000);
        FAIL() << "undo moved a changed file";
    } catch (const FileFilingError& e) {
        EXPECT_EQ(e.kase(), FileFilingError::Case::changedSinceMove);
    }
    EXPECT_EQ(readFile(moved), "edited by the user since");
    EXPECT_EQ(store.suggestion(*s.id)->status, "moved");

    fs::remove(moved);
    EXPECT_THROW(suggester.undo(*s.id, 3'000'000), FileFilingError);
}

TEST_F(FilingTest, decisionsThatCannotBeRecordedPutTheFileBack) {
    const auto s = suggestCourse();
    // Another decision reached the row first.
    db.get().write([&](Connection& c) { c.run("UPDATE file_suggestions SET status = 'ignored' WHERE id = ?", *s.id); });
    EXPECT_THROW(suggester.accept(*s.id, 2), FileFilingError);
    EXPECT_EQ(readFile(download()), "lecture three");

    // The row changes between the move and its record: the move is undone.
    db.get().write([&](Connection& c) {
        c.run("UPDATE file_suggestions SET status = 'pending' WHERE id = ?", *s.id);
        c.exec("CREATE TRIGGER refuse BEFORE UPDATE ON file_suggestions WHEN new.status = 'moved' "
               "BEGIN SELECT RAISE(ABORT, 'disk full'); END");
    });
    EXPECT_ANY_THROW(suggester.accept(*s.id, 2));
    EXPECT_EQ(readFile(download()), "lecture three");
    EXPECT_FALSE(fs::exists(docs() / "Course" / "week3.pdf"));
    EXPECT_EQ(store.suggestion(*s.id)->status, "pending");
    EXPECT_FALSE(store.learnedFolder("host:lms.example.edu"));
}

TEST_F(FilingTest, theModelsFolderMustLieInsideAWatchedFolder) {
    TempDir outside;
    fs::create_directories(outside / "Elsewhere");
    fs::create_directory_symlink(outside / "Elsewhere", docs() / "Portal");
    index = FolderIndex::scan({docs().string()}, home.path().string(), 4, 3000);
    model.answers.push_back(R"({"folder":"~/Documents/Portal","confidence":0.9})");
    write(home / "Downloads" / "portal.pdf", "p");
    const auto s = suggester.suggest((home / "Downloads" / "portal.pdf").string(), std::nullopt, index, [&] {
        auto c = context();
        c.recentTitles = {"Portal"};
        return c;
    }());
    ASSERT_TRUE(s);
    try {
        suggester.accept(*s->id, 2);
        FAIL() << "moved through a link out of the watched folders";
    } catch (const FileFilingError& e) {
        EXPECT_EQ(e.kase(), FileFilingError::Case::outsideWatchedFolders);
    }
    EXPECT_TRUE(fs::is_empty(outside / "Elsewhere"));
    EXPECT_EQ(store.suggestion(*s->id)->status, "pending");

    // A folder deleted since the suggestion is made again, inside the root.
    const auto course = suggestCourse();
    fs::remove_all(docs() / "Course");
    EXPECT_EQ(suggester.accept(*course.id, 3), (docs() / "Course" / "week3.pdf").string());

    // A folder the user picks is theirs to pick.
    EXPECT_EQ(suggester.rejectAndMove(*s->id, (outside / "Elsewhere").string(), 4),
              (outside / "Elsewhere" / "portal.pdf").string());
    const auto row = *store.suggestion(*s->id);
    EXPECT_EQ(row.suggestedFolder, (docs() / "Portal").string());
    EXPECT_EQ(row.movedTo, (outside / "Elsewhere" / "portal.pdf").string());
}

TEST_F(FilingTest, aDownloadStillGrowingIsNotMoved) {
    const auto s = suggestCourse();
    std::atomic<bool> stop = false;
    std::jthread writer([&] {
        std::ofstream out(download(), std::ios::app);
        while (!stop) {
            out << "more" << std::flush;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    try {
        suggester.accept(*s.id, 2);
        ADD_FAILURE() << "moved a file that was still being written";
    } catch (const FileFilingError& e) {
        EXPECT_EQ(e.kase(), FileFilingError::Case::stillDownloading);
    }
    stop = true;
    writer.join();
    EXPECT_TRUE(fs::exists(download()));
    EXPECT_EQ(suggester.accept(*s.id, 3), (docs() / "Course" / "week3.pdf").string());
}

TEST(FileMove, acrossFileSystemsCopiesThenRemovesWithoutReplacing) {
    TempDir source;
    const fs::path shm = "/dev/shm";
    struct stat a {}, b {};
    if (::stat(source.path().c_str(), &a) != 0 || ::stat(shm.c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system beside the temporary folder";
    const fs::path target = shm / ("ombrik-move-" + std::to_string(::getpid()));
    struct Cleanup {
        fs::path p;
        ~Cleanup() { fs::remove_all(p); }
    } cleanup{target};

    write(source / "report.pdf", std::string(300'000, 'r'));
    write(target / "report.pdf", "already there");
    const auto before = *FileMove::identity((source / "report.pdf").string());
    const auto moved = FileMove::move((source / "report.pdf").string(), target.string(), std::nullopt);
    EXPECT_EQ(moved.path, (target / "report (2).pdf").string());
    EXPECT_EQ(readFile(moved.path), std::string(300'000, 'r'));
    EXPECT_EQ(moved.modifiedNs, before.modifiedNs);
    EXPECT_EQ(readFile(target / "report.pdf"), "already there");
    EXPECT_FALSE(fs::exists(source / "report.pdf"));
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(target)) ++entries;
    EXPECT_EQ(entries, 2);

    // And back, under its own name.
    const auto back = FileMove::move(moved.path, source.path().string(), "report.pdf");
    EXPECT_EQ(back.path, (source / "report.pdf").string());
}

TEST(FileMove, aPreferredNameIsOnlyEverANameInTheFolder) {
    TempDir dir;
    const auto folder = dir / "folder";
    struct Case {
        const char* preferred;
        const char* arrived;
    };
    const Case cases[] = {{"../escape.txt", "escape.txt"}, {"/tmp/absolute.txt", "absolute.txt"},
                          {"sub/inner.txt", "inner.txt"},  {"..", "a.txt"},
                          {"", "a (2).txt"},               {"dir/", "dir"}};
    for (const auto& c : cases) {
        write(dir / "a.txt", c.preferred);
        const auto moved = FileMove::move((dir / "a.txt").string(), folder.string(), std::string(c.preferred));
        EXPECT_EQ(moved.path, (folder / c.arrived).string()) << c.preferred;
    }
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    EXPECT_FALSE(fs::exists("/tmp/absolute.txt") && readFile("/tmp/absolute.txt") == "/tmp/absolute.txt");
}

TEST(FileMove, numberedNames) {
    struct Case {
        const char* name;
        int n;
        const char* out;
    };
    const Case cases[] = {{"report.pdf", 2, "report (2).pdf"}, {"README", 3, "README (3)"},
                          {"a.tar.gz", 2, "a.tar (2).gz"},     {".zshrc", 2, ".zshrc (2)"},
                          {"report.pdf", 1, "report.pdf"}};
    for (const auto& c : cases) EXPECT_EQ(FileMove::numbered(c.name, c.n), c.out) << c.name;
}

TEST(FileSuggestionStore, pagesDecidedRowsAndLearnsCounts) {
    TempDatabase db;
    FileSuggestionStore store(db.get());
    EXPECT_TRUE(store.pending().empty());
    EXPECT_TRUE(store.decided(20, 0).empty());
    EXPECT_EQ(store.decidedCount(), 0);

    auto make = [&](double ts, const char* status) {
        FileSuggestion s;
        s.ts = ts;
        s.path = "/d/a.pdf";
        s.fileName = "a.pdf";
        s.suggestedFolder = "/docs";
        s.confidence = 0.7;
        s.status = status;
        if (std::string(status) == "undone") s.decidedAt = 50;
        return store.insert(s);
    };
    const auto a = make(10, "ignored"), b = make(10, "moved"), c = make(5, "pending"), d = make(7, "undone");
    const auto gone = make(6, "gone");
    EXPECT_EQ(*store.suggestion(*b.id), b);
    std::vector<std::int64_t> page;
    for (const auto& s : store.decided(2, 0)) page.push_back(*s.id);
    EXPECT_EQ(page, (std::vector<std::int64_t>{*b.id, *a.id}));
    page.clear();
    for (const auto& s : store.decided(2, 2)) page.push_back(*s.id);
    EXPECT_EQ(page, (std::vector<std::int64_t>{*d.id, *gone.id}));  // every status after pending
    EXPECT_TRUE(store.decided(2, 10).empty());
    EXPECT_EQ(store.decidedCount(), 4);
    EXPECT_TRUE(store.hasPending("/d/a.pdf"));
    EXPECT_FALSE(store.hasPending("/d/A.pdf"));
    EXPECT_TRUE(store.recentlyUndone("/d/a.pdf", 50));
    EXPECT_FALSE(store.recentlyUndone("/d/a.pdf", 50.5));
    EXPECT_EQ(*d.id, 4);

    EXPECT_EQ(store.closeGone(99, [](const std::string&) { return true; }), std::vector<std::int64_t>{});
    EXPECT_FALSE(store.suggestion(*c.id)->decidedAt);
    EXPECT_EQ(store.closeGone(99, [](const std::string&) { return false; }), std::vector<std::int64_t>{*c.id});
    EXPECT_EQ(store.suggestion(*c.id)->status, "gone");

    for (int i = 0; i < 3; ++i) store.learn("host:x", "/f", i);
    EXPECT_EQ(db.get().read([](Connection& c) { return *c.scalarInt("SELECT count FROM folder_prefs"); }), 3);
    store.learn("host:x", "/g", 9);
    EXPECT_EQ(db.get().read([](Connection& c) { return *c.scalarInt("SELECT count FROM folder_prefs"); }), 1);
    EXPECT_EQ(store.learnedFolder("host:x"), "/g");
    store.forget("unknown");
    store.forget("host:x");
    EXPECT_FALSE(store.learnedFolder("host:x"));
}

TEST(FolderSuggester, learningKeysAndContextText) {
    struct Case {
        std::optional<std::string> url;
        std::optional<std::string> task;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"https://LMS.Example.edu/course/42/file.pdf", "T",
         {"origin:lms.example.edu/course/42", "host:lms.example.edu", "task:T"}},
        {"https://example.com/%ED%95%9C/%EA%B8%80/x", std::nullopt, {"origin:example.com/한/글", "host:example.com"}},
        {"https://example.com/file.pdf", "T", {"host:example.com", "task:T"}},
        {"not an address", "T", {"task:T"}},
        {std::nullopt, std::nullopt, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderSuggester::learningKeys(c.url, c.task, "f"), c.keys) << c.url.value_or("-");

    FolderSuggester::Context ctx;
    ctx.recentTitles = {"a/b"};
    ctx.kind = FolderSuggester::Context::Kind::recording;
    const auto text = *FolderSuggester::encodeContext(ctx);
    EXPECT_NE(text.find(R"("a\/b")"), std::string::npos);
    const auto back = *FolderSuggester::decodeContext(text);
    EXPECT_EQ(back.recentTitles, ctx.recentTitles);
    EXPECT_EQ(back.kind, FolderSuggester::Context::Kind::recording);
    EXPECT_FALSE(back.currentTaskKey);
    EXPECT_FALSE(FolderSuggester::decodeContext("[1]"));
    EXPECT_EQ(FolderSuggester::expand("~/Desktop", "/home/u/"), "/home/u/Desktop");
    EXPECT_EQ(FolderSuggester::expand("/abs", "/home/u"), "/abs");
}
