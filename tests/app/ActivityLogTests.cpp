// The activity log, its detail sheets, the storage page and the watched
// folders over a real app state on a temporary home and a real database.
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/StorageState.hpp"
#include "TessaloomApp/State/ActivityLogState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/ActivityLog/ActivityLogView.hpp"
#include "TessaloomApp/Views/ActivityLog/BatchDetail.hpp"
#include "TessaloomApp/Views/ActivityLog/ObservationDetail.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Kit/ReadOnlyTextView.hpp"
#include "TessaloomApp/Views/Settings/CleanupPreviewSheet.hpp"
#include "TessaloomApp/Views/Settings/StorageSettingsView.hpp"
#include "TessaloomApp/Views/Settings/WatchedFoldersSection.hpp"
#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/AppStateTestSupport.hpp"
#include "core/DocumentFixtures.hpp"

#include <QAbstractButton>
#include <QPointer>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <fstream>

namespace tessaloom {
namespace {
using testing::settle;
using testing::TempDir;

struct Home {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::string path = testing::stateOptions(dir, defaults).databasePath.value();

    template <class F>
    void seed(F&& f) {
        TLDatabase db(path);
        db.write(std::forward<F>(f));
    }
    std::unique_ptr<AppState> open() { return std::make_unique<AppState>(testing::stateOptions(dir, defaults)); }
};

// `batches` batches of `perBatch` observations each, oldest first, 20
// seconds apart, then `pending` observations no batch has taken yet.
void generate(Connection& c, int batches, int perBatch, int pending) {
    double ts = 1'765'000'000;
    auto obs = c.prepare(
        "INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, window_title, url, batch_id) "
        "VALUES (?, 'periodic', 'org.mozilla.firefox', 'Firefox', ?, 'https://example.com/', ?)");
    for (int b = 0; b < batches; ++b) {
        c.run("INSERT INTO batches(started_at, status, row_count, model, prompt_tokens, completion_tokens) "
              "VALUES (?, 'ok', 6, 'm', 100, 10)",
              ts);
        const auto id = c.lastInsertRowid();
        for (int i = 0; i < perBatch; ++i, ts += 20) {
            obs.reset();
            obs.bindAll(ts, "창 " + std::to_string(b), id);
            obs.run();
        }
    }
    for (int i = 0; i < pending; ++i, ts += 20) {
        obs.reset();
        obs.bindAll(ts, std::string("대기 창"), std::optional<std::int64_t>());
        obs.run();
    }
}

std::vector<std::int64_t> shownBatches(ActivityLogView& log) {
    std::vector<std::int64_t> ids;
    for (int i = 0; i < log.model()->rowCount(); ++i)
        if (const auto& row = log.model()->row(i); row.kind == ActivityLogRow::Kind::batchHeader)
            ids.push_back(row.batch->id.value_or(0));
    return ids;
}

int rowOf(ActivityLogView& log, ActivityLogRow::Kind kind, std::int64_t key = 0) {
    for (int i = 0; i < log.model()->rowCount(); ++i)
        if (const auto& row = log.model()->row(i); row.kind == kind && (kind != ActivityLogRow::Kind::toggle || row.key == key))
            return i;
    return -1;
}

TEST(ActivityLog, pagesThroughEveryBatchWithTheObservationsItTook) {
    Home home;
    // 250 batches of 8 observations: the newest 500 observations reach only
    // the last batches, and the batches go two pages past the first.
    home.seed([](Connection& c) { generate(c, 250, 8, 12); });
    auto state = home.open();
    state->refresh();
    ASSERT_EQ(state->activityLog().recent.size(), 500u);
    ASSERT_EQ(state->activityLog().batches.size(), 100u);

    ActivityLogView log(*state, false);
    log.resize(1100, 700);
    log.show();
    ASSERT_TRUE(log.loaded());
    EXPECT_EQ(log.pending().size(), 12u);
    EXPECT_TRUE(log.showTitle());
    EXPECT_TRUE(log.showLink());
    auto ids = shownBatches(log);
    ASSERT_EQ(ids.size(), 100u);
    EXPECT_EQ(ids.front(), 250);
    EXPECT_EQ(ids.back(), 151);

    // Batch 151 is far older than the newest 500 observations: its list is
    // read by batch, and opens to all eight.
    ASSERT_TRUE(settle([&] { return rowOf(log, ActivityLogRow::Kind::toggle, 151) >= 0; }));
    log.activate(rowOf(log, ActivityLogRow::Kind::toggle, 151));
    int shown = 0;
    for (int i = 0; i < log.model()->rowCount(); ++i)
        if (const auto& row = log.model()->row(i); row.kind == ActivityLogRow::Kind::observation && row.key == 151) ++shown;
    EXPECT_EQ(shown, 8);
    // The pending list stays closed: its key is its own.
    EXPECT_EQ(log.model()->row(rowOf(log, ActivityLogRow::Kind::toggle, -1)).count, 7);

    // Two older pages, keyed on the last batch shown, then no more.
    for (std::size_t expected : {200u, 250u}) {
        const int more = rowOf(log, ActivityLogRow::Kind::older);
        ASSERT_GE(more, 0);
        log.activate(more);
        ASSERT_TRUE(settle([&] { return shownBatches(log).size() == expected; }));
    }
    ids = shownBatches(log);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], 250 - static_cast<std::int64_t>(i));
    EXPECT_EQ(rowOf(log, ActivityLogRow::Kind::older), -1);

