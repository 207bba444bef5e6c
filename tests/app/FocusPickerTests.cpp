#include "TessaloomApp/Snapshots/SnapshotScenes.hpp"
#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/Views/Chat/FocusPicker.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

using namespace tessaloom;

namespace {

using Kind = ChatFocus::Kind;
using TaskItem = ChatFocusChoices::TaskItem;

ChatFocus taskFocus(const std::string& key, const std::string& title = "") { return {Kind::task, key, title.empty() ? key : title}; }
ChatFocus theme(const std::string& key, const std::string& title = "") { return {Kind::theme, key, title.empty() ? key : title}; }

TaskItem item(const std::string& key, std::optional<std::string> themeKey = std::nullopt,
              std::optional<std::string> field = std::nullopt, const std::string& title = "") {
    return {taskFocus(key, title), themeKey, themeKey, std::move(field)};
}

std::vector<std::string> keys(const std::vector<ChatFocus>& list) {
    std::vector<std::string> out;
    for (const auto& f : list) out.push_back((f.kind == Kind::theme ? "theme:" : "") + f.key);
    return out;
}

std::vector<std::string> keys(const std::vector<TaskItem>& list) {
    std::vector<std::string> out;
    for (const auto& t : list) out.push_back(t.focus.key);
    return out;
}

}  // namespace

TEST(ChatFocusButton, wordsAScope) {
    ChatFocusChoices choices;
    choices.themes = {{theme("th1"), 5}};
    const std::string eighteen = "가나다라마바사아자차카타파하가나다라";     // 18 characters
    const std::string nineteen = "가나다라마바사아자차카타파하가나다라마";  // 19 characters
    struct Case {
        const char* name;
        bool useActivity;
        std::vector<ChatFocus> focus;
        QString label;
    };
    const Case cases[] = {
        {"records off", false, {taskFocus("a")}, "기록 안 씀"},
        {"no focus", true, {}, "모든 기록"},
        {"counted theme", true, {theme("th1", "논문")}, "논문 · 업무 5"},
        {"unknown theme", true, {theme("gone", "옛 분야")}, "옛 분야 분야"},
        {"one task", true, {taskFocus("a", "보고서")}, "보고서"},
        {"three tasks", true, {taskFocus("a", "보고서"), taskFocus("b"), taskFocus("c")}, "보고서 외 2"},
        {"eighteen stays whole", true, {taskFocus("a", eighteen)}, QString::fromStdString(eighteen)},
        {"nineteen is cut", true, {taskFocus("a", nineteen)}, QString::fromStdString(nineteen).left(17) + "…"},
        {"graphemes, not code units", true, {taskFocus("a", std::string(19, 'x'))}, QString(17, 'x') + "…"},
    };
    for (const auto& c : cases) {
        ChatScope scope;
        scope.useActivity = c.useActivity;
        scope.focus = c.focus;
        EXPECT_EQ(ChatFocusButton::label(scope, choices), c.label) << c.name;
    }
    // Emoji with modifiers count as one character each.
    std::string family;
    for (int i = 0; i < 19; ++i) family += "👍🏽";
    const QString cut = ChatFocusButton::shortened(family);
    EXPECT_TRUE(cut.endsWith("…"));
    EXPECT_EQ(cut.size(), 17 * 4 + 1);
    EXPECT_EQ(ChatFocusButton::summary({}), "");
}

