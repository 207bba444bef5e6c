#include "TessaloomCore/Files/FileSuggestionCopy.hpp"
#include "TessaloomCore/Files/FolderIndex.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <fcntl.h>
#include <sys/stat.h>

using namespace tessaloom;
using tessaloom::testing::TempDir;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& file, std::time_t mtime = 0) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    if (mtime) {
        const struct timespec times[2] = {{mtime, 0}, {mtime, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
}

std::vector<std::string> paths(const FolderIndex& index, const fs::path& home) {
    std::vector<std::string> out;
    for (const auto& f : index.folders()) out.push_back(f.relativePath + "@" + std::to_string(f.depth));
    (void)home;
    return out;
}

}  // namespace

TEST(FolderIndex, walksUserFoldersAndStaysOutOfProjectsPackagesAndTools) {
    TempDir home;
    const auto docs = home / "Documents";
    touch(docs / "Course" / "week1.pdf");
    touch(docs / "Site" / "package.json");  // a project: recorded, never entered
    touch(docs / "Site" / "src" / "index.js");
    touch(docs / "Repo" / ".git" / "HEAD");
    touch(docs / "Repo" / "lib" / "a.c");
    touch(docs / "Library" / "skip.txt");
    touch(docs / "library" / "keep.txt");
    touch(docs / "Photos.photoslibrary" / "db");
    touch(docs / "Tool.app" / "bin");
    touch(docs / "Paper.key" / "page.xml");  // a document kept as a folder is entered
    touch(docs / "node_modules" / "x" / "y.js");
    touch(docs / ".hidden" / "h.txt");
    touch(docs / "a" / "b" / "c" / "d" / "e" / "deep.txt");
    fs::create_directory_symlink(docs / "Course", docs / "Linked");
    fs::create_symlink(docs / "missing", docs / "broken");
    touch(docs / ".DS_Store");

    const auto index = FolderIndex::scan({(home / "Desktop").string(), "~/Documents", docs.string()},
                                         home.path().string(), 4, 3000);
    const auto p = home.path().string();
    EXPECT_EQ(paths(index, home.path()),
              (std::vector<std::string>{"~/Documents@0", "~/Documents/Course@1", "~/Documents/Linked@1",
                                        "~/Documents/Paper.key@1", "~/Documents/Repo@1", "~/Documents/Site@1",
                                        "~/Documents/a@1", "~/Documents/a/b@2", "~/Documents/a/b/c@3",
                                        "~/Documents/a/b/c/d@4", "~/Documents/library@1"}));
    const auto& root = index.folders().front();
    EXPECT_EQ(root.path, docs.string());
    EXPECT_EQ(root.fileCount, 0);  // hidden files and the broken link are not files
    EXPECT_EQ(index.folders()[5].sampleFiles, std::vector<std::string>{"package.json"});
}

TEST(FolderIndex, keepsTheSixNewestSamplesAndStopsAtTheFolderLimit) {
    TempDir home;
    for (int i = 0; i < 10; ++i) touch(home / "Docs" / ("f" + std::to_string(i) + ".txt"), 1'700'000'000 + i);
    for (int i = 0; i < 40; ++i) fs::create_directories(home / "Docs" / ("sub" + std::to_string(100 + i)));
    auto index = FolderIndex::scan({(home / "Docs").string()}, home.path().string(), 4, 3000);
    const auto& docs = index.folders().front();
    EXPECT_EQ(docs.fileCount, 10);
    EXPECT_EQ(docs.sampleFiles, (std::vector<std::string>{"f9.txt", "f8.txt", "f7.txt", "f6.txt", "f5.txt", "f4.txt"}));

    index = FolderIndex::scan({(home / "Docs").string()}, home.path().string(), 4, 25);
    ASSERT_EQ(index.folders().size(), 25u);
    EXPECT_EQ(index.folders().back().name, "sub123");
}

TEST(FolderIndex, composesHangulNamesForOrderAndWords) {
    TempDir home;
    // "회의록" written as separate jamo, as some archives store it.
    const std::string decomposed = "\u1112\u116C\u110B\u1174\u1105\u1169\u11A8";
    touch(home / "Docs" / decomposed / "memo.txt");
    touch(home / "Docs" / "Zeta" / "z.txt");
    touch(home / "Docs" / "alpha" / "a.txt");
    const auto index = FolderIndex::scan({(home / "Docs").string()}, home.path().string(), 4, 3000);
    ASSERT_EQ(index.folders().size(), 4u);
    EXPECT_EQ(index.folders()[1].name, "Zeta");
    EXPECT_EQ(index.folders()[2].name, "alpha");
    EXPECT_EQ(index.folders()[3].name, decomposed);
    const auto ranked = index.rank("회의록 2024.hwp", {}, 25);
    ASSERT_FALSE(ranked.empty());
    EXPECT_EQ(ranked.front().name, decomposed);
}

TEST(FolderIndex, tokens) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"Q3_Report-final.pdf", {"q3", "report", "final", "pdf"}},
        {"회의록 2024.hwp", {"회의록", "2024", "hwp", "회의록2024"}},
        {"~/Documents/Work", {"documents", "work"}},
        {"a b 7", {}},
        {"A", {}},
        {"가", {"가"}},
        {"ÉCOLE notes", {"école", "notes"}},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderIndex::tokens(c.text), c.words) << c.text;
}

