// The records tab's files screen and history over a real database and real
// files in the test's own folder: each button does to the files what the
// user pressed.
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/Views/Files/FileHistoryView.hpp"
#include "TessaloomApp/Views/Files/FilesView.hpp"
#include "TessaloomApp/Views/Kit/PageNumbers.hpp"
#include "TessaloomApp/Views/Kit/TaskText.hpp"
#include "TessaloomCore/Files/FileSuggestionStore.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <fstream>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;
using testing::settle;
using testing::TempDir;

struct FilesFixture {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    fs::path downloads = dir / "Downloads";
    fs::path course = dir / "Documents/Course";
    std::optional<std::string> chosen;
    std::unique_ptr<AppState> state;

    FilesFixture() {
        fs::create_directories(downloads);
        fs::create_directories(course);
        AppSettings settings;
        settings.folderRoots = {(dir / "Documents").string()};
        settings.save(defaults, nullptr);
        AppStateOptions options = testing::stateOptions(dir, defaults);
        options.chooseFolder = [this](const std::string&) { return chosen; };
        state = std::make_unique<AppState>(std::move(options));
    }
    // A waiting suggestion for a real file in Downloads.
    FileSuggestion pending(const std::string& name, double ts, std::optional<std::string> context = std::nullopt) {
        std::ofstream(downloads / name) << name;
        FileSuggestion s;
        s.ts = ts;
        s.path = (downloads / name).string();
        s.fileName = name;
        s.suggestedFolder = course.string();
        s.reason = "강의 자료";
        s.context = std::move(context);
        return FileSuggestionStore(*state->database()).insert(s);
    }
    void decided(int n) {
        FileSuggestionStore store(*state->database());
        for (int i = 0; i < n; ++i) {
            FileSuggestion s;
            s.ts = 1000 + i;
            s.path = (downloads / ("old" + std::to_string(i))).string();
            s.fileName = "old" + std::to_string(i);
            s.suggestedFolder = course.string();
            s.status = "ignored";
            s.decidedAt = 2000 + i;
            store.insert(s);
        }
    }
};

QAbstractButton* button(QWidget* in, const QString& name) {
    for (auto* b : in->findChildren<QAbstractButton*>())
        if (b->accessibleName() == name) return b;
    return nullptr;
}

QWidget* card(FilesView& view, const std::string& fileName) {
    for (QWidget* c : view.section()->cards())
        if (c->accessibleName() == QString::fromStdString(fileName)) return c;
    return nullptr;
}

TEST(FilesView, eachCardDecidesItsOwnFileOnDisk) {
    FilesFixture f;
    f.pending("a.pdf", 100);
    f.pending("b.pdf", 200);
    f.pending("c.pdf", 300);
    FilesView view(*f.state);
    view.resize(1100, 700);
    view.show();
    ASSERT_TRUE(settle([&] { return view.section()->cards().size() == 3; }));
    // Newest first.
    EXPECT_EQ(view.section()->cards().front()->accessibleName(), "c.pdf");
    EXPECT_TRUE(view.emptyState()->isHidden());

    button(card(view, "a.pdf"), "옮기기")->click();
    ASSERT_TRUE(settle([&] { return fs::exists(f.course / "a.pdf"); }, 30000)) << f.state->files().fileError.value_or("");
    EXPECT_FALSE(fs::exists(f.downloads / "a.pdf"));

    ASSERT_TRUE(settle([&] { return view.section()->cards().size() == 2; }));
    f.chosen = (f.dir / "Documents/Mine").string();
    fs::create_directories(*f.chosen);
    button(card(view, "b.pdf"), "다른 폴더 고르기")->click();
    ASSERT_TRUE(settle([&] { return fs::exists(fs::path(*f.chosen) / "b.pdf"); }));

    ASSERT_TRUE(settle([&] { return view.section()->cards().size() == 1; }));
    button(card(view, "c.pdf"), "무시")->click();
    ASSERT_TRUE(settle([&] { return !view.emptyState()->isHidden(); }));
    EXPECT_TRUE(fs::exists(f.downloads / "c.pdf"));
    EXPECT_FALSE(view.emptyState()->isHidden());
    EXPECT_EQ(f.state->files().pendingFileSuggestions(), 0);
}