    // A refresh that changes nothing keeps the open list and the pages; a new
    // batch goes on top and the older pages still follow without a gap.
    state->refresh();
    EXPECT_EQ(shownBatches(log).size(), 250u);
    auto* bar = log.list()->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();
    state->database()->write([](Connection& c) { generate(c, 1, 2, 0); });
    state->refresh();
    QCoreApplication::processEvents();
    EXPECT_NEAR(bar->value(), scrolled, 200) << "a refresh moved the reader";
    ids = shownBatches(log);
    ASSERT_EQ(ids.size(), 251u);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], 251 - static_cast<std::int64_t>(i));
}

TEST(ActivityLog, rowsOpenTheirDetailAndTheNoticeLeadsToTheGeneralSettings) {
    Home home;
    home.seed([](Connection& c) { generate(c, 2, 3, 1); });
    auto state = home.open();
    state->refresh();
    ActivityLogView log(*state, true);
    log.resize(1100, 700);
    log.show();

    log.activate(rowOf(log, ActivityLogRow::Kind::batchHeader));
    ASSERT_NE(log.openSheet(), nullptr);
    EXPECT_EQ(log.selectedBatch(), 2);
    auto* batch = log.openSheet()->findChild<BatchDetail*>();
    ASSERT_NE(batch, nullptr);
    EXPECT_TRUE(batch->showsReceived());  // the log was made to show answers first
    log.openSheet()->reject();             // Escape
    EXPECT_EQ(log.selectedBatch(), std::nullopt);

    log.activate(rowOf(log, ActivityLogRow::Kind::observation));
    EXPECT_TRUE(log.selectedObservation().has_value());
    ASSERT_NE(log.openSheet(), nullptr);
    log.openSheet()->reject();
    EXPECT_EQ(log.selectedObservation(), std::nullopt);

    state->status.accessibility = false;
    emit state->changed();
    auto* notice = log.findChild<QAbstractButton*>();
    ASSERT_NE(notice, nullptr);
    notice->click();
    EXPECT_EQ(state->selectedTab, MainTab::settings);
    EXPECT_EQ(state->settingsSection, SettingsSection::general);
}

