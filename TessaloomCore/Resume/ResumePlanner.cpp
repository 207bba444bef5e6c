#include "TessaloomCore/Resume/ResumePlanner.hpp"

#include "TessaloomCore/Models/GraphVocabulary.hpp"
#include "TessaloomCore/Models/TransientPages.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"

#include <algorithm>
#include <map>

namespace tessaloom {

std::string ResumePlan::Item::id() const {
    return std::string(toString(kind)) + ":" + target;
}

std::vector<ResumePlan::Item> ResumePlan::selectedItems() const {
    std::vector<Item> out;
    for (const Item& item : items)
        if (item.selected) out.push_back(item);
    return out;
}

std::string_view toString(ResumePlan::Kind kind) {
    switch (kind) {
    case ResumePlan::Kind::folder: return "folder";
    case ResumePlan::Kind::file: return "file";
    case ResumePlan::Kind::url: return "url";
    case ResumePlan::Kind::app: return "app";
    }
    return "file";
}

std::optional<ResumePlan::Kind> resumeKind(std::string_view raw) {
    for (auto kind : {ResumePlan::Kind::folder, ResumePlan::Kind::file, ResumePlan::Kind::url, ResumePlan::Kind::app})
        if (toString(kind) == raw) return kind;
    return std::nullopt;
}

namespace ResumePlanner {
namespace {

using Set = std::set<std::string, std::less<>>;

double number(const JSONValue::Object& props, const char* key) {
    const auto it = props.find(key);
    return it == props.end() ? 0 : it->second.doubleValue().value_or(0);
}

// "file:~/a" → "<home>/a"; none for keys of other kinds.
std::optional<std::string> filePath(std::string_view key, const std::string& home) {
    if (!key.starts_with("file:")) return std::nullopt;
    std::string_view path = key.substr(5);
    if (path.starts_with("~")) return home + std::string(path.substr(1));
    return std::string(path);
}

struct Candidate {
    GraphNode node;  // the resource first seen (files, pages)
    std::string title;  // the application's name (apps)
    double seconds = 0;
    double lastAt = 0;
    std::size_t order = 0;  // first-seen order, which keeps equal sorts stable

