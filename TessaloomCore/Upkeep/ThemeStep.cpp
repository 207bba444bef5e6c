#include "TessaloomCore/Upkeep/ThemeStep.hpp"

#include "TessaloomCore/Ontology/AssignmentPatch.hpp"
#include "TessaloomCore/Ontology/TBox.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Text.hpp"
#include "TessaloomCore/Upkeep/ThemeGraph.hpp"
#include "TessaloomCore/Upkeep/UpkeepSupport.hpp"

#include <algorithm>
#include <cmath>

namespace tessaloom {

namespace {

std::int64_t versionOf(const GraphNode& n) {
    auto it = n.props.find("type_version");
    if (it == n.props.end()) return 0;
    double v = it->second.doubleValue().value_or(0);
    return std::isfinite(v) ? static_cast<std::int64_t>(v) : 0;
}

}  // namespace

const std::string& ThemeStep::system() {
    static const std::string text = Text::joined({
        "You place each of the user's tasks in a broad area of their life (a theme), for a personal work graph.",
        "",
        "You receive:",
        "- THEMES: the themes the user already has, each with titles of its tasks. DEFAULT_THEMES: starting themes "
        "not used yet. SLOTS: how many more themes may be created.",
        "- TASKS: each task's id, what it needs (NEEDS_THEME, NEEDS_TYPE), title, what it is for (`goal:`), current "
        "type and what was done recently.",
        "- TASK_TYPES: the allowed task types, only when a task needs a type.",
        "",
        "Themes (NEEDS_THEME):",
        "- A theme is a broad area that holds many different goals over time. Choose the theme that the task's goal "
        "belongs to, judged from its goal and recent work, not from the app or site used.",
        "- Reuse a theme from THEMES whenever the task fits it. Otherwise choose a fitting theme from DEFAULT_THEMES.",
        "- Create a new theme only when nothing in THEMES or DEFAULT_THEMES fits, and only for a broad area that can "
        "hold several different goals; set new_theme to true. A single goal, a single company, a single course or a "
        "single project is never a theme.",
        "- Choosing an unused default theme or creating a new one each takes a slot. When SLOTS is 0, choose the "
        "closest theme in THEMES.",
        "- A theme name is a short Korean noun phrase.",
        "",
        "Task types (NEEDS_TYPE): choose from TASK_TYPES the kind of activity the task mostly is.",
        "",
        "Answer every task exactly once, by its id. Give theme only to NEEDS_THEME tasks and task_type only to "
        "NEEDS_TYPE tasks.",
        "Always answer by calling assign_themes. Do not write prose.",
    });
    return text;
}

const ToolSpec& ThemeStep::tool() {
    static const ToolSpec spec = [] {
        JSONValue::Array leaves;
        for (const std::string& t : TBox::leafTaskTypes()) leaves.emplace_back(t);
        auto str = [](const char* description) {
            return JSONValue(JSONValue::Object{{"type", "string"}, {"description", description}});
        };
        JSONValue item = JSONValue::Object{
            {"type", "object"},
            {"required", JSONValue::Array{"id"}},
            {"properties",
             JSONValue::Object{
                 {"id", str("TASKS 의 id")},
                 {"theme", str("NEEDS_THEME 일 때: 분야 이름 (짧은 한국어 명사구)")},
                 {"new_theme", JSONValue::Object{{"type", "boolean"},
                                                 {"description", "THEMES·DEFAULT_THEMES 에 없는 새 분야면 true"}}},
                 {"task_type",
                  JSONValue::Object{{"type", "string"}, {"enum", leaves}, {"description", "NEEDS_TYPE 일 때"}}},
             }},
        };
        JSONValue parameters = JSONValue::Object{
            {"type", "object"},
            {"properties", JSONValue::Object{{"tasks", JSONValue::Object{{"type", "array"},
                                                                         {"description", "받은 업무를 빠짐없이"},
                                                                         {"items", item}}}}},
            {"required", JSONValue::Array{"tasks"}},
        };
        return ToolSpec{"assign_themes", "Assign a theme, and a task type when asked, to every task.", parameters};
    }();
    return spec;
}

ThemeStep::Loaded ThemeStep::load(GraphTx& tx, bool retypeAll) {
    Loaded out;
    std::map<std::int64_t, std::vector<std::string>> titlesByTheme;
    for (const TaskDigest& d : tx.openTasks(openTaskLimit, std::nullopt)) {
        auto task = tx.node("Task", d.id);
        if (!task) continue;
        auto theme = ThemeGraph::theme(task->id, tx);
        if (theme) titlesByTheme[theme->id].push_back(d.title);
        bool needsTheme = !theme;
        bool needsType = retypeAll || versionOf(*task) < typeVersion;
        if (needsTheme || needsType)
            out.targets.push_back(Target{d.id, d.title, d.goal, d.taskType, d.recentSummaries, needsTheme, needsType});
    }
    for (const GraphNode& n : tx.nodes("Theme")) out.themes.push_back(ThemeLine{n.title, titlesByTheme[n.id]});
    return out;
}

std::string ThemeStep::user(const std::vector<Target>& targets, const std::vector<ThemeLine>& themes) {
    std::vector<std::string> lines{"THEMES:"};
    for (const ThemeLine& t : themes) {
        std::string line = "- " + t.name;
        if (!t.tasks.empty()) {
            std::vector<std::string> titles;
            for (std::size_t i = 0; i < t.tasks.size() && i < 5; ++i) titles.push_back(UpkeepSupport::promptCell(t.tasks[i], 60));
            line += " | tasks: " + Text::joined(titles, "; ");
        }
        lines.push_back(std::move(line));
    }
    if (themes.empty()) lines.emplace_back("(none)");
    std::vector<std::string> unused;
    for (std::string_view d : ThemeCatalog::defaults) {
        std::string key = ThemeCatalog::matchKey(d);
        if (std::ranges::none_of(themes, [&](const ThemeLine& t) { return ThemeCatalog::matchKey(t.name) == key; }))
            unused.emplace_back(d);
    }
    lines.push_back("DEFAULT_THEMES (not used yet): " + (unused.empty() ? "(none)" : Text::joined(unused, ", ")));
    lines.push_back("SLOTS: " + std::to_string(std::max<std::ptrdiff_t>(
                                    0, ThemeCatalog::limit - static_cast<std::ptrdiff_t>(themes.size()))));
    if (std::ranges::any_of(targets, &Target::needsType))
        lines.push_back("TASK_TYPES: " + Text::joined(TBox::leafTaskTypes(), ", "));
    lines.emplace_back("TASKS:");
    for (const Target& t : targets) {
        std::vector<std::string> flags;
        if (t.needsTheme) flags.emplace_back("NEEDS_THEME");
        if (t.needsType) flags.emplace_back("NEEDS_TYPE");
        std::string line = "- id=" + t.key + " | " + Text::joined(flags, ", ") + " | " + UpkeepSupport::promptCell(t.title, 90);
        if (t.goal && !t.goal->empty()) line += " | goal: " + UpkeepSupport::promptCell(*t.goal, 140);
        if (t.taskType) line += " | type: " + *t.taskType;
        if (!t.recent.empty()) {
            std::vector<std::string> recent;
            for (std::size_t i = 0; i < t.recent.size() && i < 3; ++i) recent.push_back(UpkeepSupport::promptCell(t.recent[i], 100));
            line += " | recent: " + Text::joined(recent, "; ");
        }
        lines.push_back(std::move(line));
    }
    return Text::joined(lines, "\n");
}

std::map<std::string, ThemeStep::Answer> ThemeStep::decode(std::string_view arguments) {
    std::map<std::string, Answer> out;
    JSONValue root;
    try {
        root = AssignmentPatch::unwrapStrings(JSONValue::parse(arguments));
    } catch (...) {
        return out;
    }
    const auto* top = root.objectValue();
    if (!top) return out;
    auto it = top->find("tasks");
    if (it == top->end()) return out;
    const auto* tasks = it->second.arrayValue();
    if (!tasks || std::ranges::any_of(*tasks, [](const JSONValue& v) { return v.objectValue() == nullptr; }))
        return out;
    for (const JSONValue& v : *tasks) {
        const auto& o = *v.objectValue();
        auto field = [&](const char* key) -> std::optional<std::string> {
            auto f = o.find(key);
            return f == o.end() ? std::nullopt : f->second.stringValue();
        };
        auto id = field("id");
        if (!id) continue;
        std::string key = Text::trimmed(*id);
        if (key.empty()) continue;
        Answer a;
        if (auto theme = field("theme")) {
            std::string n = ThemeCatalog::normalize(*theme);
            if (!n.empty()) a.theme = n;
        }
        if (auto type = field("task_type")) a.taskType = TBox::leafType(*type);
        out[key] = a;
    }
    return out;
}

std::map<std::string, ThemeStep::Answer> ThemeStep::judge(const std::vector<Target>& targets,
                                                          const std::vector<ThemeLine>& themes, LLMClient& llm) {
    return decode(llm.callFunction(system(), user(targets, themes), tool()).arguments);
}

ThemeStep::Outcome ThemeStep::apply(const std::map<std::string, Answer>& answers, const std::vector<Target>& targets,
                                    GraphTx& tx, double now) {
    Outcome out;
    for (const Target& t : targets) {
        auto task = tx.node("Task", t.key);
        if (!task) continue;
        auto found = answers.find(t.key);
        const Answer* a = found == answers.end() ? nullptr : &found->second;
        auto last = task->props.find("last_active");
        double linkedAt = task->updatedAt;
        if (last != task->props.end() && last->second.doubleValue()) linkedAt = *last->second.doubleValue();

        if (t.needsTheme) {
            auto attached = a && a->theme ? ThemeGraph::attach(task->id, *a->theme, tx, now, linkedAt) : std::nullopt;
            if (!attached) {
                ++out.skipped;
            } else {
                ++out.themed;
                if (attached->created) out.created.push_back(attached->node.title);
            }
        }
        if (t.needsType) {
            auto type = a && a->taskType ? tx.node("TaskType", *a->taskType) : std::nullopt;
            if (!type) {
                ++out.skipped;
                continue;
            }
            std::optional<std::string> previous;
            for (const GraphEdge& e : tx.edgesFrom(task->id, "INSTANCE_OF")) {
                if (!previous)
                    if (auto n = tx.node(e.dst)) previous = n->title;
                tx.deleteEdge(e.id);
            }
            tx.upsertEdge(task->id, type->id, "INSTANCE_OF", {}, 0, linkedAt, false);
            JSONValue::Object patch{{"type_version", typeVersion}};
            if (previous) patch["previous_type"] = *previous;
            tx.db.run("UPDATE nodes SET props = json_patch(props, ?) WHERE id = ?", JSONValue::encodeObject(patch),
                      task->id);
            ++out.retyped;
        }
    }
    ThemeGraph::pruneEmpty(tx);
    return out;
}

std::optional<ThemeStep::Outcome> ThemeStep::run(TLDatabase& db, LLMClient& llm, double now, bool retypeAll) {
    Loaded loaded = db.write([&](Connection& c) {
        GraphTx tx(c);
        ThemeGraph::pruneEmpty(tx);
        return load(tx, retypeAll);
    });
    if (loaded.targets.empty()) return std::nullopt;

    Outcome total;
    for (std::size_t start = 0; start < loaded.targets.size(); start += chunkSize) {
        std::vector<Target> chunk(loaded.targets.begin() + static_cast<std::ptrdiff_t>(start),
                                  loaded.targets.begin() +
                                      static_cast<std::ptrdiff_t>(std::min(loaded.targets.size(), start + chunkSize)));
        // Later chunks see the themes the earlier ones created, so they reuse them.
        if (start > 0)
            loaded.themes = db.read([&](Connection& c) {
                GraphTx tx(c);
                return load(tx, retypeAll).themes;
            });
        auto answers = judge(chunk, loaded.themes, llm);
        Outcome part = db.write([&](Connection& c) {
            GraphTx tx(c);
            return apply(answers, chunk, tx, now);
        });
        total.themed += part.themed;
        total.retyped += part.retyped;
        total.skipped += part.skipped;
        total.created.insert(total.created.end(), part.created.begin(), part.created.end());
    }
    return total;
}

}  // namespace tessaloom
