#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/RecordingState.hpp"
#include "TessaloomApp/Views/Recording/RecordingDetailSheet.hpp"
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomApp/Views/Library/LibraryHome.hpp"
#include "TessaloomApp/Views/Library/LibraryKindViews.hpp"
#include "TessaloomApp/Views/Library/LibraryPicker.hpp"
#include "TessaloomApp/Views/Library/LibraryPreview.hpp"
#include "TessaloomApp/Views/Library/LibraryRows.hpp"
#include "TessaloomApp/Views/Library/LibraryThumbnails.hpp"
#include "TessaloomApp/Views/Library/LibraryView.hpp"
#include "TessaloomApp/Views/Library/ProjectSourcesView.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/WidgetTestSupport.hpp"
#include "core/DocumentFixtures.hpp"
#include "support/TestSupport.hpp"

#include <QAbstractButton>
#include <QDateTime>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <set>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeFile;
using namespace LibraryHomeData;

ChatLibraryItem item(const std::string& title, const std::string& filename, const std::string& kind, double createdAt) {
    ChatLibraryItem i(title, filename, kind);
    i.createdAt = createdAt;
    return i;
}

Recording recording(std::int64_t id, double startedAt, double duration, Recording::Status status,
                    std::string transcript = "내용", std::optional<std::string> title = std::nullopt) {
    Recording r;
    r.id = id;
    r.startedAt = startedAt;
    r.endedAt = startedAt + duration;
    r.duration = duration;
    r.status = status;
    r.transcript = std::move(transcript);
    r.title = std::move(title);
    return r;
}

std::vector<QString> ids(const std::vector<LibraryEntry>& entries) {
    std::vector<QString> out;
    for (const auto& e : entries) out.push_back(e.id());
    return out;
}

TEST(LibraryLook, formatsSymbolsAndKindColours) {
    const std::pair<const char*, const char*> formats[] = {
        {"pdf", "PDF"}, {"docx", "Word 문서"}, {"htm", "HTML 문서"}, {"markdown", "Markdown 문서"},
        {"hwpx", "한글 문서"}, {"heic", "이미지"}, {"", "파일"}, {"csv", "CSV"}, {"tiff", "TIFF"},
        {"PDF", "PDF"},  // compared exactly: upper case falls through and comes back as it was
    };
    for (const auto& [ext, label] : formats) EXPECT_EQ(LibraryLook::format(ext), QString::fromUtf8(label)) << ext;

    const std::pair<const char*, const char*> symbols[] = {
        {"a.PDF", "doc.richtext"}, {"b.tar.gz", "archivebox"}, {"c.webp", "photo"}, {"d", "doc.text"},
        {"e.tiff", "doc.text"},    {"f.json", "chevron.left.forwardslash.chevron.right"}, {"g.key", "rectangle.on.rectangle"},
    };
    for (const auto& [name, symbol] : symbols) EXPECT_EQ(LibraryLook::symbol(name), QString::fromUtf8(symbol)) << name;

    EXPECT_EQ(LibraryLook::color("upload"), LibraryLook::upload);
    for (const char* other : {"note", "", "설명"}) EXPECT_EQ(LibraryLook::color(other), LibraryLook::note) << other;
    EXPECT_EQ(LibraryLook::recordingStatus(recording(1, 0, 1, Recording::Status::ready, " \n ")),
              std::make_pair(QStringLiteral("내용 없음"), Brand::gray));
    EXPECT_EQ(LibraryLook::recordingStatus(recording(1, 0, 1, Recording::Status::failed)).second, LibraryLook::failed);
}

TEST(LibraryTextInfo, firstMeaningfulLineAndLength) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string bytes;
        const char* first;
        int count;
    };
    const Case cases[] = {
        {"heading.md", "# 경제사 정리\n본문", "경제사 정리", 11},
        {"list.md", "\n  - \n> * 인용된 항목\n", "인용된 항목", 17},
        {"blank.md", "\n- \n#\n", "", 6},
        {"page.html", "<html><head><title>제목</title></head><body><h1>큰 제목</h1><p>문단 &amp;lt;</p></body></html>",
         "큰 제목", 0},
        {"windows.txt", "첫 줄\r\n둘째 줄", "첫 줄", 8},
        {"bad.txt", "\xff\xfe", "", 0},
    };
    for (const auto& c : cases) {
        writeFile(dir / c.name, c.bytes);
        const auto info = LibraryTextInfo::read(dir / c.name);
        EXPECT_EQ(info.first, QString::fromUtf8(c.first)) << c.name;
        if (c.count) {
            EXPECT_EQ(info.count, c.count) << c.name;
        }
    }
    EXPECT_EQ(LibraryTextInfo::read(dir / "missing.md"), LibraryTextInfo{});
    EXPECT_EQ(LibraryTextInfo::plainText("<h1>a</h1><p>b &amp;lt; c</p>"), " a\n b < c\n");
    // A link is not followed, wherever it points.
    fs::create_symlink(dir / "heading.md", dir / "link.md");
    EXPECT_EQ(LibraryTextInfo::read(dir / "link.md"), LibraryTextInfo{});
}

TEST(LibraryEntry, sortOrdersEndWithTheNewestThenTheId) {
    const auto modified = [](const LibraryEntry& e) { return e.date(); };
    std::vector<LibraryEntry> entries{
        {item("보고서 10", "a", "upload", 5)}, {item("보고서 2", "b", "note", 5)},
        {recording(12, 5, 1, Recording::Status::ready, "", "보고서 2")}, {recording(9, 5, 1, Recording::Status::ready, "", "보고서 2")},
        {item("가나다", "c", "generated", 7)},
    };
    auto byTitle = entries;
    sortEntries(byTitle, LibrarySort::title, modified);
    ASSERT_EQ(byTitle.size(), 5u);
    EXPECT_EQ(byTitle[0].title(), "가나다");
    // Equal titles and times: by id as text, "item:" before "recording:", 12 before 9.
    EXPECT_EQ(byTitle[1].kind(), "note");
    EXPECT_EQ(byTitle[2].id(), "recording:12");
    EXPECT_EQ(byTitle[3].id(), "recording:9");
    EXPECT_EQ(byTitle[4].title(), "보고서 10");

    auto byKind = entries;
    sortEntries(byKind, LibrarySort::kind, modified);
    std::vector<QString> kinds;
    for (const auto& e : byKind) kinds.push_back(e.kind());
    EXPECT_EQ(kinds, (std::vector<QString>{"recording", "recording", "generated", "upload", "note"}));

    auto byTime = entries;
    sortEntries(byTime, LibrarySort::modified, modified);
    EXPECT_EQ(byTime[0].title(), "가나다");
    EXPECT_EQ(LibraryEntry{recording(0, 0, 0, Recording::Status::recording)}.id(), "recording:0");
}