TEST(ActivityLog, storedTextWithIllFormedBytesAndNulShowsReplacementCharacters) {
    const std::string bytes = std::string("앞\xff\xfe뒤") + '\0' + "끝";
    const QString shown = ActivityLogView::shownText(bytes);
    EXPECT_FALSE(shown.contains(QChar(u'\0')));
    EXPECT_TRUE(shown.startsWith(QStringLiteral("앞")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("끝")));
    EXPECT_GE(shown.count(QChar(0xFFFD)), 2);

    // The same prompt stored in a batch shows whole in its detail.
    Home home;
    home.seed([&](Connection& c) {
        c.run("INSERT INTO batches(started_at, status, row_count, user_prompt, llm_patch, applied_patch, raw_response) "
              "VALUES (1.7e9, 'failed', 1, ?, '{\"b\":1,\"a\":\"x/y\"}', '{\"a\":\"x/y\",\"b\":1}', NULL)",
              bytes);
    });
    auto state = home.open();
    state->refresh();
    ASSERT_EQ(state->activityLog().batches.size(), 1u);
    BatchDetail detail(state->activityLog(), state->activityLog().batches.front(), 490, false);
    detail.resize(720, 490);
    detail.show();
    ASSERT_TRUE(detail.full().has_value());
    bool found = false;
    for (auto* view : detail.findChildren<ReadOnlyTextView*>())
        found = found || view->text().endsWith(QStringLiteral("끝"));
    EXPECT_TRUE(found);
    // The patches differ as stored, so both show, though they pretty-print
    // alike; keys sorted, slashes kept.
    ASSERT_TRUE(detail.patchText() && detail.appliedText());
    EXPECT_EQ(*detail.patchText(), *detail.appliedText());
    EXPECT_LT(detail.patchText()->indexOf("\"a\""), detail.patchText()->indexOf("\"b\""));
    EXPECT_TRUE(detail.patchText()->contains("x/y"));
    detail.setShowReceived(true);
    EXPECT_EQ(detail.partTitles(),
              (QStringList{QStringLiteral("LLM이 돌려준 것 (구조화 결과)"), QStringLiteral("짧은 구간을 다듬은 뒤 반영한 것")}));
}

TEST(ActivityLog, prettyPrintsOnlyObjectsAndArraysAndBoundsTheTextBoxes) {
    EXPECT_EQ(BatchDetail::pretty("[1,2]"), QStringLiteral("[\n  1,\n  2\n]"));
    for (const char* unchanged : {"abc", "5", "\"s\"", "null", "{broken"})
        EXPECT_EQ(BatchDetail::pretty(unchanged), QString::fromUtf8(unchanged)) << unchanged;
    struct Case { int maxHeight, header, box; };
    for (const auto& c : {Case{490, 120, 277}, Case{490, 100, 297}, Case{490, 60, 300}, Case{300, 120, 120}})
        EXPECT_EQ(BatchDetail::textBoxHeight(c.maxHeight, c.header), c.box);
}

TEST(ActivityLog, observationDetailReadsItsTextThumbnailAndPinsItsDay) {
    Home home;
    const auto shot = (home.dir / "shot.png").string();
    QImage big(3000, 1500, QImage::Format_RGB32);
    big.fill(Qt::blue);
    ASSERT_TRUE(big.save(QString::fromStdString(shot)));
    home.seed([&](Connection& c) {
        c.run("INSERT INTO text_snapshots(hash, source, text, created_at) VALUES ('h', 'ax', '화면 글자', 1.7e9)");
        const auto text = c.lastInsertRowid();
        c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, text_id, screenshot_path) "
              "VALUES (1.7e9, 'window_change', 'code', 'Code', ?, ?)",
              text, shot);
        c.run("INSERT INTO observations(ts, trigger_kind, app_bundle, app_name, screenshot_path) "
              "VALUES (1.7e9 + 5, 'periodic', 'code', 'Code', ?)",
              (home.dir / "gone.png").string());
    });
    auto state = home.open();
    state->refresh();
    ASSERT_EQ(state->activityLog().recent.size(), 2u);

    ObservationDetail withShot(*state, state->activityLog().recent[1], [] {});
    withShot.show();
    EXPECT_EQ(withShot.text(), QStringLiteral("화면 글자"));
    ASSERT_TRUE(settle([&] { return !withShot.imageLoading(); }));
    EXPECT_EQ(withShot.image().width(), 1000);
    EXPECT_EQ(withShot.image().height(), 500);

    ObservationDetail missing(*state, state->activityLog().recent[0], [] {});
    missing.show();
    EXPECT_EQ(missing.text(), std::nullopt);
    ASSERT_TRUE(settle([&] { return !missing.imageLoading(); }));
    EXPECT_TRUE(missing.image().isNull());

    EXPECT_EQ(withShot.pinButton()->text(), QStringLiteral("이 날 원문 보존"));
    withShot.pinButton()->click();
    EXPECT_TRUE(state->storage().isDayPinned(1.7e9));
    EXPECT_EQ(withShot.pinButton()->text(), QStringLiteral("이 날 원문 보존 중"));
    withShot.pinButton()->click();
    EXPECT_FALSE(state->storage().isDayPinned(1.7e9));
}