TEST(FilesView, aRefusedMoveShowsItsMessageUntilClosedAndChangesNothing) {
    FilesFixture f;
    f.pending("a.pdf", 100);
    // The destination has become a file since the suggestion.
    fs::remove_all(f.course);
    std::ofstream(f.course) << "not a folder";
    FilesView view(*f.state);
    view.show();
    ASSERT_TRUE(settle([&] { return card(view, "a.pdf") != nullptr; }));
    button(card(view, "a.pdf"), "옮기기")->click();
    ASSERT_TRUE(settle([&] { return view.banner()->isVisible(); }));
    const auto texts = view.banner()->findChildren<QLabel*>();
    EXPECT_TRUE(std::ranges::any_of(texts, [](QLabel* l) {
        return l->text() == "옮기지 못했습니다. 옮길 곳이 폴더가 아니라 파일이어서 옮기지 않았어요.";
    }));
    EXPECT_TRUE(fs::exists(f.downloads / "a.pdf"));
    EXPECT_TRUE(fs::is_regular_file(f.course));
    EXPECT_TRUE(card(view, "a.pdf"));

    button(view.banner(), "닫기")->click();
    EXPECT_FALSE(view.banner()->isVisible());
    EXPECT_FALSE(f.state->files().fileError);
}

// Without a notification server suggestions are not announced: the screen
// says so above the cards and leads to the general settings; with nothing
// waiting it shows only its empty state.
TEST(FilesView, withNoNotificationServerARowAboveTheCardsLeadsToTheGeneralSettings) {
    FilesFixture f;
    f.state->notificationsDenied = true;
    f.state->settingsSection = SettingsSection::ai;
    FilesView view(*f.state);
    view.resize(1100, 700);
    view.show();
    EXPECT_FALSE(view.notificationRow()->isVisible()) << "nothing waits";
    EXPECT_TRUE(view.emptyState()->isVisible());

    f.pending("a.pdf", 100);
    f.state->files().refreshFileSuggestions();
    ASSERT_TRUE(settle([&] { return card(view, "a.pdf") != nullptr; }));
    EXPECT_TRUE(view.notificationRow()->isVisible());
    testing::keep(testing::render(view, {1100, 700}), "files-notification-row");
    EXPECT_LT(view.notificationRow()->mapTo(&view, QPoint()).y(), card(view, "a.pdf")->mapTo(&view, QPoint()).y());
    button(&view, "알림이 꺼져 있어요. 설정의 일반에서 켤 수 있어요.")->click();
    EXPECT_EQ(f.state->selectedTab, MainTab::settings);
    EXPECT_EQ(f.state->settingsSection, SettingsSection::general);

    f.state->notificationsDenied = false;
    emit f.state->changed();
    EXPECT_FALSE(view.notificationRow()->isVisible());
}

TEST(FilesView, aFileReplacedByALinkOrAFolderIsNotMoved) {
    struct Case { const char* name; std::function<void(const fs::path&, const fs::path&)> replace; };
    const Case cases[] = {
        {"link", [](const fs::path& file, const fs::path& dir) {
             std::ofstream(dir / "secret.txt") << "elsewhere";
             fs::remove(file);
             fs::create_symlink(dir / "secret.txt", file);
         }},
        {"folder", [](const fs::path& file, const fs::path&) {
             fs::remove(file);
             fs::create_directories(file / "inside");
         }},
    };
    for (const Case& c : cases) {
        FilesFixture f;
        f.pending("a.pdf", 100);
        c.replace(f.downloads / "a.pdf", f.dir.path());
        FilesView view(*f.state);
        view.show();
        ASSERT_TRUE(settle([&] { return card(view, "a.pdf") != nullptr; })) << c.name;
        button(card(view, "a.pdf"), "옮기기")->click();
        ASSERT_TRUE(settle([&] { return f.state->files().fileError.has_value(); })) << c.name;
        EXPECT_EQ(*f.state->files().fileError, "옮기지 못했습니다. 제안한 뒤 파일이 링크나 폴더로 바뀌어 옮기지 않았어요.") << c.name;
        EXPECT_TRUE(fs::is_empty(f.course)) << c.name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(f.downloads / "a.pdf"))) << c.name;
        EXPECT_EQ(f.state->files().pendingFileSuggestions(), 1) << c.name;
    }
}