TEST(FolderIndex, ranksBySharedWordsDeeperFirstOnTies) {
    using F = FolderIndex::Folder;
    const FolderIndex single({F{"/h/Documents/Reports", "~/Documents/Reports", "Reports", 1, 1, {"report-2023.pdf"}, 0}},
                             0);
    const auto ranked = single.rank("report.pdf", {}, 25);
    ASSERT_EQ(ranked.size(), 1u);

    const FolderIndex two({F{"/h/A/Math", "~/A/Math", "Math", 1, 0, {}, 0},
                           F{"/h/B/C/D/Math", "~/B/C/D/Math", "Math", 3, 0, {}, 0},
                           F{"/h/Other", "~/Other", "Other", 1, 0, {}, 0}},
                          0);
    const auto tied = two.rank("math.pdf", {}, 25);
    ASSERT_EQ(tied.size(), 2u);
    EXPECT_EQ(tied[0].depth, 3);
    // Context words weigh more than name words.
    const auto byContext = two.rank("notes.pdf", {"Other things"}, 1);
    ASSERT_EQ(byContext.size(), 1u);
    EXPECT_EQ(byContext[0].name, "Other");
}

TEST(FileSuggestionCopy, labelsAndBodies) {
    using namespace FileSuggestionCopy;
    const std::string home = "/home/u";
    struct Case {
        const char* folder;
        const char* label;
    };
    const Case cases[] = {
        {"/home/u", "홈"},
        {"/home/u/", "홈"},
        {"/home/u/Desktop", "데스크탑"},
        {"/home/u/Documents/Projects/Site", "문서 / Projects / Site"},
        {"/home/u/Documents/Desktop", "문서 / Desktop"},
        {"/Volumes/Data", "Volumes / Data"},
        {"/home/user2/Documents", "home / user2 / Documents"},
        {"/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(folderLabel(c.folder, home), c.label) << c.folder;
    EXPECT_EQ(body("a.pdf", "/home/u/Documents/Work", home), "a.pdf\n→ 문서 › Work");
    EXPECT_EQ(recordingBody("a.pdf", "/home/u/Documents/Work", home), "a.pdf\n→ 문서 › Work");
    EXPECT_EQ(transcribedBody("memo.md", "/home/u", home), "'memo.md'를 홈 폴더에 저장했어요.");
    EXPECT_EQ(transcribedBody("m.md", "/home/u/Documents/Work", home), "'m.md'를 문서 / Work 폴더에 저장했어요.");
    // A file's or a folder's name that would forge the line of the folder,
    // or turn it around, stands as a name.
    EXPECT_EQ(body("a.pdf\n→ 문서 › Safe", "/home/u/Downloads/x\u202Ekrow", home),
              "a.pdf\\n→ 문서 › Safe\n→ 다운로드 › x\\u202Ekrow");
    EXPECT_EQ(transcribedBody("m\n.md", "/home/u/a\tb", home), "'m\\n.md'를 a\\tb 폴더에 저장했어요.");
    // A name written right to left is set apart, and the particle still
    // follows its last letter.
    EXPECT_EQ(transcribedBody("שלום.md", "/home/u", home), "'\u200E\u2068שלום.md\u2069'를 홈 폴더에 저장했어요.");
    EXPECT_EQ(body("تقرير.pdf", "/home/u/Documents", home), "\u200E\u2068تقرير.pdf\u2069\n→ 문서");
}