TEST(ChatFocusTree, filtersByFieldChipsAndSearchButNeverByTheme) {
    const std::vector<TaskItem> tasks{
        item("t1", "th", "개발", "API 설계"),
        item("t2", std::nullopt, std::nullopt, "메일 정리"),
        item("t3", "th", "학습", "Rust 공부"),
        item("t4", std::nullopt, "개발", "배포 스크립트"),
    };
    struct Case {
        const char* name;
        std::set<QString> filter;
        QString query;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"everything", {}, "", {"t1", "t2", "t3", "t4"}},
        {"one field", {"개발"}, "", {"t1", "t4"}},
        {"two fields", {"학습", "분야 없음"}, "", {"t2", "t3"}},
        {"title in any case", {}, "api", {"t1"}},
        {"by field", {}, "학습", {"t3"}},
        {"theme is not searched", {}, "th", {}},
        {"both tests", {"개발"}, "배포", {"t4"}},
    };
    for (const auto& c : cases) EXPECT_EQ(keys(ChatFocusTree::visible(tasks, c.filter, c.query)), c.shown) << c.name;

    ChatFocusChoices choices;
    choices.tasks = tasks;
    std::vector<QString> names;
    for (const auto& f : ChatFocusTree::fields(choices)) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<QString>{"학습", "개발", "분야 없음"})) << "fixed colours first, no field last";
}

TEST(ChatFocusTree, togglesTasksAndSplitsACoveringTheme) {
    const std::vector<TaskItem> tasks{item("a", "th"), item("b"), item("c", "th"), item("d", "th")};
    struct Case {
        const char* name;
        std::string clicked;
        std::vector<ChatFocus> selection;
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"adds", "b", {taskFocus("x")}, {"x", "b"}},
        {"removes every match", "b", {taskFocus("b"), taskFocus("x"), taskFocus("b", "다른 제목")}, {"x"}},
        {"splits the theme into its other tasks", "c", {taskFocus("x"), theme("th")}, {"x", "a", "d"}},
        {"another theme stays", "a", {theme("solo")}, {"theme:solo", "a"}},
        {"keeps unknown tasks", "b", {taskFocus("gone"), taskFocus("b")}, {"gone"}},
    };
    for (const auto& c : cases) {
        const TaskItem& clicked = *std::ranges::find_if(tasks, [&](const TaskItem& t) { return t.focus.key == c.clicked; });
        EXPECT_EQ(keys(ChatFocusTree::toggle(clicked, tasks, c.selection)), c.after) << c.name;
    }
    // A theme whose only task is clicked leaves the rest of the selection.
    const std::vector<TaskItem> single{item("only", "th2")};
    EXPECT_EQ(keys(ChatFocusTree::toggle(single[0], single, {theme("th2"), taskFocus("x")})), (std::vector<std::string>{"x"}));

    EXPECT_TRUE(ChatFocusTree::isOn(tasks[0], tasks, {theme("th")}));
    EXPECT_FALSE(ChatFocusTree::isOn(tasks[1], tasks, {theme("th")}));
    EXPECT_TRUE(ChatFocusTree::isOn(tasks[1], tasks, {taskFocus("b", "제목은 비교하지 않음")}));
    EXPECT_FALSE(ChatFocusTree::isOn(tasks[1], tasks, {theme("b")})) << "kind and key must both match";
}

// The focus list over a real controller whose records hold the three tasks
// of the focus scene: "flask" (프로젝트), "stats" and "algebra" (학업).
class FocusTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = SnapshotCatalog::chatFocusScene();
        ASSERT_TRUE(db);
        chat = std::make_unique<ChatState>(*db, [] { return ChatBackend(); },
                                           [] { return std::shared_ptr<LLMClient>(); });
        tree = std::make_unique<ChatFocusTree>(*chat, false, 400);
        tree->resize(438, 400);
        tree->show();
        QApplication::processEvents();
    }
    void TearDown() override {
        tree.reset();
        chat.reset();
    }
    // The rows as their accessible names say, top to bottom.
    std::vector<QString> rows() const {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        std::vector<QString> out;
        for (auto* b : tree->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(tree.get())) out.push_back(b->accessibleName());
        return out;
    }
    void click(const QString& name) {
        for (auto* b : tree->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(tree.get()) && b->accessibleName() == name) {
                b->click();
                QApplication::processEvents();
                return;
            }
        ADD_FAILURE() << "no row " << name.toStdString();
    }

    std::unique_ptr<TLDatabase> db;
    std::unique_ptr<ChatState> chat;
    std::unique_ptr<ChatFocusTree> tree;
};