TEST(LibraryKindText, summariesOfTheKindLists) {
    std::vector<LibraryEntry> mixed{{recording(1, 0, 65, Recording::Status::ready)}, {item("a", "a.pdf", "upload", 0)},
                                    {item("b", "b.PDF", "upload", 0)}, {item("c", "c.html", "upload", 0)},
                                    {item("d", "d", "other", 0)}};
    EXPECT_EQ(LibraryKindText::allSummary(mixed), "녹음 1     업로드 3");
    EXPECT_EQ(LibraryKindText::formatText(mixed), "PDF 2개, 파일 1개, HTML 1개");
    EXPECT_EQ(LibraryKindText::formatText({{item("x", "x.md", "generated", 0)}, {item("y", "y.html", "generated", 0)}}),
              "HTML 1개, MD 1개");
    std::vector<LibraryEntry> recordings{{recording(1, 0, 3600, Recording::Status::ready)},
                                         {recording(2, 0, 300, Recording::Status::ready, " ")},
                                         {recording(3, 0, 0, Recording::Status::failed)},
                                         {recording(4, 0, 5, Recording::Status::transcribing)}};
    EXPECT_EQ(LibraryKindText::recordingSummary(recordings), "총 길이 1시간 5분     받아쓰기 완료 1     내용 없음 1     실패 1");
}

TEST(LibraryHomeData, fieldsFromTasksFocusesAndRecordings) {
    std::vector<TaskSummary> tasks(3);
    tasks[0].id = 1, tasks[0].key = "t1", tasks[0].field = "학습";
    tasks[1].id = 2, tasks[1].key = "t2", tasks[1].field = "정보수집";
    tasks[2].id = 3, tasks[2].key = "t3";  // no field
    const auto a = item("a", "a.pdf", "upload", 30), b = item("b", "b.md", "note", 20), c = item("c", "c", "odd", 10);
    Recording r = recording(1, 30, 5, Recording::Status::ready);
    r.taskId = 3;
    const std::map<std::string, std::vector<ChatFocus>> focuses{
        {a.id, {{ChatFocus::Kind::theme, "th", "디자인"}, {ChatFocus::Kind::task, "t1", ""}}},
        {b.id, {{ChatFocus::Kind::task, "gone", ""}}},
    };
    const auto all = entries({a, b, c}, {r});
    EXPECT_EQ(ids(all), (std::vector<QString>{"item:" + QString::fromStdString(a.id), "recording:1",
                                             "item:" + QString::fromStdString(b.id), "item:" + QString::fromStdString(c.id)}));
    const auto homeRows = rows(all, tasks, focuses);
    std::vector<QString> fields;
    for (const auto& row : homeRows) fields.push_back(row.field);
    EXPECT_EQ(fields, (std::vector<QString>{"디자인", "분야 없음", "분야 없음", "분야 없음"}));

    std::map<QString, int> counts;
    for (const auto& f : fieldList(homeRows, tasks)) counts[f.name] = f.count;
    EXPECT_EQ(counts, (std::map<QString, int>{{"디자인", 1}, {"학습", 0}, {"정보수집", 0}, {"분야 없음", 3}}));
    EXPECT_TRUE(fieldList(rows({}, tasks, {}), tasks).size() == 2);  // an unused "분야 없음" goes

    const std::tuple<int, int, int> shares[] = {{2, 3, 67}, {1, 3, 33}, {1, 8, 13}, {0, 0, 0}};
    for (const auto& [count, total, pct] : shares) EXPECT_EQ(percent(count, total), pct) << count << "/" << total;

    const auto counted = kindCounts(all, {r, recording(2, 0, 10, Recording::Status::transcribing)});
    EXPECT_EQ(counted.byKind.at("odd"), 1);
    EXPECT_EQ(recordingsLine(counted), "녹음 총 길이 15초, 받아쓰기 완료 1, 내용 없음 0, 실패 0");
    EXPECT_TRUE(subtitle(all[1]).startsWith("녹음  "));
    EXPECT_TRUE(subtitle(all[1]).endsWith("  5초"));
    EXPECT_TRUE(subtitle(all[3]).startsWith("저장한 답변  "));
}

TEST(LibraryHomeData, activityCalendar) {
    const QDate today(2026, 8, 31);  // a Monday; six months back is 28 February
    const auto at = [](QDate d, int hour, int minute) {
        return static_cast<double>(QDateTime(d, QTime(hour, minute)).toSecsSinceEpoch());
    };
    std::vector<LibraryEntry> entries;
    for (int i = 0; i < 8; ++i) entries.push_back({item("x", "x", "upload", at(today.addDays(-1), 12, i))});
    entries.push_back({item("late", "x", "upload", at(today.addDays(-2), 23, 59))});
    entries.push_back({item("early", "x", "upload", at(today.addDays(-1 - 0), 0, 1))});
    entries.push_back({item("old", "x", "upload", at(QDate(2025, 1, 1), 9, 0))});
    const auto c = calendar(entries, today);
    EXPECT_EQ(c.gridStart, QDate(2026, 2, 23));
    EXPECT_EQ(c.weekCount, 27);
    EXPECT_EQ(c.peak, 9);
    EXPECT_EQ(c.count(today.addDays(-2)), 1);  // 23:59 and 00:01 fall on different days
    EXPECT_EQ(c.monthLabels.front(), std::make_pair(1, QStringLiteral("3월")));  // 2 March heads column 1
    EXPECT_EQ(c.monthLabels.back().second, "8월");

    EXPECT_EQ(calendar({}, today).peak, 1);
    const std::pair<int, QColor> shades[] = {{0, kEmptyDay},         {2, LibraryLook::note},   {4, LibraryLook::generated},
                                             {6, LibraryLook::upload}, {7, LibraryLook::recording}};
    for (const auto& [count, color] : shades) EXPECT_EQ(shade(count, 8), color) << count;
}

