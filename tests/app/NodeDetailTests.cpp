// The node detail in the task drawer over a real database: following links
// and coming back along the trail, the sections' overflow line, the texts of
// facts and link times, and a node that is gone.
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/TaskState.hpp"
#include "TessaloomApp/Views/Tasks/NodeDetailView.hpp"
#include "TessaloomApp/Views/Tasks/TasksView.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {

// A chain folder a ← file b → folder c ← file d, and a folder "big" of 45 files.
struct GraphFixture {
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    std::unique_ptr<AppState> state = std::make_unique<AppState>(testing::stateOptions(dir, defaults));

    GraphFixture() {
        state->database()->write([&](Connection& c) {
            GraphTx tx(c);
            const auto a = tx.upsertNode("Folder", "a", std::nullopt, "폴더 a", {}, 1);
            const auto b = tx.upsertNode("File", "b", std::nullopt, "파일 b", {}, 1);
            const auto c2 = tx.upsertNode("Folder", "c", std::nullopt, "폴더 c", {}, 1);
            const auto d = tx.upsertNode("File", "d", std::nullopt, "파일 d", {}, 1);
            tx.upsertEdge(b, a, "BELONGS_TO", {}, 0, 1, false);
            tx.upsertEdge(b, c2, "BELONGS_TO", {}, 0, 1, false);
            tx.upsertEdge(d, c2, "BELONGS_TO", {}, 0, 1, false);
            const auto big = tx.upsertNode("Folder", "big", std::nullopt, "큰 폴더", {}, 1);
            for (int i = 0; i < 45; ++i)
                tx.upsertEdge(tx.upsertNode("File", "f" + std::to_string(i), std::nullopt, "파일", {}, 1), big, "BELONGS_TO",
                              {}, 0, 1, false);
        });
    }
    // The button of that accessible name inside the widget, if shown.
    static QAbstractButton* button(QWidget& w, const QString& name) {
        for (auto* b : w.findChildren<QAbstractButton*>())
            if (b->accessibleName() == name && b->isVisibleTo(&w)) return b;
        return nullptr;
    }
};

TEST(NodeDetail, followingLinksAndComingBackAlongTheTrail) {
    GraphFixture f;
    TasksView view(*f.state, std::nullopt, TasksView::Tab::sessions, false, {}, true);
    view.resize(900, 700);
    view.show();
    f.state->tasks().openNodeDetail({"Folder", "a"}, false);
    ASSERT_EQ(view.detailPage(), "node");
    NodeDetailView& sheet = *view.nodeDetail();
    ASSERT_TRUE(sheet.detail());
    EXPECT_EQ(sheet.detail()->title, "폴더 a");
    EXPECT_FALSE(f.button(sheet, "뒤로")) << "a node opened from outside starts a new trail";

    for (const char* next : {"파일 b", "폴더 c", "파일 d"}) {
        QAbstractButton* link = f.button(sheet, QString::fromUtf8(next));
        ASSERT_TRUE(link) << next;
        link->click();
        EXPECT_EQ(sheet.detail()->title, next);
        EXPECT_TRUE(f.button(sheet, "뒤로"));
    }
    testing::keep(testing::render(view), QStringLiteral("node-detail"));
    EXPECT_EQ(f.state->tasks().nodeTrail.size(), 3u);
    for (const char* back : {"폴더 c", "파일 b", "폴더 a"}) {
        f.button(sheet, "뒤로")->click();
        EXPECT_EQ(sheet.detail()->title, back);
    }
    EXPECT_FALSE(f.button(sheet, "뒤로"));

    // Opening the same node again from the graph keeps no trail.
    f.button(sheet, "파일 b")->click();
    f.state->tasks().openNodeDetail({"Folder", "c"}, false);
    EXPECT_TRUE(f.state->tasks().nodeTrail.empty());
    EXPECT_FALSE(f.button(sheet, "뒤로"));
    // Closing the drawer goes back to the tasks.
    f.state->tasks().setTaskDetailOpen(false);
    EXPECT_FALSE(f.state->tasks().openNode);
    EXPECT_NE(view.detailPage(), "node");
}

TEST(NodeDetail, longSectionsEndWithWhatIsLeftAndGoneNodesSaySo) {
    GraphFixture f;
    NodeDetailView sheet(*f.state);
    sheet.resize(420, 700);
    sheet.setRef({"Folder", "big"});
    ASSERT_TRUE(sheet.detail());
    ASSERT_EQ(sheet.detail()->sections.size(), 1u);
    EXPECT_EQ(sheet.detail()->sections[0].links.size(), 30u);
    bool overflow = false;
    for (auto* l : sheet.findChildren<QLabel*>()) overflow |= l->text() == "외 15개";
    EXPECT_TRUE(overflow);
    EXPECT_TRUE(f.button(sheet, "이 노드 지우기"));

    sheet.setRef({"Folder", "gone"});
    EXPECT_FALSE(sheet.detail());
    bool missing = false;
    for (auto* l : sheet.findChildren<QLabel*>()) missing |= l->text() == "이 노드를 찾지 못했어요" && l->isVisibleTo(&sheet);
    EXPECT_TRUE(missing);
    EXPECT_FALSE(f.button(sheet, "이 노드 지우기"));
}

TEST(NodeDetail, factAndLinkTexts) {
    using V = NodeDetail::Value;
    const double at = 1741151220;  // 2025-03-05 05:07 UTC
    testing::ScopedEnv zone("TZ", "Asia/Seoul");
    struct FactCase {
        V value;
        const char* text;
    };
    const FactCase facts[] = {
        {NodeDetail::Duration{59}, "1분"},      {NodeDetail::Duration{5400}, "1시간 30분"},
        {NodeDetail::Count{0}, "0개"},          {NodeDetail::Text{"그대로"}, "그대로"},
        {NodeDetail::Time{at}, "3월 5일 14:07"},
    };
    for (const auto& c : facts) EXPECT_EQ(NodeDetailView::text(c.value), c.text) << c.text;

    struct LinkCase {
        NodeDetail::Link link;
        std::optional<QString> meta;
    };
    const LinkCase links[] = {
        {{"Session", "s", "세션", 5400, at}, QStringLiteral("3월 5일 14:07")},
        {{"Resource", "r", "자료", 5400, std::nullopt}, QStringLiteral("1시간 30분")},
        {{"Resource", "r", "자료", 0.5, std::nullopt}, std::nullopt},
        {{"Resource", "r", "자료", 0.5, at}, QStringLiteral("3월 5일 14:07")},
    };
    for (const auto& c : links) EXPECT_EQ(NodeDetailView::meta(c.link), c.meta) << c.link.label;
}

}  // namespace
}  // namespace tessaloom