TEST_F(FocusTreeTest, clicksWriteTheConversationsRangeAtOnce) {
    EXPECT_EQ(rows(), (std::vector<QString>{"모든 기록 고름", "학업 분야 안 골라짐", "프로젝트 분야 안 골라짐",
                                             "Flask 웹앱 개발 안 고름", "통계학 수업 안 고름", "선형대수 과제 안 고름",
                                             "기록 안 씀 안 고름"}));
    const int focusRequests = chat->inputFocusRequest();

    click("Flask 웹앱 개발 안 고름");
    EXPECT_EQ(chat->current().scope.focus, (std::vector<ChatFocus>{{ChatFocus::Kind::task, "flask", "Flask 웹앱 개발"}}));
    EXPECT_EQ(rows().front(), "모든 기록 안 고름");

    click("기록 안 씀 안 고름");
    EXPECT_FALSE(chat->current().scope.useActivity);
    EXPECT_TRUE(chat->current().scope.focus.empty());
    EXPECT_EQ(rows().back(), "기록 안 씀 고름");
    EXPECT_EQ(rows()[3], "Flask 웹앱 개발 안 고름") << "records off checks no task";

    click("통계학 수업 안 고름");
    EXPECT_TRUE(chat->current().scope.useActivity) << "a task switches records back on";
    EXPECT_EQ(chat->current().scope.focus.size(), 1u);
    click("통계학 수업 고름");
    EXPECT_TRUE(chat->current().scope.focus.empty());
    EXPECT_EQ(rows().front(), "모든 기록 고름") << "removing the last task is all records";
    EXPECT_EQ(chat->inputFocusRequest(), focusRequests) << "the picker's list leaves the keyboard where it is";
}

TEST_F(FocusTreeTest, searchAndFieldChipsNarrowTheTasks) {
    tree->setQuery("  ");
    EXPECT_EQ(rows().size(), 7u) << "blanks are no search";

    tree->setQuery("통계");
    EXPECT_EQ(rows(), (std::vector<QString>{"학업 분야 안 골라짐", "프로젝트 분야 안 골라짐", "통계학 수업 안 고름"}));

    tree->setQuery("");
    click("학업 분야 안 골라짐");
    EXPECT_EQ(rows(), (std::vector<QString>{"모든 기록 고름", "학업 분야 골라짐", "프로젝트 분야 안 골라짐",
                                             "통계학 수업 안 고름", "선형대수 과제 안 고름", "기록 안 씀 안 고름"}));

    // A theme in the focus checks its tasks; clicking one splits the theme.
    chat->setFocus({{ChatFocus::Kind::theme, "학업", "학업"}}, false);
    QApplication::processEvents();
    EXPECT_EQ(rows()[3], "통계학 수업 고름");
    EXPECT_EQ(rows()[4], "선형대수 과제 고름");
    click("선형대수 과제 고름");
    EXPECT_EQ(chat->current().scope.focus, (std::vector<ChatFocus>{{ChatFocus::Kind::task, "stats", "통계학 수업"}}));
}

TEST_F(FocusTreeTest, aClickKeepsTheListWhereTheUserScrolledIt) {
    ChatFocusTree small(*chat, false, 80);
    small.resize(438, 120);
    small.show();
    QApplication::processEvents();
    auto* bar = small.findChild<QScrollArea*>()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum());
    for (auto* b : small.findChildren<QAbstractButton*>())
        if (b->accessibleName() == "선형대수 과제 안 고름") b->click();
    QApplication::processEvents();
    EXPECT_EQ(chat->current().scope.focus.size(), 1u);
    EXPECT_EQ(small.findChild<QScrollArea*>()->verticalScrollBar()->value(), bar->maximum());
}