TEST(LibraryHomeData, growthChartAndAxis) {
    const double now = static_cast<double>(QDateTime(QDate(2026, 3, 7), QTime(12, 0)).toSecsSinceEpoch());
    const std::vector<TaskText::FieldStat> fields{{"학습", 0, Qt::red}, {"정보수집", 0, Qt::blue}};
    const std::vector<std::pair<double, QString>> rows{
        {now - 10 * 86400, "학습"}, {now - 5 * 86400, "정보수집"}, {now - 1, "학습"}, {now + 100, "학습"}, {now - 2, "없는 분야"}};
    const auto chart7 = chart(rows, fields, 7, 60, now);
    ASSERT_EQ(chart7.layers.size(), 2u);
    EXPECT_EQ(chart7.layers[0].front(), 1);  // entries before the window count from the start
    EXPECT_EQ(chart7.layers[1].front(), 1);
    EXPECT_EQ(chart7.layers[0].back(), 2);   // the future entry and the unknown field never count
    EXPECT_EQ(chart7.maxValue, 3);
    EXPECT_EQ(chart({}, fields, std::nullopt, 60, now).maxValue, 1);
    EXPECT_TRUE(chart(rows, {}, std::nullopt, 60, now).layers.empty());

    const auto labels = [](const std::vector<Tick>& ticks) {
        std::vector<QString> out;
        for (const auto& t : ticks) out.push_back(t.label);
        return out;
    };
    EXPECT_EQ(labels(ticks({}, std::nullopt, now)), (std::vector<QString>{"3/6", "3/6", "3/7", "3/7", "3/7"}));
    EXPECT_EQ(ticks({now - 40 * 86400}, std::nullopt, now).size(), 5u);
    const auto year = ticks({}, 365, now);
    EXPECT_EQ(labels(year), (std::vector<QString>{"3월", "5월", "7월", "9월", "11월", "1월", "3월 7일"}));
    EXPECT_EQ(year.front().anchor, Qt::AlignLeft);
    EXPECT_EQ(year.back().anchor, Qt::AlignRight);
}

// A library page over an in-memory database with two recordings and a
// library folder of the test's own.
class LibraryPageTest : public ::testing::Test {
protected:
    TempDir folder;
    std::shared_ptr<AppState> state;
    std::unique_ptr<LibraryState> library;
    TLDatabase* db = nullptr;

    void SetUp() override {
        auto database = TLDatabase::inMemory();
        db = database.get();
        state = std::make_shared<AppState>(AppState::Preview{}, std::move(database), [](AppState&) {});
        library = std::make_unique<LibraryState>(*db, folder / "library", [](const fs::path&, std::stop_token) {
            return LibraryStore::Extraction{};
        });
    }

    void addRecordings() {
        RecordingStore store(*db);
        for (auto r : {recording(0, 1000, 30, Recording::Status::ready, "내용", "주간 회의"),
                       recording(0, 2000, 0, Recording::Status::failed, "")}) {
            r.id.reset();
            store.insert(r);
        }
        state->recording().refreshRecordings();
    }

    // Stored items, newest first in the order given unless a time is given,
    // each with its file.
    void addItems(const std::vector<std::tuple<std::string, std::string, std::string>>& rows,
                  std::vector<double> times = {}) {
        double at = 5000;
        for (std::size_t n = 0; n < rows.size(); ++n) {
            const auto& [title, filename, kind] = rows[n];
            auto i = item(title, filename, kind, n < times.size() ? times[n] : at--);
            writeFile(library->store().url(i), "# " + title);
            db->write([&](Connection& c) {
                c.prepare("INSERT INTO app_library (id, created_at, payload, text) VALUES (?, ?, ?, '')")
                    .bind(1, i.id)
                    .bind(2, i.createdAt)
                    .bind(3, i.toJSON())
                    .step();
            });
        }
        library->reload();
    }
};

TEST_F(LibraryPageTest, emptyStatesByKind) {
    LibraryView page(*library, *state, QStringLiteral("home"));
    struct Case {
        const char* kind;
        const char* title;
    };
    for (const Case& c : {Case{"home", "보관한 자료가 없습니다"}, Case{"", "보관한 자료가 없습니다"},
                          Case{"recording", "녹음이 없습니다"}, Case{"unknown", "보관한 자료가 없습니다"}}) {
        page.setKind(c.kind);
        EXPECT_TRUE(page.showsEmptyState()) << c.kind;
        EXPECT_EQ(page.emptyTitle(), c.title) << c.kind;
    }
    EXPECT_FALSE(page.kindRow("unknown"));
    addItems({{"답변", "note.md", "note"}});
    page.setKind("upload");
    EXPECT_TRUE(page.showsEmptyState());
    EXPECT_EQ(page.emptyTitle(), "검색 결과가 없습니다");
}

TEST_F(LibraryPageTest, searchLeavesHomeAndFiltersTitlesOnly) {
    addItems({{"Weekly Report", "plan.pdf", "upload"}, {"디자인 시안", "report.png", "generated"}, {"회의 답변", "a.md", "note"}});
    addRecordings();
    LibraryView page(*library, *state, QStringLiteral("home"));
    ASSERT_TRUE(page.home());
    EXPECT_EQ(page.home()->countText(), "5개");

    page.searchField()->setText("report");
    EXPECT_EQ(page.kind(), "");
    ASSERT_EQ(page.entries().size(), 1u);
    EXPECT_EQ(page.entries()[0].title(), "Weekly Report");  // the file named report.png is not found
    page.searchField()->setText("제목 없는");
    ASSERT_EQ(page.entries().size(), 1u);
    EXPECT_EQ(page.entries()[0].kind(), "recording");
    page.searchField()->clear();
    EXPECT_EQ(page.kind(), "");
    EXPECT_EQ(page.entries().size(), 5u);
    ASSERT_TRUE(page.kindView());
    EXPECT_EQ(page.kindView()->header().title(), "전체 5개");

    page.searchField()->setText("회의 ");
    ASSERT_EQ(page.entries().size(), 1u);  // used as typed: "주간 회의" has no space after it
    EXPECT_EQ(page.entries()[0].title(), "회의 답변");
    page.kindRow("home")->click();
    EXPECT_TRUE(page.home());  // matches exist: the unfiltered dashboard
    EXPECT_EQ(page.home()->countText(), "5개");
}