TEST(StoragePage, dayCountsOutOfRangeAreClampedWithAMessageAndWordsRefused) {
    struct Case { const char* typed; std::optional<int> days; bool message; };
    const Case cases[] = {{"45", 45, false}, {"0", 1, true}, {"-5", 1, true}, {"200", 90, true},
                          {"99999999999999999999", std::nullopt, true}, {"열흘", std::nullopt, true}, {"", std::nullopt, true}};
    for (const auto& c : cases) {
        const auto read = StorageSettingsView::readDays(QString::fromUtf8(c.typed), 1, 90, QStringLiteral("스크린샷 보관 기간"));
        EXPECT_EQ(read.days, c.days) << c.typed;
        EXPECT_EQ(read.message.has_value(), c.message) << c.typed;
    }
    // The setting's name takes the particle its last syllable asks for.
    EXPECT_EQ(StorageSettingsView::readDays(QStringLiteral("열흘"), 7, 365, QStringLiteral("화면 텍스트")).message,
              QStringLiteral("화면 텍스트는 날 수를 숫자로 적어 주세요 (7~365일)."));
    EXPECT_EQ(StorageSettingsView::readDays(QStringLiteral("3"), 7, 365, QStringLiteral("정리 기록 원문")).message,
              QStringLiteral("정리 기록 원문은 7~365일 사이만 돼서 7일로 맞췄어요."));
    EXPECT_EQ(StorageSettingsView::percentText(0.004), QStringLiteral("1% 미만"));
    EXPECT_EQ(StorageSettingsView::percentText(0.125), QStringLiteral("13%"));
    EXPECT_EQ(StorageSettingsView::pinTitle({1, RetentionPin::Kind::period, "2026-09-15..2026-09-15", 0}),
              QStringLiteral("기간, 2026-09-15"));
    EXPECT_EQ(StorageSettingsView::pinTitle({2, RetentionPin::Kind::period, "2026-09-01..2026-09-03", 0}),
              QStringLiteral("기간, 2026-09-01 ~ 2026-09-03"));
}

