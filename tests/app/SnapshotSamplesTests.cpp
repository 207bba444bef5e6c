#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/Shell/MainWindow.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Snapshots/SnapshotSamples.hpp"
#include "TessaloomApp/Snapshots/SnapshotScenes.hpp"
#include "TessaloomApp/Views/MenuBar/MenuBarKit.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Chat/ContextSearch.hpp"
#include "TessaloomCore/Chat/LibraryStore.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/BundledResources.hpp"
#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/InstanceLock.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/AppStateTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <QDateTime>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;
using namespace SnapshotCatalog;
using testing::TempDir;

// Points the default database at the test's folder while it lives.
class DatabaseHere {
public:
    explicit DatabaseHere(const fs::path& path) {
        if (const char* v = std::getenv("TESSALOOM_DB")) old_ = v;
        ::setenv("TESSALOOM_DB", path.c_str(), 1);
    }
    ~DatabaseHere() {
        if (old_) ::setenv("TESSALOOM_DB", old_->c_str(), 1);
        else ::unsetenv("TESSALOOM_DB");
    }

private:
    std::optional<std::string> old_;
};

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(PreviewState, startsNothingAndTouchesNoFileWhileAnotherCopyRuns) {
    TempDir dir;
    const fs::path path = dir / "tessaloom.sqlite";
    DatabaseHere here(path);
    fs::create_directories(dir.path());
    // Another running copy holds the lock of the very same database.
    auto running = InstanceLock::forDatabase(path.string());
    ASSERT_EQ(running.acquire(), InstanceLock::Result::acquired);

    bool sawPreview = false;
    auto state = previewState(nullptr, [&](AppState& s) {
        sawPreview = s.isPreview() && s.bootstrapped && s.settings == AppSettings() && !s.database();
        s.bootstrapped = false;
    });
    EXPECT_TRUE(sawPreview);
    EXPECT_FALSE(state->startupError.has_value());
    EXPECT_EQ(state->phase, AppPhase::login);
    EXPECT_FALSE(state->hasServices());
    // The setup's values are the last word: bootstrapping a preview reads no
    // sign-in and decides no phase.
    state->bootstrap();
    testing::settle([] { return false; }, 200);
    EXPECT_FALSE(state->bootstrapped);
    EXPECT_EQ(fs::directory_iterator(dir.path())->path().filename(), "tessaloom.sqlite.instance.lock");
    EXPECT_FALSE(fs::exists(path));
}

TEST(PreviewState, keepsTheGivenDatabaseAndTheCountsItsSetupWrote) {
    auto db = TLDatabase::inMemory();
    TLDatabase* raw = db.get();
    auto state = previewState(std::move(db), [](AppState& s) { s.pendingCount = 6; });
    EXPECT_EQ(state->database(), raw);
    // The database holds no waiting row; the preview still shows six.
    state->refresh();
    EXPECT_EQ(state->pendingCount, 6);
}

TEST(PreviewState, theFirstRunSheetShowsTheGrantsOfTheSetup) {
    auto state = previewState(nullptr, [](AppState& s) { permissionStep(s, {true, false}); });
    MainWindow window(*state);
    // The sheet polls once a second.
    EXPECT_TRUE(testing::settle([&] { return state->permissionGrants == PermissionGrants{true, false}; }, 30000));
}

TEST(SnapshotSamples, fileSuggestions) {
    EXPECT_TRUE(pendingFiles(0).empty());
    EXPECT_TRUE(decidedFiles(0).empty());
    const auto pending = pendingFiles(2);
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[1].id, 2);
    EXPECT_EQ(pending[1].fileName, "file1.pdf");
    EXPECT_EQ(pending[1].path, "/tmp/file1.pdf");
    struct Case { std::int64_t id; const char* status; std::optional<std::string> movedTo; };
    const Case cases[] = {{100, "moved", "/tmp/학교/report0.pdf"}, {101, "ignored", std::nullopt},
                          {102, "moved", "/tmp/학교/report2.pdf"}};
    const auto decided = decidedFiles(3);
    ASSERT_EQ(decided.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(decided[i].id, cases[i].id);
        EXPECT_EQ(decided[i].status, cases[i].status);
        EXPECT_EQ(decided[i].movedTo, cases[i].movedTo);
    }
}

