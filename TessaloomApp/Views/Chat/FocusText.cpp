#include "TessaloomApp/Views/Chat/FocusPicker.hpp"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace tessaloom {

namespace {

bool matches(const ChatFocus& a, const ChatFocus& b) { return a.kind == b.kind && a.key == b.key; }

std::vector<ChatFocus> without(const std::vector<ChatFocus>& selection, const ChatFocus& entry) {
    std::vector<ChatFocus> out;
    for (const ChatFocus& f : selection)
        if (!matches(f, entry)) out.push_back(f);
    return out;
}

std::optional<ChatFocus> coveringTheme(const ChatFocusChoices::TaskItem& task, const std::vector<ChatFocus>& selection) {
    if (!task.themeKey) return std::nullopt;
    for (const ChatFocus& f : selection)
        if (f.kind == ChatFocus::Kind::theme && f.key == *task.themeKey) return f;
    return std::nullopt;
}

}  // namespace

QString ChatFocusButton::shortened(const std::string& title) {
    const QString text = QString::fromStdString(title);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    int cut = -1;
    while (graphemes.toNextBoundary() >= 0) {
        ++count;
        if (count == 17) cut = graphemes.position();
        if (count >= 19) return text.left(cut) + QStringLiteral("…");
    }
    return text;
}

QString ChatFocusButton::summary(const std::vector<ChatFocus>& focus) {
    if (focus.empty()) return {};
    if (focus.size() == 1) return shortened(focus.front().title);
    return shortened(focus.front().title) + QStringLiteral(" 외 ") + QString::number(focus.size() - 1);
}

QString ChatFocusButton::label(const ChatScope& scope, const ChatFocusChoices& choices) {
    if (!scope.useActivity) return QStringLiteral("기록 안 씀");
    if (scope.focus.empty()) return QStringLiteral("모든 기록");
    if (scope.focus.size() == 1 && scope.focus.front().kind == ChatFocus::Kind::theme) {
        const ChatFocus& theme = scope.focus.front();
        for (const auto& item : choices.themes)
            if (item.focus.key == theme.key)
                return shortened(theme.title) + QStringLiteral(" · 업무 ") + QString::number(item.taskCount);
        return shortened(theme.title) + QStringLiteral(" 분야");
    }
    return summary(scope.focus);
}

std::vector<TaskText::FieldStat> ChatFocusTree::fields(const ChatFocusChoices& choices) {
    std::vector<TaskSummary> tasks;
    tasks.reserve(choices.tasks.size());
    for (const TaskItem& t : choices.tasks)
        tasks.push_back(TaskSummary{0, t.focus.key, t.focus.title, std::nullopt, 0, 0, 1, t.theme, t.field});
    return TaskText::fieldStats(tasks);
}

std::vector<ChatFocusTree::TaskItem> ChatFocusTree::visible(const std::vector<TaskItem>& tasks,
                                                            const std::set<QString>& filter, const QString& query) {
    std::vector<TaskItem> out;
    for (const TaskItem& t : tasks) {
        const QString field = t.field ? QString::fromStdString(*t.field) : QString();
        if (!filter.empty() && !filter.contains(t.field ? field : TaskText::noField)) continue;
        if (!query.isEmpty() && !QString::fromStdString(t.focus.title).contains(query, Qt::CaseInsensitive) &&
            !field.contains(query, Qt::CaseInsensitive))
            continue;
        out.push_back(t);
    }
    return out;
}

bool ChatFocusTree::isOn(const TaskItem& task, const std::vector<TaskItem>&, const std::vector<ChatFocus>& selection) {
    return std::ranges::any_of(selection, [&](const ChatFocus& f) { return matches(f, task.focus); }) ||
           coveringTheme(task, selection).has_value();
}

std::vector<ChatFocus> ChatFocusTree::toggle(const TaskItem& task, const std::vector<TaskItem>& tasks,
                                             const std::vector<ChatFocus>& selection) {
    if (auto theme = coveringTheme(task, selection)) {
        std::vector<ChatFocus> out = without(selection, *theme);
        for (const TaskItem& t : tasks)
            if (t.themeKey == theme->key && t.focus.key != task.focus.key) out.push_back(t.focus);
        return out;
    }
    if (std::ranges::any_of(selection, [&](const ChatFocus& f) { return matches(f, task.focus); }))
        return without(selection, task.focus);
    std::vector<ChatFocus> out = selection;
    out.push_back(task.focus);
    return out;
}

}  // namespace tessaloom