TEST(FileHistoryView, undoBringsAMovedFileBackAndThePagerWalksThePages) {
    FilesFixture f;
    f.pending("a.pdf", 5000);
    f.state->files().refreshFileSuggestions();
    f.state->files().acceptSuggestion(f.state->files().fileSuggestions.front());
    ASSERT_TRUE(fs::exists(f.course / "a.pdf")) << f.state->files().fileError.value_or("");
    f.decided(20);

    FileHistoryView view(*f.state);
    view.resize(1100, 700);
    view.show();
    ASSERT_TRUE(settle([&] { return view.rows().size() == 20; }));
    EXPECT_TRUE(view.pager()->isVisible());
    EXPECT_EQ(view.rows().front()->accessibleName(), "a.pdf");
    // Only the moved row offers an undo.
    int undos = 0;
    for (QWidget* row : view.rows()) undos += button(row, "되돌리기") != nullptr;
    EXPECT_EQ(undos, 1);

    button(view.rows().front(), "되돌리기")->click();
    ASSERT_TRUE(settle([&] { return fs::exists(f.downloads / "a.pdf"); }));
    EXPECT_FALSE(fs::exists(f.course / "a.pdf"));
    ASSERT_TRUE(settle([&] { return button(view.rows().front(), "되돌리기") == nullptr; }));

    emit view.pager()->select(1);
    ASSERT_TRUE(settle([&] { return view.rows().size() == 1; }));
    EXPECT_EQ(f.state->files().fileHistoryPage, 1);
    emit view.pager()->select(-3);
    EXPECT_EQ(f.state->files().fileHistoryPage, 0);
}

TEST(FileHistoryView, labelsAndFolders) {
    struct Case { const char* status; const char* label; };
    for (const Case c : {Case{"moved", "옮김"}, {"ignored", "무시"}, {"undone", "되돌림"}, {"gone", "직접 처리"},
                         {"odd", "odd"}})
        EXPECT_EQ(FileHistoryView::label(c.status), QString::fromUtf8(c.label));
    FileSuggestion s;
    s.suggestedFolder = "/s";
    s.movedTo = "/m/x/a.pdf";
    s.status = "moved";
    EXPECT_EQ(FileHistoryView::folder(s), "/m/x");
    s.status = "undone";
    EXPECT_EQ(FileHistoryView::folder(s), "/s");
}

TaskSummary task(std::string key, std::optional<std::string> field) {
    TaskSummary t;
    t.key = std::move(key);
    t.field = std::move(field);
    return t;
}

TEST(FileFields, aSuggestionTakesTheFieldOfTheTaskItsContextNames) {
    const std::vector<TaskSummary> tasks = {task("a", "학습"), task("b", std::nullopt), task("a", "행정처리"),
                                            task("c", "새 분야")};
    const auto stats = TaskText::fieldStats(tasks);
    struct Case {
        const char* what;
        std::optional<std::int64_t> id;
        std::optional<std::string> context;
        std::optional<QString> field;  // absent: no entry
    };
    const Case cases[] = {
        {"named task with a field", 1, R"({"titles":[],"task":"a","kind":"download"})", "학습"},
        {"slashes escaped as stored", 2, R"({"titles":["x\/y"],"task":"c"})", "새 분야"},
        {"task without a field", 3, R"({"task":"b"})", std::nullopt},
        {"task not in the list", 4, R"({"task":"gone"})", std::nullopt},
        {"empty task", 5, R"({"task":""})", std::nullopt},
        {"task not a text", 6, R"({"task":7})", std::nullopt},
        {"not an object", 7, R"(["a"])", std::nullopt},
        {"not JSON", 8, "{task: a", std::nullopt},
        {"no context", 9, std::nullopt, std::nullopt},
        {"no id", std::nullopt, R"({"task":"a"})", std::nullopt},
    };
    std::vector<FileSuggestion> suggestions;
    for (const auto& c : cases) {
        FileSuggestion s;
        s.id = c.id;
        s.context = c.context;
        suggestions.push_back(s);
    }
    const auto fields = fileFields(FileSuggestionState::taskFields(suggestions, tasks), tasks);
    for (const auto& c : cases) {
        if (!c.id) continue;
        const auto it = fields.find(*c.id);
        if (!c.field) {
            EXPECT_EQ(it, fields.end()) << c.what;
            continue;
        }
        ASSERT_NE(it, fields.end()) << c.what;
        // The first of a repeated task key wins; the colour is the tasks screen's.
        EXPECT_EQ(it->second, (FileField{*c.field, TaskText::colorOf(stats, *c.field)})) << c.what;
    }
    EXPECT_EQ(fields.size(), 2u);
    EXPECT_NE(fields.at(1).color, fields.at(2).color);
}