// A library page over a store of its own holding one saved result
// ("기획안") and one recording ("주간 회의") with its audio file.
struct TwoEntryPage {
    TempDir& folder;
    std::string path = (folder / "tessaloom.sqlite").string();
    std::unique_ptr<TLDatabase> database = std::make_unique<TLDatabase>(path);
    TLDatabase& db = *database;
    std::shared_ptr<AppState> state =
        std::make_shared<AppState>(AppState::Preview{}, std::move(database), [](AppState&) {});
    LibraryState library{db, std::nullopt, [](const fs::path&, std::stop_token) { return LibraryStore::Extraction{}; }};
    Recording r = recording(0, 1000, 30, Recording::Status::ready, "내용", "주간 회의");
    std::unique_ptr<LibraryView> page;

    explicit TwoEntryPage(TempDir& in) : folder(in) {
        LibraryStore(db).saveResponse(ConversationMessage("c1", "assistant", "기획안 본문", "complete"), "기획안");
        library.reload();
        r.id.reset();
        r.readyAt = 1100;
        r.audioPath = (db.recordingsDirectory() / "1.m4a").string();
        writeFile(r.audioPath, "소리");
        RecordingStore(db).insert(r);
        state->recording().refreshRecordings();
        page = std::make_unique<LibraryView>(library, *state, QString());
    }
};

// Deletes run off the screen's thread. While one runs its row says so; one
// that failed (another program held the store past the wait) stays listed
// and says why, until a later try takes the entry away.
TEST(LibraryDeleteRows, aRunningDeleteSaysSoAndAFailedOneSaysWhy) {
    TempDir folder;
    TwoEntryPage two(folder);
    const std::string& path = two.path;
    TLDatabase& db = two.db;
    const auto& state = two.state;
    LibraryState& library = two.library;
    const Recording& r = two.r;
    LibraryView& page = *two.page;
    ASSERT_EQ(page.entries().size(), 2u);
    const auto rowTexts = [&] {
        std::set<std::string> out;
        const auto& rows = page.kindView()->rows().rows();
        for (int i = 0; i < rows.rowCount(); ++i)
            out.insert(rows.data(rows.index(i), Qt::AccessibleTextRole).toString().toStdString());
        return out;
    };
    const auto deleteAll = [&] {
        for (const auto& entry : page.entries()) {
            if (const auto* item = entry.item()) library.remove(*item);
            else state->recording().deleteRecording(*entry.recording());
        }
    };

    Connection other(path, Connection::Mode::readWrite);
    other.exec("BEGIN IMMEDIATE");
    deleteAll();
    EXPECT_EQ(rowTexts(), (std::set<std::string>{"기획안 · 삭제하는 중…", "주간 회의 · 삭제하는 중…"}));
    const std::string busy = "삭제하지 못했습니다. 다른 작업이 저장소를 쓰고 있습니다. 잠시 뒤 다시 시도하세요.";
    const std::set<std::string> failed{"기획안 · " + busy, "주간 회의 · " + busy};
    EXPECT_TRUE(testing::settle([&] { return rowTexts() == failed; }, 120000))
        << ::testing::PrintToString(rowTexts());
    EXPECT_EQ(page.entries().size(), 2u);
    EXPECT_TRUE(fs::exists(r.audioPath));
    const QImage shown = testing::render(page, {1000, 640});
    testing::keep(shown, "library-delete-failed");
    EXPECT_TRUE(testing::contains(shown, LibraryLook::failed, {}, 30)) << "the reasons are drawn as failures";

    other.exec("ROLLBACK");
    deleteAll();
    ASSERT_TRUE(testing::settle([&] { return page.entries().empty(); }, 120000));
    EXPECT_TRUE(RecordingStore(db).all().empty());
    EXPECT_FALSE(fs::exists(r.audioPath));
    EXPECT_TRUE(fs::is_empty(db.libraryDirectory()));
}

// A delete whose file cannot go yet (its kind's folder a link to a disk
// unplugged) takes the entry away and says on the page that the file waits
// and goes when it can.
TEST(LibraryDeleteRows, aDeleteWhoseFileCannotGoYetSaysSoOnThePage) {
    const std::pair<const char*, const char*> cases[] = {
        {"기획안", "보관함에서 지웠어요."},
        {"주간 회의", "녹음을 지웠어요."},
    };
    for (const auto& [title, done] : cases) {
        SCOPED_TRACE(title);
        TempDir folder;
        for (const char* kind : {"library", "recordings"}) {
            fs::create_directories(folder / "disk" / kind);
            fs::create_directory_symlink(folder / "disk" / kind, folder / kind);
        }
        TwoEntryPage two(folder);
        TLDatabase& db = two.db;
        const auto& state = two.state;
        LibraryState& library = two.library;
        LibraryView& page = *two.page;
        ASSERT_EQ(page.entries().size(), 2u);

        fs::rename(folder / "disk", folder / "unplugged");
        for (const auto& entry : page.entries()) {
            if (entry.title() != title) continue;
            if (const auto* item = entry.item()) library.remove(*item);
            else state->recording().deleteRecording(*entry.recording());
        }
        ASSERT_TRUE(testing::settle([&] { return page.entries().size() == 1; }, 120000));
        const QString said = QString::fromUtf8(done) +
                             QStringLiteral(" 파일 1개는 디스크가 연결되어 있지 않거나 폴더에 쓸 수 없어 아직 남아 "
                                            "있어요. 지울 수 있게 되면 지울게요.");
        QLabel* line = nullptr;
        for (auto* label : page.findChildren<QLabel*>())
            if (label->accessibleName() == QStringLiteral("오류")) line = label;
        ASSERT_TRUE(line);
        EXPECT_TRUE(testing::settle([&] { return line->text() == said; }));
        EXPECT_EQ(line->text().toStdString(), said.toStdString());
        EXPECT_TRUE(line->isVisibleTo(&page));
        EXPECT_EQ(db.read([](Connection& c) { return *c.scalarInt("SELECT count(*) FROM files_to_remove"); }), 1);
    }
}