TEST(StoragePage, retentionChangesAreStoredAndTheFirstCleanupAsksForConsent) {
    Home home;
    auto state = home.open();
    StorageSettingsView page(*state, true);
    page.resize(900, 1400);
    page.show();

    // The observations row follows the screen-text row down to 14 days.
    QLineEdit* observations = nullptr;
    for (auto* field : page.findChildren<QLineEdit*>())
        if (field->accessibleName() == QStringLiteral("활동 기록(앱·창 제목·주소)")) observations = field;
    ASSERT_NE(observations, nullptr);
    observations->setText("3");
    emit observations->editingFinished();
    EXPECT_TRUE(page.message()->isVisibleTo(&page));
    EXPECT_EQ(state->storage().retention.observationDays, 7);
    EXPECT_EQ(state->storage().retention.screenTextDays, 7);
    const auto stored = state->database()->read([](Connection& c) { return RetentionPolicy::load(c); });
    EXPECT_EQ(stored, state->storage().retention);

    // A preview that needs consent: nothing is stored until it is confirmed.
    CleanupPreview preview;
    preview.id = "p1";
    preview.consentNeeded = true;
    preview.plan.days = {{"2026-01-05", {PruneCategory::screenText}}};
    preview.plan.counts = {{PruneCategory::screenText, 12345}};
    state->storage().cleanupPreview = preview;
    emit state->changed();
    ASSERT_NE(page.sheet(), nullptr);
    auto* sheet = page.sheet()->findChild<CleanupPreviewSheet*>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), QStringLiteral("처음 정리하기 전에 확인해 주세요"));
    const auto consent = [&] {
        return state->database()->read([](Connection& c) {
            return ConsolidationStore::value(ConsolidationStore::Key::firstPruneConsentedAt, c);
        });
    };
    page.sheet()->reject();  // Escape: dismissed, no consent
    EXPECT_EQ(state->storage().cleanupPreview, std::nullopt);
    EXPECT_EQ(page.sheet(), nullptr);
    EXPECT_EQ(consent(), std::nullopt);

    preview.id = "p2";
    state->storage().cleanupPreview = preview;
    emit state->changed();
    sheet = page.sheet()->findChild<CleanupPreviewSheet*>();
    ASSERT_NE(sheet->confirmButton(), nullptr);
    EXPECT_EQ(sheet->confirmButton()->text(), QStringLiteral("동의하고 정리"));
    sheet->confirmButton()->click();
    EXPECT_TRUE(consent().has_value());
    EXPECT_EQ(state->storage().cleanupPreview, std::nullopt);
    settle([&] { return !state->storage().consolidating; });
}

TEST(StoragePage, aFailedMeasurementSaysSoAndTheNextAppearanceMeasuresAgain) {
    Home home;
    auto state = home.open();
    const auto shows = [](QWidget& page, const QString& text) {
        for (auto* label : page.findChildren<QLabel*>())
            if (label->text() == text && label->isVisibleTo(&page)) return true;
        return false;
    };
    const QString measuring = QStringLiteral("사용량을 계산하고 있어요");
    const QString failed = QStringLiteral("사용량을 계산하지 못했어요. 이 화면을 다시 열면 다시 계산해요.");

    // A table the growth figures read has gone: the measurement fails.
    state->database()->write([](Connection& c) { c.run("ALTER TABLE digests RENAME TO digests_away"); });
    auto page = std::make_unique<StorageSettingsView>(*state, false);
    page->resize(900, 1400);
    page->show();
    ASSERT_TRUE(settle([&] { return state->storage().storageUsageFailed; }));
    settle([&] { return shows(*page, failed); }, 30000);
    EXPECT_FALSE(state->storage().storageUsage.has_value());
    EXPECT_TRUE(shows(*page, failed));
    EXPECT_FALSE(shows(*page, measuring));

    // Mended, the page measures again when it next comes on screen.
    state->database()->write([](Connection& c) { c.run("ALTER TABLE digests_away RENAME TO digests"); });
    page->hide();
    page->show();
    ASSERT_TRUE(settle([&] { return state->storage().storageUsage.has_value(); }));
    settle([&] { return !shows(*page, failed); }, 30000);
    EXPECT_FALSE(state->storage().storageUsageFailed);
    EXPECT_FALSE(shows(*page, failed));
    EXPECT_FALSE(shows(*page, measuring));
    EXPECT_TRUE(shows(*page, QStringLiteral("사용 중")));
}

