// The records tab and the tasks drawer over a real app state: sections and
// their counts, the drawer's widths, its close button and Escape.
#include "TessaloomApp/Views/Records/RecordsView.hpp"
#include "TessaloomApp/Views/Tasks/TasksPanel.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomApp/Views/Kit/PageHeader.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/WidgetTestSupport.hpp"
#include "TessaloomApp/State/TaskState.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {
using testing::settle;
using testing::TempDir;

struct PanelFixture {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    AppState state{testing::stateOptions(dir, defaults)};

    void waiting(int pending, int decided) {
        state.files().fileSuggestions.clear();
        for (int i = 0; i < pending + decided; ++i) {
            FileSuggestion s;
            s.id = i + 1;
            s.status = i < pending ? "pending" : "moved";
            state.files().fileSuggestions.push_back(s);
        }
        emit state.changed();
    }
};

QWidget* labelled(const QString& text) {
    auto* page = new QLabel(text);
    page->setAlignment(Qt::AlignCenter);
    return page;
}

TEST(RecordsView, theFilesTabCountsWaitingSuggestionsAndTheSectionOutlivesTheTab) {
    PanelFixture f;
    QWidget* files = labelled("files");
    QWidget* history = labelled("history");
    RecordsView view(f.state, files, history);
    struct Case {
        int pending, decided, filesBadge;
    };
    for (const auto& c : {Case{3, 2, 3}, Case{0, 4, 0}}) {
        f.waiting(c.pending, c.decided);
        EXPECT_EQ(view.tabs()->tab(0)->count(), c.filesBadge);
        EXPECT_EQ(view.tabs()->tab(1)->count(), 0);
    }
    f.waiting(3, 0);
    testing::keep(testing::render(view, {720, 200}), "records-view-files");

    EXPECT_EQ(view.currentPage(), files);
    view.tabs()->tab(1)->click();
    EXPECT_EQ(f.state.recordsSection, RecordsSection::history);
    EXPECT_EQ(view.currentPage(), history);
    EXPECT_TRUE(view.tabs()->tab(1)->isSelected());
    testing::keep(testing::render(view, {720, 200}), "records-view-history");

    f.state.selectTab(MainTab::graph);
    f.state.selectTab(MainTab::records);
    EXPECT_EQ(view.currentPage(), history);
    EXPECT_EQ(f.state.recordsSection, RecordsSection::history);
}

TEST(TasksPanel, widensForTheDetailAndClosesByButtonOrEscape) {
    PanelFixture f;
    QWidget window;
    window.resize(900, 600);
    auto* panel = new TasksPanel(f.state.tasks(), labelled("tasks"), 400, &window);
    panel->setFixedHeight(600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    EXPECT_EQ(panel->width(), TasksPanel::kListWidth);
    EXPECT_FALSE(panel->closeButton()->isVisible());
    // Escape with the detail closed does nothing here.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(f.state.tasks().taskDetailOpen());

    f.state.tasks().openTaskDetail(42);
    EXPECT_EQ(f.state.tasks().selectedTaskId, 42);
    EXPECT_EQ(panel->targetWidth(), TasksPanel::kListWidth + 400);
    ASSERT_TRUE(settle([&] { return panel->width() == TasksPanel::kListWidth + 400; }, 30000));
    ASSERT_TRUE(panel->closeButton()->isVisible());
    EXPECT_EQ(panel->closeButton()->geometry(), QRect(panel->width() - 36, 10, 26, 26));
    EXPECT_EQ(panel->closeButton()->toolTip(), "업무 상세 닫기 (Esc)");
    testing::keep(testing::render(*panel, panel->size()), "tasks-panel-detail-open");

    panel->closeButton()->click();
    EXPECT_FALSE(f.state.tasks().taskDetailOpen());
    EXPECT_FALSE(panel->closeButton()->isVisible());
    ASSERT_TRUE(settle([&] { return panel->width() == TasksPanel::kListWidth; }, 30000));

    f.state.tasks().openTaskDetail(7);
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_FALSE(f.state.tasks().taskDetailOpen());
    // Another tab closes the detail as well.
    f.state.tasks().openTaskDetail(7);
    f.state.selectTab(MainTab::records);
    EXPECT_FALSE(f.state.tasks().taskDetailOpen());
    EXPECT_FALSE(panel->closeButton()->isVisible());
    // So does the end of the first run, which closes it without touching the open node.
    f.state.tasks().openTaskDetail(7);
    ASSERT_TRUE(panel->closeButton()->isVisible());
    f.state.tasks().markTaskDetailClosed();
    EXPECT_FALSE(panel->closeButton()->isVisible());
    EXPECT_EQ(panel->targetWidth(), TasksPanel::kListWidth);
}

}  // namespace
}  // namespace tessaloom