TEST_F(LibraryPageTest, rowsOpenRenameAndDeleteThroughTheirDialogs) {
    addItems({{"기획안", "plan.pdf", "upload"}});
    addRecordings();
    LibraryView page(*library, *state, QStringLiteral("upload"));
    const auto uploaded = page.entries().at(0);

    page.actions().rename(*uploaded.item());
    QDialog* rename = page.openDialog();
    ASSERT_TRUE(rename);
    auto* field = rename->findChild<QLineEdit*>();
    QAbstractButton* save = nullptr;
    for (auto* b : rename->findChildren<QAbstractButton*>())
        if (b->accessibleName() == "저장") save = b;
    ASSERT_TRUE(field && save);
    EXPECT_EQ(field->text(), "기획안");
    field->setText(" \n ");
    EXPECT_FALSE(save->isEnabled());
    field->setText("  새 기획안 ");
    EXPECT_TRUE(save->isEnabled());
    // Return in the field saves, as the button does.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(page.openDialog());
    EXPECT_EQ(library->items().at(0).title, "새 기획안");

    page.actions().remove(*uploaded.item());
    ASSERT_TRUE(page.openDialog());
    EXPECT_EQ(page.openDialog()->accessibleName(), "자료를 삭제할까요?");
    auto* ask = qobject_cast<BrandAlert*>(page.openDialog());
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->defaultButton(), ask->button(QStringLiteral("취소"))) << "Return deletes nothing";
    page.openDialog()->reject();  // dismissed: nothing is deleted
    EXPECT_EQ(library->items().size(), 1u);

    page.actions().open(uploaded);
    EXPECT_TRUE(qobject_cast<LibraryPreview*>(page.openDialog()));
    page.actions().open({state->recording().recordings.front()});
    EXPECT_TRUE(qobject_cast<RecordingDetailSheet*>(page.openDialog()));

    LibraryRows& rows = page.kindView()->rows();
    const auto menu = rows.menuFor(uploaded);
    ASSERT_TRUE(menu);
    QStringList commands;
    for (auto* a : menu->actions()) commands << a->text();
    EXPECT_EQ(commands, (QStringList{"제목 바꾸기", "파일 내보내기", "결과물에서 삭제"}));
    EXPECT_FALSE(rows.menuFor({state->recording().recordings.front()}));
}

// The recording's delete question promises that the transcript file stays
// only where there is one when it is asked: a recording never transcribed
// has none, and one whose file was moved away since its sheet opened has
// none left.
TEST_F(LibraryPageTest, theRecordingDeleteQuestionPromisesTheTranscriptFileOnlyWhereThereIsOne) {
    const fs::path text = folder / "주간 회의.md";
    struct Case {
        const char* name;
        Recording::Status status;
        std::optional<std::string> textPath;
        bool movedAway;
        const char* message;
    };
    const Case cases[] = {
        {"transcribed", Recording::Status::ready, text.string(), false,
         "앱 안의 기록과 녹음 파일을 지워요. 받아쓴 글 파일(.md)은 남아요."},
        {"never transcribed", Recording::Status::failed, std::nullopt, false, "앱 안의 기록과 녹음 파일을 지워요."},
        {"its file moved away", Recording::Status::ready, text.string(), true, "앱 안의 기록과 녹음 파일을 지워요."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(text, "# 주간 회의");
        Recording r = recording(7, 1000, 30, c.status, c.textPath ? "내용" : "", "주간 회의");
        r.textPath = c.textPath;
        RecordingDetailSheet sheet(state->recording(), state->files(), r, {});
        sheet.show();
        if (c.movedAway) fs::rename(text, folder / "옮긴 회의.md");
        QAbstractButton* deleteButton = nullptr;
        for (auto* b : sheet.findChildren<QAbstractButton*>())
            if (b->accessibleName() == QStringLiteral("녹음 삭제") && b->isVisibleTo(&sheet)) deleteButton = b;
        ASSERT_TRUE(deleteButton);
        deleteButton->click();
        const auto alerts = sheet.findChildren<BrandAlert*>();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.front()->title(), QStringLiteral("녹음을 삭제할까요?"));
        EXPECT_EQ(alerts.front()->message().toStdString(), c.message);
        alerts.front()->reject();
    }
}

TEST_F(LibraryPageTest, notesGetTheirFirstLineAndUploadsTheirProjects) {
    addItems({{"요약", "note.md", "note"}, {"원본", "a.pdf", "upload"}});
    LibraryView page(*library, *state, QStringLiteral("note"));
    ASSERT_TRUE(testing::settle([&] { return !page.infos().empty(); }));
    const auto& note = library->items()[0];
    EXPECT_EQ(page.infos().at(note.id).first, "요약");
    EXPECT_EQ(page.infos().count(library->items()[1].id), 0u);
    // The list's rows draw them once they come.
    ASSERT_TRUE(page.kindView());
    EXPECT_EQ(page.kindView()->rows().infos().at(note.id).first, "요약");
    EXPECT_EQ(page.actions().projectCount(library->items()[1]), 0);
}