TEST(FileFields, theCardAndTheHistoryRowShowTheTaskField) {
    FilesFixture f;
    f.state->tasks().taskList = {task("paper", "학습")};
    const auto a = f.pending("a.pdf", 100, R"({"task":"paper"})");
    f.pending("b.pdf", 200);
    const auto texts = [](QWidget* w) {
        QStringList out;
        for (auto* l : w->findChildren<QLabel*>()) out << l->text();
        return out;
    };
    {
        FilesView view(*f.state);
        view.resize(1100, 700);
        view.show();
        ASSERT_TRUE(settle([&] { return view.section()->cards().size() == 2; }));
        EXPECT_TRUE(texts(card(view, "a.pdf")).contains("학습"));
        EXPECT_FALSE(texts(card(view, "a.pdf")).contains("분야 없음"));
        EXPECT_TRUE(texts(card(view, "b.pdf")).contains("분야 없음"));
    }
    f.state->files().ignoreSuggestion(a);
    FileHistoryView history(*f.state);
    history.resize(1100, 700);
    history.show();
    ASSERT_TRUE(settle([&] { return history.rows().size() == 1; }));
    EXPECT_EQ(history.rows().front()->accessibleName(), "a.pdf");
    EXPECT_TRUE(texts(history.rows().front()).contains("학습"));
}

// A destination reads as the path it is, so that it is never taken for a
// folder inside the group of files above it.
TEST(PendingTree, destinationsReadInPathOrder) {
    const struct {
        const char* display;
        const char* parent;
        const char* name;
    } cases[] = {
        {"~/Documents/자료", "~/Documents/", "자료"},
        {"~/Desktop", "~/", "Desktop"},
        {"/srv/share/팀", "/srv/share/", "팀"},
        {"/x", "/", "x"},
    };
    for (const auto& c : cases) {
        const auto [parent, name] = FilesText::place(QString::fromUtf8(c.display));
        EXPECT_EQ(parent + name, QString::fromUtf8(c.display));
        EXPECT_EQ(parent, QString::fromUtf8(c.parent)) << c.display;
        EXPECT_EQ(name, QString::fromUtf8(c.name)) << c.display;
    }
}

TEST(PendingTree, groupsByCurrentFolderNameThenDestinationInFirstSeenOrder) {
    const auto make = [](std::string path, std::string folder, std::int64_t id) {
        FileSuggestion s;
        s.id = id;
        s.path = std::move(path);
        s.suggestedFolder = std::move(folder);
        return s;
    };
    const auto groups = PendingTree::groups({make("/a/Downloads/1", "/x", 1), make("/b/Downloads/2", "/y", 2),
                                             make("/a/Desktop/3", "/x", 3), make("/a/Downloads/4", "/x", 4)});
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].source, "Downloads");
    ASSERT_EQ(groups[0].folders.size(), 2u);
    EXPECT_EQ(groups[0].folders[0].path, "/x");
    EXPECT_EQ(groups[0].folders[0].files.size(), 2u);
    EXPECT_EQ(groups[0].folders[1].path, "/y");
    EXPECT_EQ(groups[1].source, "Desktop");
    EXPECT_EQ(groups[1].folders[0].path, "/x");
}

}  // namespace
}  // namespace tessaloom