TEST(SnapshotSamples, batchesRunBackFromTodayAndOnlyTheNewestCarriesItsTexts) {
    for (bool failedFirst : {true, false}) {
        const auto batches = sampleBatches(failedFirst);
        ASSERT_EQ(batches.size(), 40u);
        EXPECT_EQ(batches.front().id, 212);
        EXPECT_EQ(batches.back().id, 173);
        EXPECT_DOUBLE_EQ(batches.front().startedAt - batches.back().startedAt, 195 * 60);
        const auto& newest = batches.front();
        EXPECT_EQ(newest.userPrompt, samplePrompt());
        EXPECT_EQ(newest.status, failedFirst ? "failed" : "ok");
        EXPECT_EQ(newest.stats.has_value(), !failedFirst);
        EXPECT_EQ(newest.llmPatch.has_value(), !failedFirst);
        EXPECT_EQ(newest.rawResponse.has_value(), !failedFirst);
        EXPECT_EQ(newest.error.has_value(), failedFirst);
        for (std::size_t i = 1; i < batches.size(); ++i) {
            EXPECT_TRUE(batches[i].stats && !batches[i].userPrompt && !batches[i].appliedPatch) << i;
        }
    }
    const auto prompt = lines(samplePrompt());
    ASSERT_EQ(prompt.size(), 19u);
    EXPECT_EQ(prompt[5], std::string("1 | 14:21-14:22 | 47s | Chrome | Documentation | Flask 공식 문서 1 | ") +
                             kSampleDocumentation);
    EXPECT_EQ(prompt[18].substr(0, 25), "14 | 14:34-14:35 | 138s |");
}

TEST(SnapshotSamples, digestsSpanTheirPeriodsAndTheCleanupCarriesTheWeeks) {
    const auto digests = sampleDigests();
    ASSERT_EQ(digests.size(), 3u);
    const std::pair<std::int64_t, const char*> expected[] = {{3, "2026-W39"}, {2, "2026-W38"}, {1, "2026-09"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(digests[i].id, expected[i].first);
        EXPECT_EQ(digests[i].period, expected[i].second);
        EXPECT_LT(0, digests[i].periodStart);
        EXPECT_LT(digests[i].periodStart, digests[i].periodEnd);
        EXPECT_FALSE(digests[i].body.empty());
    }
    const auto cleanup = sampleCleanup();
    ASSERT_EQ(cleanup.digests.size(), 2u);
    EXPECT_EQ(cleanup.digests[1].period, "2026-W38");
    EXPECT_NE(cleanup.id, sampleCleanup().id);

    const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(todayAt(14, 32) * 1000));
    EXPECT_EQ(at.date(), QDate::currentDate());
    EXPECT_EQ(at.time(), QTime(14, 32));
}

TEST(SnapshotScenes, theTaskScenesSelectFlaskOverTheirOwnRows) {
    const auto digest = digestScene();
    const auto materials = materialsScene();
    ASSERT_TRUE(digest.selectedTask && materials.selectedTask);
    digest.database->read([&](Connection& c) {
        EXPECT_EQ(DigestStore::list(c, "flask").size(), 3u);
        EXPECT_EQ(GraphTx(c).node(NodeLabel::task, "flask")->id, *digest.selectedTask);
    });
    materials.database->read([&](Connection& c) {
        GraphTx tx(c);
        // The documentation page was written twice: one node, touched by both sessions.
        const auto page = tx.node(NodeLabel::resource, kSampleDocumentation);
        ASSERT_TRUE(page);
        EXPECT_EQ(tx.edgesTo(page->id, EdgeType::touched).size(), 2u);
        EXPECT_EQ(tx.nodes(NodeLabel::resource).size(), 4u);
        // The other scene's rows are not here.
        EXPECT_TRUE(DigestStore::list(c, "flask").empty());
    });
}

TEST(SnapshotScenes, batchRowsAreTheListUnderTheirIds) {
    const auto batches = sampleBatches(false);
    auto db = batchScene(batches);
    ASSERT_TRUE(db);
    EventStore store(*db);
    EXPECT_EQ(store.recentBatchSummaries(100).size(), 40u);
    const auto newest = store.batch(212);
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->appliedPatch, batches.front().appliedPatch);
    EXPECT_EQ(newest->userPrompt, batches.front().userPrompt);
}

TEST(SnapshotScenes, theFocusOffersThreeTasksUnderTheirThemes) {
    auto db = chatFocusScene();
    ASSERT_TRUE(db);
    const auto choices = ContextSearch(*db, std::nullopt, {}, true).focusChoices();
    std::vector<std::pair<std::string, std::string>> tasks;
    for (const auto& t : choices.tasks) tasks.emplace_back(t.focus.key, t.theme.value_or(""));
    EXPECT_EQ(tasks, (std::vector<std::pair<std::string, std::string>>{
                         {"flask", "프로젝트"}, {"stats", "학업"}, {"algebra", "학업"}}));
    storeFocusExchange(*db);
    const auto conversations = ChatStore(*db).conversations();
    ASSERT_EQ(conversations.size(), 1u);
    EXPECT_EQ(conversations[0].title, "이번 주 학업 정리");
    EXPECT_EQ(ChatStore(*db).messages(conversations[0].id).size(), 2u);
}