TEST_F(LibraryPageTest, uploadButtonsWaitForARunningImport) {
    LibraryView sidebar(*library, *state, QStringLiteral("home"));
    LibraryView titled(*library, *state, QString(), QStringLiteral("결과물"));
    EXPECT_FALSE(titled.kindRow("home"));  // no sidebar with a title
    writeFile(folder / "x.txt", "x");
    library->importFiles({folder / "x.txt"}, std::nullopt, std::nullopt);
    EXPECT_FALSE(sidebar.uploadButton()->isEnabled());
    EXPECT_FALSE(titled.uploadButton()->isEnabled());
    ASSERT_TRUE(testing::settle([&] { return !library->busy(); }));
    EXPECT_TRUE(sidebar.uploadButton()->isEnabled());
}

// 파일 업로드 asks over the window it was pressed in, modal to that window
// alone and drawn when shown, not as a window apart with a loop of its own.
// The chosen files go into the library alone, or into the project whose
// sources asked; a cancelled dialog imports nothing.
TEST_F(LibraryPageTest, uploadsAskOverTheirWindowAndImportTheChosenFiles) {
    ChatProject project("P", "g");
    ProjectStore(*db).save(project);
    LibraryView page(*library, *state, QStringLiteral("home"));
    ProjectSourcesView sources(*library, {});
    sources.apply(project, "", true);
    struct Case {
        const char* name;
        QWidget* window;
        std::function<void()> press;
        std::optional<std::string> projectID;
    };
    const Case cases[] = {
        {"the library's upload button", &page, [&] { QTest::mouseClick(page.uploadButton(), Qt::LeftButton); },
         std::nullopt},
        {"a project's sources", &sources,
         [&] {
             for (QAction* action : sources.addMenu()->menu()->actions())
                 if (action->text() == QStringLiteral("파일 업로드")) action->trigger();
         },
         project.id},
    };
    const TempDir outside;  // the program's own folder is never imported from
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.window->resize(900, 600);
        c.window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(c.window));
        const auto before = library->items().size();
        for (const bool cancel : {true, false}) {
            testing::PaintWatch paints;
            c.press();
            QPointer<QFileDialog> dialog = testing::fileDialogOver(*c.window, paints);
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->windowTitle(),
                      QStringLiteral("파일을 OMBRIK 보관함에 복사합니다. 연결한 대화와 프로젝트에서 필요한 내용이 설정된 LLM에 전달됩니다."));
            EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("추가"));
            const fs::path file = outside / (std::string(c.name) + ".txt");
            writeFile(file, "본문");
            if (cancel) dialog->reject();
            else testing::chooseIn(*dialog, QString::fromStdString(file.string()));
            ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 30000)) << "the dialog goes when it closes";
        }
        ASSERT_TRUE(testing::settle([&] { return !library->busy() && library->items().size() == before + 1; }))
            << library->error().value_or("").toStdString();
        EXPECT_EQ(library->items().size(), before + 1) << "nothing from the cancelled dialog";
        EXPECT_EQ(library->items()[0].filename, std::string(c.name) + ".txt");
        EXPECT_EQ(library->store().projectIDs(library->items()[0].id),
                  c.projectID ? std::vector<std::string>{*c.projectID} : std::vector<std::string>{});
        c.window->hide();
    }
}

// Names typed into the dialog in one go, as Qt's dialog takes several: every
// one is imported or named on the page, with its reason (one that names no
// file too), and a refused one keeps none of the others out.
TEST_F(LibraryPageTest, everyTypedFileIsImportedOrNamedOnThePage) {
    LibraryView page(*library, *state, QString(), QStringLiteral("결과물"));
    page.resize(1000, 640);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const TempDir desk;
    writeFile(desk / "a.md", "# 메모");
    writeFile(desk / "b.txt", "본문");
    writeFile(desk / "c.pdf", "%PDF-1.4");
    fs::resize_file(desk / "c.pdf", 60'000'000);  // sparse: nothing is written

    testing::PaintWatch paints;
    QTest::mouseClick(page.uploadButton(), Qt::LeftButton);
    QPointer<QFileDialog> dialog = testing::fileDialogOver(page, paints);
    ASSERT_TRUE(dialog);
    dialog->setDirectory(QString::fromStdString(desk.path().string()));
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_TRUE(name);
    name->setFocus();
    QTest::keyClicks(name, QStringLiteral("\"c.pdf\" \"a.md\" \"gone.md\" \"b.txt\""));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog; }, 30000));
    ASSERT_TRUE(testing::settle([&] { return !library->busy(); }));

    std::vector<std::string> titles;
    for (const auto& item : library->items()) titles.push_back(item.title);
    std::ranges::sort(titles);
    EXPECT_EQ(titles, (std::vector<std::string>{"a.md", "b.txt"}));
    QLabel* said = nullptr;
    for (auto* label : page.findChildren<QLabel*>())
        if (label->accessibleName() == QStringLiteral("오류")) said = label;
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->isVisibleTo(&page));
    EXPECT_EQ(said->text(), QStringLiteral("파일 4개 중 2개를 추가하지 못했습니다.\n"
                                           "c.pdf: 50MB 이하의 파일을 선택하세요. 폴더는 원본 연결로 추가할 수 있습니다.\n"
                                           "gone.md: 찾을 수 없어요."));
    testing::keep(testing::render(page, {1000, 640}), "library-upload-outcome");
}

// A chosen file whose name holds a line break or a direction override is
// named on the page as a name: the list keeps a line a file, and the
// sentence reads as it is written.
TEST_F(LibraryPageTest, aFileNamedWithControlsIsNamedOnThePageAsAName) {
    LibraryView page(*library, *state, QString(), QStringLiteral("결과물"));
    page.resize(1000, 640);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const TempDir desk;
    writeFile(desk / "a.md", "# 메모");
    library->importFiles({desk / "report\u202Efdp.exe", desk / "a.md", desk / "b.md\ngone.md: 추가했어요"}, std::nullopt,
                         std::nullopt);
    ASSERT_TRUE(testing::settle([&] { return !library->busy(); }));

    QLabel* said = nullptr;
    for (auto* label : page.findChildren<QLabel*>())
        if (label->accessibleName() == QStringLiteral("오류")) said = label;
    ASSERT_TRUE(said);
    EXPECT_TRUE(said->isVisibleTo(&page));
    EXPECT_EQ(said->text(), QStringLiteral("파일 3개 중 2개를 추가하지 못했습니다.\n"
                                           "report\\u202Efdp.exe: 찾을 수 없어요.\n"
                                           "b.md\\ngone.md: 추가했어요: 찾을 수 없어요."));
    testing::keep(testing::render(page, {1000, 640}), "library-upload-odd-names");
}

