#include "TessaloomApp/Views/Chat/FocusPicker.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;

namespace {

using Kind = ChatFocus::Kind;
using TaskItem = ChatFocusChoices::TaskItem;

ChatFocus task(const std::string& key, const std::string& title = "") { return {Kind::task, key, title.empty() ? key : title}; }
ChatFocus theme(const std::string& key, const std::string& title = "") { return {Kind::theme, key, title.empty() ? key : title}; }

TaskItem item(const std::string& key, std::optional<std::string> themeKey = std::nullopt,
              std::optional<std::string> field = std::nullopt, const std::string& title = "") {
    return {task(key, title), themeKey, themeKey, std::move(field)};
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
        {"records off", false, {task("a")}, "기록 안 씀"},
        {"no focus", true, {}, "모든 기록"},
        {"counted theme", true, {theme("th1", "논문")}, "논문 · 업무 5"},
        {"unknown theme", true, {theme("gone", "옛 분야")}, "옛 분야 분야"},
        {"one task", true, {task("a", "보고서")}, "보고서"},
        {"three tasks", true, {task("a", "보고서"), task("b"), task("c")}, "보고서 외 2"},
        {"eighteen stays whole", true, {task("a", eighteen)}, QString::fromStdString(eighteen)},
        {"nineteen is cut", true, {task("a", nineteen)}, QString::fromStdString(nineteen).left(17) + "…"},
        {"graphemes, not code units", true, {task("a", std::string(19, 'x'))}, QString(17, 'x') + "…"},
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
        {"adds", "b", {task("x")}, {"x", "b"}},
        {"removes every match", "b", {task("b"), task("x"), task("b", "다른 제목")}, {"x"}},
        {"splits the theme into its other tasks", "c", {task("x"), theme("th")}, {"x", "a", "d"}},
        {"another theme stays", "a", {theme("solo")}, {"theme:solo", "a"}},
        {"keeps unknown tasks", "b", {task("gone"), task("b")}, {"gone"}},
    };
    for (const auto& c : cases) {
        const TaskItem& clicked = *std::ranges::find_if(tasks, [&](const TaskItem& t) { return t.focus.key == c.clicked; });
        EXPECT_EQ(keys(ChatFocusTree::toggle(clicked, tasks, c.selection)), c.after) << c.name;
    }
    // A theme whose only task is clicked leaves the rest of the selection.
    const std::vector<TaskItem> single{item("only", "th2")};
    EXPECT_EQ(keys(ChatFocusTree::toggle(single[0], single, {theme("th2"), task("x")})), (std::vector<std::string>{"x"}));

    EXPECT_TRUE(ChatFocusTree::isOn(tasks[0], tasks, {theme("th")}));
    EXPECT_FALSE(ChatFocusTree::isOn(tasks[1], tasks, {theme("th")}));
    EXPECT_TRUE(ChatFocusTree::isOn(tasks[1], tasks, {task("b", "제목은 비교하지 않음")}));
    EXPECT_FALSE(ChatFocusTree::isOn(tasks[1], tasks, {theme("b")})) << "kind and key must both match";
}