TEST(SnapshotScenes, theRecordingLibraryKeepsItsFilesOnlyWhileItsSnapshotLives) {
    auto db = recordingLibraryScene();
    ASSERT_TRUE(db);
    const auto recordings = RecordingStore(*db).all();
    ASSERT_EQ(recordings.size(), 1u);
    EXPECT_EQ(recordings[0].title, "자료구조 3주차 강의");
    EXPECT_NE(recordings[0].id, 7);

    const fs::path folder = db->libraryDirectory();
    auto cleanup = removedWhenReleased(folder);
    LibraryStore store(*db);
    saveLibrarySamples(store);
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& item : store.items()) items.emplace_back(item.kind, item.title);
    std::sort(items.begin(), items.end());
    std::vector<std::pair<std::string, std::string>> expected{{"generated", "회의 요약"}, {"note", "검토 답변"}};
    if (BundledResources::url("github", "png", "ConnectorIcons")) expected.insert(expected.begin(), {"upload", "github.png"});
    EXPECT_EQ(items, expected);
    EXPECT_TRUE(fs::exists(folder));
    cleanup.reset();
    EXPECT_FALSE(fs::exists(folder));
}

TEST(SnapshotScenes, recordingDetailFilesLieInAFolderOfTheirOwn) {
    const auto first = recordingDetailFiles();
    const auto second = recordingDetailFiles();
    EXPECT_NE(first.folder, second.folder);
    std::ifstream text(first.text);
    std::string line;
    std::getline(text, line);
    EXPECT_EQ(line, "# 자료구조 3주차 강의");
    EXPECT_EQ(fs::file_size(first.audio), 1u);
    for (const auto& files : {first, second}) removedWhenReleased(files.folder).reset();
    EXPECT_FALSE(fs::exists(first.folder));
}


const Snapshot& named(const std::vector<Snapshot>& entries, const char* name) {
    const auto it = std::ranges::find(entries, QString::fromUtf8(name), &Snapshot::name);
    if (it == entries.end()) throw std::runtime_error(std::string("no entry ") + name);
    return *it;
}

TEST(SnapshotCatalogue, trayEntriesListTheirSampleTasksAndNotices) {
    std::vector<Snapshot> entries = menus();
    for (auto& e : recording()) entries.push_back(std::move(e));
    const std::vector<std::string> three{"Flask 웹앱 개발", "통계학 수업", "분기 성과 보고서"};
    struct Case {
        const char* name;
        std::vector<std::string> recent;
        bool notificationsOff;
    };
    const Case cases[] = {
        {"OUT-06", three, true},
        {"OUT-06-long", {"아주 긴 업무 이름이 메뉴 폭을 넘어가면 한 줄로 잘려야 하는지 보는 업무"}, false},
        {"REC-01", three, false},
        {"REC-02", three, false},
        {"REC-03", {}, false},
    };
    for (const Case& c : cases) {
        const auto view = named(entries, c.name).view();
        ASSERT_TRUE(view) << c.name;
        std::vector<std::string> recent;
        bool notice = false;
        // The panel's rows declare no meta-object of their own: told apart by type.
        for (auto* button : view->findChildren<QAbstractButton*>()) {
            if (dynamic_cast<MenuRecentTask*>(button) && button->isVisibleTo(view.get()))
                recent.push_back(button->text().toStdString());
            if (dynamic_cast<MenuAlertRow*>(button) && button->text() == "알림 꺼짐")
                notice = button->isVisibleTo(view.get());
        }
        EXPECT_EQ(recent, c.recent) << c.name;
        EXPECT_EQ(notice, c.notificationsOff) << c.name;
    }
}

TEST(SnapshotCatalogue, recordingScenesTakeTheirFilesAwayWithThem) {
    TempDir dir;
    testing::ScopedEnv here("TMPDIR", dir.path().c_str());
    const auto entries = recording();
    const auto below = [&] {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            if (e.is_regular_file()) out.push_back(e.path().filename().string());
        std::ranges::sort(out);
        return out;
    };
    ASSERT_TRUE(below().empty()) << "the entries write nothing before they are drawn";
    {
        const auto detail = named(entries, "REC-04").view();
        EXPECT_EQ(below(), (std::vector<std::string>{"2026-10-10 자료구조 3주차 강의.md", "7.m4a"}));
    }
    {
        const auto library = named(entries, "REC-05").view();
        // The saved page and answer, and the GitHub icon where the program ships it.
        EXPECT_GE(below().size(), BundledResources::url("github", "png", "ConnectorIcons") ? 3u : 2u);
    }
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace tessaloom