TEST_F(LibraryPageTest, homeShowsTheNewestAndSwitchesPeriods) {
    std::vector<std::tuple<std::string, std::string, std::string>> many;
    for (int i = 0; i < 12; ++i) many.push_back({"자료 " + std::to_string(i), "x.pdf", "upload"});
    addItems(many);
    LibraryHome home;
    home.apply(library->items(), {}, {}, {}, {});
    EXPECT_EQ(home.recent().rows().entries().size(), 5u);
    EXPECT_EQ(home.recent().rows().entries()[0].title(), "자료 0");
    EXPECT_EQ(home.countText(), "12개");
    EXPECT_TRUE(home.lastAddedText().startsWith("마지막으로 쌓인 때  "));
    home.periodButton(Period::year)->click();
    EXPECT_EQ(home.period(), Period::year);
    EXPECT_TRUE(home.periodButton(Period::year)->isChecked());
    EXPECT_FALSE(home.periodButton(Period::all)->isChecked());
    testing::keep(testing::render(home, {1100, 700}), "library-home-twelve");

    LibraryHome empty;
    empty.apply({}, {}, {}, {}, {});
    EXPECT_EQ(empty.countText(), "0개");
    EXPECT_TRUE(empty.lastAddedText().isEmpty());
}

TEST_F(LibraryPageTest, pickerFiltersAndHandsOverOneItem) {
    LibraryPicker emptyPicker(*library, {});
    EXPECT_EQ(emptyPicker.emptyText(), "보관한 자료가 없습니다");
    addItems({{"Design Notes", "a.md", "note"}, {"회의록", "b.docx", "upload"}});
    std::vector<std::string> picked;
    LibraryPicker picker(*library, [&](const ChatLibraryItem& i) { picked.push_back(i.title); });
    picker.show();
    picker.searchField()->setText("design");
    ASSERT_EQ(picker.rows().rows().entries().size(), 1u);
    picker.searchField()->setText("없음");
    EXPECT_EQ(picker.emptyText(), "검색 결과가 없습니다");
    picker.searchField()->clear();
    EXPECT_EQ(picker.rows().rows().entries().size(), 2u);
    const_cast<LibraryRows&>(picker.rows()).clicked(picker.rows().model()->index(1, 0));
    EXPECT_EQ(picked, (std::vector<std::string>{"회의록"}));
    EXPECT_FALSE(picker.isVisible());
}

// More items than the sheet shows at once: the rows keep the list's whole
// width under a scroll line, no bar stands beside or under them, and the
// last row shows whole once scrolled to.
TEST_F(LibraryPageTest, aLongPickerScrollsItsWholeRowsUnderALine) {
    std::vector<std::tuple<std::string, std::string, std::string>> many;
    for (int i = 0; i < 9; ++i) many.push_back({"자료 " + std::to_string(i), "x.pdf", "upload"});
    addItems(many);
    LibraryPicker picker(*library, {});
    picker.resize(600, 480);
    picker.show();
    auto& rows = const_cast<LibraryRows&>(picker.rows());
    // The list lays its rows out once it is shown and the events it posted
    // have run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows.verticalScrollBar()->maximum() > 0; }, 30000)) << "nine rows do not fit";
    EXPECT_FALSE(rows.verticalScrollBar()->isVisible());
    EXPECT_FALSE(rows.horizontalScrollBar()->isVisible());
    EXPECT_EQ(rows.horizontalScrollBar()->maximum(), 0) << "nothing lies beyond the right edge";
    const QModelIndex last = rows.model()->index(rows.model()->rowCount() - 1, 0);
    rows.scrollTo(last);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows.viewport()->rect().contains(rows.visualRect(last)); }, 30000))
        << rows.visualRect(last).y() << "+" << rows.visualRect(last).height();
    const QRect shown = rows.visualRect(last);
    EXPECT_EQ(shown.width(), rows.viewport()->width());
}

TEST_F(LibraryPageTest, projectSourcesByKindAndOrder) {
    ChatProject project("P", "g");
    project.paths = {"/srv/a", "/srv/b"};
    ProjectStore(*db).save(project);
    addItems({{"같은 때 1", "a.pdf", "upload"}, {"같은 때 2", "b.pdf", "upload"}, {"새 답변", "n.md", "note"}},
             {100, 100, 5000});
    const auto items = library->items();  // each link reloads the list
    for (const auto& i : items) library->attachToProject(i, project.id);

    const auto titles = [&](const QString& kind, bool newest) {
        std::vector<std::string> out;
        for (const auto& i : ProjectSourcesView::sources(*library, project.id, kind, newest)) out.push_back(i.title);
        return out;
    };
    // Equal times keep the library's order (newest insertion first) both ways.
    EXPECT_EQ(titles("", true), (std::vector<std::string>{"새 답변", "같은 때 2", "같은 때 1"}));
    EXPECT_EQ(titles("", false), (std::vector<std::string>{"같은 때 2", "같은 때 1", "새 답변"}));
    EXPECT_EQ(titles("note", true), (std::vector<std::string>{"새 답변"}));
    EXPECT_TRUE(titles("folder", true).empty());
    EXPECT_EQ(ProjectSourcesView::folders(project, "folder"), project.paths);
    EXPECT_TRUE(ProjectSourcesView::folders(project, "note").empty());

    ProjectSourcesView view(*library, {});
    view.apply(project, "etc", true);
    QStringList texts;
    for (auto* l : view.findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("이 종류의 소스가 없습니다"));
    view.apply(ChatProject("빈 프로젝트", ""), "", true);
    texts.clear();
    for (auto* l : view.findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains("프로젝트에 소스를 추가해보세요"));
}