TEST(StoragePage, refreshesOfOtherValuesLeaveTheCleanupButtonsAloneAndPinsNameTheirTasks) {
    Home home;
    auto state = home.open();
    StorageSettingsView page(*state, false);
    page.resize(900, 1400);
    page.show();
    const auto button = [&](const QString& name) -> QAbstractButton* {
        for (auto* b : page.findChildren<QAbstractButton*>())
            if ((b->accessibleName() == name || b->text() == name) && b->isVisibleTo(&page)) return b;
        return nullptr;
    };
    const auto flush = [] {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    QPointer<QAbstractButton> cleanup = button(QStringLiteral("지금 정리"));
    ASSERT_TRUE(cleanup);

    // The five-second refresh publishes new counts while the page is open:
    // the button the user may be pressing or has focused stays.
    ++state->todayCount;
    emit state->changed();
    flush();
    EXPECT_EQ(button(QStringLiteral("지금 정리")), cleanup.data());

    // A pinned task is named by its title while the task list holds it.
    TaskSummary report;
    report.key = "task-report";
    report.title = "주간 보고서 작성";
    state->tasks().taskList = {report};
    state->storage().setPin(RetentionPin::Kind::task, "task-report", true);
    flush();
    EXPECT_NE(button(QStringLiteral("업무, 주간 보고서 작성 보존 해제")), nullptr);
    state->tasks().taskList.clear();
    emit state->changed();
    flush();
    EXPECT_NE(button(QStringLiteral("업무, task-report 보존 해제")), nullptr);
}

// The watched folders are the user's desktop and documents folders as the
// desktop names them, and the tree lists each folder that is there at its
// place: a folder that does not exist is no row.
TEST(WatchedFolders, foldersAreAddedOnceRemovedAndSaved) {
    TempDir user;
    const std::string h = user.path().string();
    testing::ScopedEnv homeEnv("HOME", h.c_str());
    testing::ScopedEnv configEnv("XDG_CONFIG_HOME", (user / ".config").c_str());
    // A Korean desktop, whose desktop folder was never made.
    testing::writeFile(user / ".config/user-dirs.dirs",
                       "XDG_DESKTOP_DIR=\"$HOME/바탕화면\"\nXDG_DOCUMENTS_DIR=\"$HOME/문서\"\n");
    for (const char* folder : {"문서", "Projects", "a", "b", "c", "d"}) std::filesystem::create_directories(user / folder);
    Home home;
    auto state = home.open();
    EXPECT_EQ(state->settings.folderRoots, (std::vector<std::string>{"~/바탕화면", "~/문서"}));
    WatchedFoldersSection section(*state);
    section.show();
    EXPECT_EQ(section.shownRoots(), (std::vector<std::string>{"~/문서"}));

    section.addRoots({h + "/Projects", "/srv/share", h, h + "/Projects", "/home/someoneelse/x"}, h);
    EXPECT_EQ(state->settings.folderRoots, (std::vector<std::string>{"~/바탕화면", "~/문서", "~/Projects", "/srv/share",
                                                                     "~", "/home/someoneelse/x"}));
    section.removeRoot("~/문서");
    EXPECT_EQ(state->settings.folderRoots,
              (std::vector<std::string>{"~/바탕화면", "~/Projects", "/srv/share", "~", "/home/someoneelse/x"}));
    // Saved: a fresh load reads the same list.
    EXPECT_EQ(AppSettings::load(home.defaults, nullptr).folderRoots, state->settings.folderRoots);
    EXPECT_EQ(section.shownRoots(), (std::vector<std::string>{"~/Projects", "~"}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList rows;
    for (auto* row : section.findChildren<QWidget*>()) {
        const QString name = row->accessibleName();
        if ((name.startsWith(u'~') || name.startsWith(u'/')) && !name.endsWith(QStringLiteral("폴더 삭제"))) rows << name;
    }
    EXPECT_EQ(rows, (QStringList{"~/Projects", "~"}));

    // Five listed folders show the tree; a sixth folds it until it is opened.
    section.addRoots({h + "/a", h + "/b", h + "/c", "/opt/absent"}, h);
    EXPECT_TRUE(section.showTree());
    section.addRoots({h + "/d"}, h);
    EXPECT_FALSE(section.showTree());
    section.setOpen(true);
    EXPECT_TRUE(section.showTree());

    struct Case { const char* root; const char* parent; const char* name; };
    for (const auto& c : {Case{"~/Documents", "~/", "Documents"}, Case{"~", "", "~"}, Case{"/srv/share", "/srv/", "share"}}) {
        EXPECT_EQ(WatchedFoldersSection::parentText(c.root), c.parent) << c.root;
        EXPECT_EQ(WatchedFoldersSection::lastComponent(c.root), c.name) << c.root;
    }
}

}  // namespace
}  // namespace tessaloom
