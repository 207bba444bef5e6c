#include "TessaloomApp/Views/Chat/SidebarList.hpp"
#include "TessaloomApp/Views/Brand.hpp"
#include "TessaloomApp/Views/Chat/SidebarPopRow.hpp"
#include "app/WidgetTestSupport.hpp"

#include <QTest>
#include <gtest/gtest.h>

using namespace tessaloom;

namespace {

ChatConversation conversation(const std::string& id, const std::string& title, std::optional<std::string> project = {},
                              std::optional<double> pinnedAt = {}) {
    ChatConversation c;
    c.id = id;
    c.title = title;
    c.projectID = std::move(project);
    c.pinnedAt = pinnedAt;
    return c;
}

// "h:고정됨" for a header, "p:기획" for a project, "c:a@recent" for a
// conversation line, "n" for the empty-projects note.
std::vector<std::string> shape(const std::vector<SidebarRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) {
        switch (r.kind) {
        case SidebarRow::Kind::header: out.push_back("h:" + r.title.toStdString()); break;
        case SidebarRow::Kind::project: out.push_back("p:" + r.title.toStdString()); break;
        case SidebarRow::Kind::conversation: out.push_back("c:" + r.id + "@" + r.section); break;
        case SidebarRow::Kind::note: out.push_back("n"); break;
        }
    }
    return out;
}

// a: pinned, in project P; b: in project P; c: plain.
SidebarContent sample() {
    SidebarContent content;
    const auto a = conversation("a", "고정된 기획 대화", "P", 100), b = conversation("b", "기획 회의"),
               c = conversation("c", "메모");
    auto b2 = b;
    b2.projectID = "P";
    content.conversations = {c, a, b2};
    content.pinned = {a};
    content.recent = {c, b2};
    content.projects = {{"P", "기획"}};
    return content;
}

}  // namespace

TEST(SidebarRows, sectionsListPinnedProjectAndRecentConversations) {
    struct Case {
        const char* name;
        SidebarViewState state;
        std::vector<std::string> rows;
    };
    SidebarViewState collapsed;
    collapsed.collapsedProjects = {"P"};
    SidebarViewState closed;
    closed.pinnedOpen = closed.recentOpen = false;
    SidebarViewState selecting;
    selecting.selecting = true;
    const Case cases[] = {
        {"open",
         {},
         {"h:고정됨", "c:a@pinned", "h:프로젝트", "p:기획", "c:a@프로젝트", "c:b@프로젝트", "h:최근 항목",
          "c:c@recent", "c:b@recent"}},
        {"project collapsed", collapsed, {"h:고정됨", "c:a@pinned", "h:프로젝트", "p:기획", "h:최근 항목", "c:c@recent", "c:b@recent"}},
        {"sections closed", closed, {"h:고정됨", "h:프로젝트", "p:기획", "c:a@프로젝트", "c:b@프로젝트", "h:최근 항목"}},
        // While selecting, the recent section lists every conversation.
        {"selecting",
         selecting,
         {"h:고정됨", "c:a@pinned", "h:프로젝트", "p:기획", "c:a@프로젝트", "c:b@프로젝트", "h:최근 항목",
          "c:c@recent", "c:a@recent", "c:b@recent"}},
    };
    const SidebarContent content = sample();
    for (const auto& c : cases) EXPECT_EQ(shape(SidebarRows::build(content, c.state)), c.rows) << c.name;
}

TEST(SidebarRows, withoutPinsOrProjectsTheHeadersAndTheNoteRemain) {
    SidebarContent content;
    content.conversations = {conversation("x", "하나")};
    content.recent = content.conversations;
    const std::vector<std::string> rows = {"h:프로젝트", "n", "h:최근 항목", "c:x@recent"};
    EXPECT_EQ(shape(SidebarRows::build(content, {})), rows);
    EXPECT_EQ(SidebarRows::build(content, {})[1].title, QStringLiteral("아직 프로젝트가 없어요"));
}

TEST(SidebarRows, aConversationIsMarkedAlikeOnEveryLineItStandsOn) {
    SidebarContent content = sample();
    content.currentID = "a";
    content.busyID = "b";
    SidebarViewState state;
    state.selecting = true;
    state.selected = {"a"};
    for (const auto& r : SidebarRows::build(content, state)) {
        if (r.kind != SidebarRow::Kind::conversation) continue;
        EXPECT_EQ(r.checked, r.id == "a") << r.id << "@" << r.section;
        EXPECT_EQ(r.current, r.id == "a") << r.id << "@" << r.section;
        EXPECT_EQ(r.busy, r.id == "b") << r.id << "@" << r.section;
        EXPECT_EQ(r.indent, r.section == SidebarRows::projectsKey ? 22 : 0);
    }
}

TEST(MoveRow, listsProjectsWithTheCurrentOneGreyAndPlainChatLast) {
    struct Case {
        const char* name;
        std::vector<MoveRow::Project> projects;
        std::optional<std::string> current;
        std::vector<std::pair<QString, bool>> rows;  // title, enabled
    };
    const Case cases[] = {
        {"in no project",
         {{"P", "기획"}, {"Q", "출장"}},
         std::nullopt,
         {{"기획", true}, {"출장", true}, {"일반 채팅으로 옮기기", false}}},
        {"in a project", {{"P", "기획"}, {"Q", "출장"}}, "Q", {{"기획", true}, {"출장", false}, {"일반 채팅으로 옮기기", true}}},
        {"no projects", {}, std::nullopt, {{"일반 채팅으로 옮기기", false}}},
    };
    for (const auto& c : cases) {
        QWidget host;
        host.show();
        int closed = 0;
        std::vector<std::optional<std::string>> moves;
        auto* row = new MoveRow(c.projects, c.current, [&] { ++closed; },
                                [&](const std::optional<std::string>& p) { moves.push_back(p); }, &host);
        EXPECT_TRUE(row->hasChevron());
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_TRUE(row->list()) << c.name;
        const auto rows = row->list()->rows();
        ASSERT_EQ(rows.size(), qsizetype(c.rows.size())) << c.name;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i]->text(), c.rows[std::size_t(i)].first) << c.name;
            EXPECT_EQ(rows[i]->isEnabled(), c.rows[std::size_t(i)].second) << c.name;
            EXPECT_EQ(rows[i]->color(), c.rows[std::size_t(i)].second ? Brand::text : Brand::gray) << c.name;
        }
        // The first enabled entry moves, after both menus were told to close.
        const auto target = std::ranges::find_if(rows, [](PopRow* r) { return r->isEnabled(); });
        if (target == rows.end()) continue;  // nothing to move to
        QTest::mouseClick(*target, Qt::LeftButton);
        EXPECT_EQ(closed, 1) << c.name;
        ASSERT_EQ(moves.size(), 1u) << c.name;
        tessaloom::testing::settle(10);
        EXPECT_FALSE(row->list()) << c.name;
    }
}