// Right-clicks `target` as the pointer does and picks `entry` from the
// context menu that opens, whether the menu runs a loop of its own or not.
void chooseFromContextMenu(QWidget* target, const QString& entry) {
    bool chosen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        poll.stop();
        for (QAction* a : menu->actions())
            if (a->text() == entry) {
                chosen = true;
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
                return;
            }
        menu->close();
    });
    poll.start();
    QWidget* window = target->window();
    QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, target->mapTo(window, target->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chosen && !QApplication::activePopupWidget(); }, 30000)) << entry.toStdString();
    QTest::qWait(1);
}

TEST_F(LibraryPageTest, aSourceTakenOutThroughItsOwnContextMenuLeavesTheList) {
    ChatProject project("P", "g");
    project.paths = {"/srv/원본"};
    ProjectStore(*db).save(project);
    addItems({{"기획안", "plan.pdf", "upload"}});
    library->attachToProject(library->items().at(0), project.id);
    ProjectSourcesView view(*library, {.connectFiles = {},
                                       .disconnect =
                                           [&](const std::string& path, const ChatProject& p) {
                                               // As the project page does: the stored project
                                               // changes, the view follows.
                                               ChatProject changed = p;
                                               std::erase(changed.paths, path);
                                               view.apply(changed, "", true);
                                           },
                                       .reveal = {}});
    view.apply(project, "", true);
    view.resize(600, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    const auto row = [&](const QString& name) -> QWidget* {
        for (auto* w : view.findChildren<QWidget*>())
            if (w->isVisible() && (w->accessibleName() == name || w->toolTip() == name)) return w;
        return nullptr;
    };
    ASSERT_TRUE(row("기획안") && row("/srv/원본"));

    chooseFromContextMenu(row("기획안"), "프로젝트에서 제거");
    EXPECT_FALSE(row("기획안"));
    EXPECT_EQ(library->items().size(), 1u) << "the item stays in the library";
    chooseFromContextMenu(row("/srv/원본"), "프로젝트에서 제거");
    EXPECT_FALSE(row("/srv/원본"));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (auto* l : view.findChildren<QLabel*>())
            if (l->isVisible() && l->text() == "프로젝트에 소스를 추가해보세요") return true;
        return false;
    }, 30000));
    QStringList texts;
    for (auto* l : view.findChildren<QLabel*>())
        if (l->isVisible()) texts << l->text();
    EXPECT_TRUE(texts.contains("프로젝트에 소스를 추가해보세요"));
}

// What a user uploads shows as itself in the list: the first page of a PDF
// and the picture of a PNG, each in its row's thumbnail box, big enough to
// see and drawn with the page's or picture's own colours.
TEST_F(LibraryPageTest, uploadedPagesAndPicturesShowInTheirRows) {
    const TempDir desk;
    const auto pdf = desk / "보고서.pdf";
    {
        QPdfWriter writer(QString::fromStdString(pdf.string()));
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter p(&writer);
        const QRect page = p.viewport();
        p.fillRect(QRect(page.left(), page.top(), page.width(), page.height() / 3), QColor(30, 90, 200));
        p.setFont(BrandFonts::face(QStringLiteral("SUIT-Bold"), 40));
        p.drawText(QRect(0, page.height() / 2, page.width(), page.height() / 4), Qt::AlignCenter,
                   QStringLiteral("분기 보고서"));
    }
    const auto png = desk / "사진.png";
    {
        QImage picture(800, 600, QImage::Format_RGB32);
        picture.fill(QColor(240, 200, 40));
        QPainter(&picture).fillRect(QRect(0, 300, 800, 300), QColor(200, 40, 40));
        ASSERT_TRUE(picture.save(QString::fromStdString(png.string()), "PNG"));
    }
    library->importFiles({pdf, png}, std::nullopt, std::nullopt);
    ASSERT_TRUE(testing::settle([&] { return !library->busy() && library->items().size() == 2; }))
        << library->error().value_or("").toStdString();

    LibraryView page(*library, *state, QStringLiteral("upload"));
    ASSERT_TRUE(page.kindView());
    LibraryRows& rows = page.kindView()->rows();
    testing::render(page, {1180, 760});  // asks for the thumbnails
    LibraryThumbnails::shared().waitForDone();
    const QImage shown = testing::render(page, {1180, 760});
    testing::keep(shown, "library-upload-thumbnails");

    // The thumbnail box at the start of a row: the pixels of each colour in it.
    const auto box = [&](const std::string& title) {
        for (int i = 0; i < rows.model()->rowCount(); ++i)
            if (rows.rows().entry(i).title().toStdString() == title) {
                const QRect row = rows.visualRect(rows.model()->index(i, 0));
                return QRect(rows.viewport()->mapTo(&page, row.topLeft()), QSize(26, row.height()));
            }
        return QRect();
    };
    const auto count = [&](QRect area, QColor color) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += testing::near(shown.pixelColor(x, y), color, 24);
        return n;
    };
    const QRect picture = box("사진.png"), sheet = box("보고서.pdf");
    ASSERT_FALSE(picture.isEmpty() || sheet.isEmpty());
    EXPECT_GT(count(picture, QColor(240, 200, 40)), 100);
    EXPECT_GT(count(picture, QColor(200, 40, 40)), 100);
    const int band = count(sheet, QColor(30, 90, 200));
    EXPECT_GT(band, 80);

    // The page is as white as the row behind it: its edge must show beside
    // the white below the band.
    int left = sheet.right(), right = sheet.left(), bottom = sheet.top();
    for (int y = sheet.top(); y <= sheet.bottom(); ++y)
        for (int x = sheet.left(); x <= sheet.right(); ++x)
            if (testing::near(shown.pixelColor(x, y), QColor(30, 90, 200), 24)) {
                left = std::min(left, x), right = std::max(right, x), bottom = std::max(bottom, y);
            }
    ASSERT_LT(left, right);
    const int below = bottom + 8;
    bool edge = false;
    for (int x = left + (right - left) / 2; x >= sheet.left(); --x)
        edge = edge || !testing::near(shown.pixelColor(x, below), Qt::white, 6);
    EXPECT_TRUE(edge) << "the page's left edge cannot be seen";
}

}  // namespace
}  // namespace tessaloom