    void add(const GraphEdge& e) {
        seconds += e.weight;
        lastAt = std::max(lastAt, e.lastAt);
    }
};

// Candidates by key in the order first seen, most seconds first.
std::vector<const Candidate*> bySeconds(const std::map<std::string, Candidate>& candidates) {
    std::vector<const Candidate*> out;
    for (const auto& [_, c] : candidates) out.push_back(&c);
    std::ranges::sort(out, [](const Candidate* a, const Candidate* b) { return a->order < b->order; });
    std::ranges::stable_sort(out, [](const Candidate* a, const Candidate* b) { return a->seconds > b->seconds; });
    return out;
}

std::optional<std::string> heaviest(const std::map<std::string, Candidate>& apps, const Set& among) {
    std::optional<std::string> best;
    double seconds = -1;
    for (const Candidate* c : bySeconds(apps))
        if (among.contains(c->node.key) && c->seconds > seconds) {
            best = c->node.key;
            seconds = c->seconds;
        }
    return best;
}

}  // namespace

const Set& ignoredApps() {
    static const Set set = {
        "com.ombrik.app", "com.apple.finder", "com.apple.loginwindow", "com.apple.systempreferences",
        "com.apple.UserNotificationCenter", "com.apple.ScreenSaver.Engine", "com.apple.Terminal", "excluded",
        // Linux: file managers, terminals, the settings and the lock screen.
        "org.gnome.Nautilus", "nautilus", "org.kde.dolphin", "thunar", "Thunar", "pcmanfm", "nemo",
        "org.gnome.Terminal", "gnome-terminal", "org.kde.konsole", "xfce4-terminal", "xterm",
        "org.gnome.Settings", "gnome-control-center", "systemsettings", "xfce4-settings-manager",
        "org.gnome.ScreenSaver", "xscreensaver", "light-locker", "lightdm-gtk-greeter"};
    return set;
}

const Set& browsers() {
    static const Set set = {"com.google.Chrome", "com.apple.Safari", "com.naver.Whale", "org.mozilla.firefox",
                            "company.thebrowser.Browser", "com.microsoft.edgemac", "com.brave.Browser",
                            "com.google.Chrome.canary",
                            // Linux desktop-file ids of the same browsers.
                            "google-chrome", "firefox", "firefox-esr", "chromium", "chromium-browser",
                            "brave-browser", "microsoft-edge", "naver-whale", "org.gnome.Epiphany"};
    return set;
}

const Set& editors() {
    static const Set set = {"com.microsoft.VSCode", "com.apple.dt.Xcode", "com.jetbrains.intellij",
                            "com.jetbrains.pycharm", "com.todesktop.230313mzl4w4u92",
                            // Linux desktop-file ids of the same editors.
                            "code", "com.visualstudio.code", "codium", "jetbrains-idea", "jetbrains-idea-ce",
                            "jetbrains-pycharm", "jetbrains-pycharm-ce", "cursor"};
    return set;
}

ResumePlan plan(const GraphNode& task, GraphTx& tx, const std::string& home, const FileExists& fileExists,
                const Options& options) {
    std::vector<GraphNode> sessions;
    for (const GraphEdge& e : tx.edgesTo(task.id, EdgeType::partOf))
        if (auto s = tx.node(e.src)) sessions.push_back(std::move(*s));
    std::ranges::stable_sort(sessions, [](const GraphNode& a, const GraphNode& b) {
        return number(a.props, "start") > number(b.props, "start");
    });
    if (sessions.size() > static_cast<std::size_t>(std::max(options.recentSessions, 0)))
        sessions.resize(static_cast<std::size_t>(std::max(options.recentSessions, 0)));
    return build(task.title, sessions, tx, home, fileExists, options);
}

ResumePlan planSession(const GraphNode& session, GraphTx& tx, const std::string& home, const FileExists& fileExists,
                       const Options& options) {
    return build(session.title, {session}, tx, home, fileExists, options);
}

ResumePlan build(const std::string& title, const std::vector<GraphNode>& sessions, GraphTx& tx,
                 const std::string& home, const FileExists& fileExists, const Options& options) {
    std::map<std::string, Candidate> files, pages, apps;
    std::map<std::string, std::string> folderOf;
    std::size_t seen = 0;
    auto candidate = [&](std::map<std::string, Candidate>& in, const std::string& key, const GraphNode& node) -> Candidate& {
        auto [it, fresh] = in.try_emplace(key);
        if (fresh) {
            it->second.node = node;
            it->second.title = node.title;
            it->second.order = seen++;
        }
        return it->second;
    };

    for (const GraphNode& session : sessions) {
        for (const GraphEdge& e : tx.edgesFrom(session.id, EdgeType::touched)) {
            const auto node = tx.node(e.dst);
            if (!node) continue;
            if (const auto path = filePath(node->key, home)) {
                if (!fileExists(*path)) continue;
                candidate(files, *path, *node).add(e);
                if (folderOf.contains(*path)) continue;
                const auto belongs = tx.edgesFrom(node->id, EdgeType::belongsTo);
                if (belongs.empty()) continue;
                if (const auto project = tx.node(belongs.front().dst))
                    if (const auto folder = filePath(project->key, home)) folderOf[*path] = *folder;
            } else if ((node->key.starts_with("http://") || node->key.starts_with("https://")) &&
                       !TransientPages::isTransient(node->key, std::nullopt)) {
                candidate(pages, node->key, *node).add(e);
            }
        }
        for (const GraphEdge& e : tx.edgesFrom(session.id, EdgeType::used)) {
            const auto node = tx.node(e.dst);
            if (!node || ignoredApps().contains(node->key)) continue;
            candidate(apps, node->key, *node).add(e);
        }
    }

    const auto editor = heaviest(apps, editors());
    const auto browser = heaviest(apps, browsers());

    std::vector<const Candidate*> listed;
    for (const Candidate* c : bySeconds(files))
        if (c->seconds >= options.minFileSeconds && listed.size() < static_cast<std::size_t>(std::max(options.maxFiles, 0)))
            listed.push_back(c);
    const auto pathOf = [&](const Candidate* c) { return *filePath(c->node.key, home); };
    const auto isCode = [](const Candidate* c) { return c->node.subtype == "CodeFile"; };

    struct Folder {
        std::string path;
        double seconds = 0;
        std::size_t order = 0;
    };
    std::vector<Folder> folders;
    for (const Candidate* c : listed) {
        const auto it = folderOf.find(pathOf(c));
        if (!isCode(c) || it == folderOf.end() || !fileExists(it->second)) continue;
        auto f = std::ranges::find(folders, it->second, &Folder::path);
        if (f == folders.end()) {
            folders.push_back({it->second, 0, folders.size()});
            f = std::prev(folders.end());
        }
        f->seconds += c->seconds;
    }
    std::ranges::stable_sort(folders, [](const Folder& a, const Folder& b) { return a.seconds > b.seconds; });

    std::vector<ResumePlan::Item> items;
    for (const Folder& f : folders) {
        double lastAt = 0;
        for (const Candidate* c : listed) {
            const auto it = folderOf.find(pathOf(c));
            if (it != folderOf.end() && it->second == f.path) lastAt = std::max(lastAt, c->lastAt);
        }
        const auto slash = f.path.find_last_of('/');
        items.push_back({ResumePlan::Kind::folder, f.path,
                         slash == std::string::npos ? f.path : f.path.substr(slash + 1), editor, f.seconds, lastAt,
                         false});
    }
    // A file opens in the application it was last worked on in, a code file
    // in the task's editor first; terminals, file managers and the like
    // open nothing themselves, so their files go to the default handler.
    const auto workedIn = [](const Candidate* c) -> std::optional<std::string> {
        const auto it = c->node.props.find("app");
        if (it == c->node.props.end()) return std::nullopt;
        const auto app = it->second.stringValue();
        if (!app || app->empty() || ignoredApps().contains(*app)) return std::nullopt;
        return *app;
    };
    for (const Candidate* c : listed) {
        auto opener = isCode(c) && editor ? editor : workedIn(c);
        items.push_back({ResumePlan::Kind::file, pathOf(c), c->node.title, std::move(opener), c->seconds, c->lastAt,
                         false});
    }
    const auto webs = bySeconds(pages);
    for (std::size_t i = 0; i < webs.size() && i < static_cast<std::size_t>(std::max(options.maxURLs, 0)); ++i)
        if (webs[i]->seconds >= options.minURLSeconds)
            items.push_back({ResumePlan::Kind::url, webs[i]->node.key, webs[i]->node.title, browser,
                             webs[i]->seconds, webs[i]->lastAt, false});
    std::set<std::string> opening;
    for (const auto& item : items)
        if (item.appBundle) opening.insert(*item.appBundle);
    for (const Candidate* c : bySeconds(apps))
        if (c->seconds >= options.minAppSeconds && !opening.contains(c->node.key))
            items.push_back({ResumePlan::Kind::app, c->node.key, c->title, c->node.key, c->seconds, c->lastAt, false});

    return ResumePlan{title, markLastUsed(std::move(items), options)};
}

std::vector<ResumePlan::Item> markLastUsed(std::vector<ResumePlan::Item> items, const Options& options) {
    using Kind = ResumePlan::Kind;
    double latest = 0;
    for (const auto& item : items)
        if (item.kind != Kind::folder) latest = std::max(latest, item.lastAt);
    const double since = latest - options.recentWindow;

    std::vector<std::size_t> byTime(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) byTime[i] = i;
    std::ranges::stable_sort(byTime, [&](std::size_t a, std::size_t b) { return items[a].lastAt > items[b].lastAt; });
    int ticked = 0;
    for (std::size_t i : byTime) {
        if (ticked >= options.maxDefaultItems) break;
        auto& item = items[i];
        if ((item.kind == Kind::file || item.kind == Kind::url) && item.lastAt >= since) {
            item.selected = true;
            ++ticked;
        }
    }
    if (ticked == 0)
        for (auto& item : items)
            if (item.kind == Kind::app && item.lastAt >= since) item.selected = true;
    for (auto& folder : items) {
        if (folder.kind != Kind::folder) continue;
        const std::string prefix = folder.target + "/";
        folder.selected = std::ranges::any_of(items, [&](const ResumePlan::Item& f) {
            return f.kind == Kind::file && f.selected && f.target.starts_with(prefix);
        });
    }
    std::ranges::stable_sort(items, [](const ResumePlan::Item& a, const ResumePlan::Item& b) {
        if (a.selected != b.selected) return a.selected;
        return a.lastAt > b.lastAt;
    });
    return items;
}

}  // namespace ResumePlanner
}  // namespace tessaloom
