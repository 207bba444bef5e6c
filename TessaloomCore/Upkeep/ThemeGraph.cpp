#include "TessaloomCore/Upkeep/ThemeGraph.hpp"

#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>

namespace tessaloom {

std::string ThemeCatalog::normalize(std::string_view name) { return Text::collapsedWhitespace(name); }

std::string ThemeCatalog::matchKey(std::string_view name) {
    std::string s = Text::collapsedWhitespace(name);
    std::erase(s, ' ');
    return Text::lowercased(s);
}

std::string ThemeCatalog::canonical(std::string_view name) {
    std::string normalized = normalize(name);
    std::string key = matchKey(normalized);
    for (std::string_view d : defaults)
        if (matchKey(d) == key) return std::string(d);
    return normalized;
}

std::optional<GraphNode> ThemeGraph::theme(std::int64_t taskId, GraphTx& tx) {
    for (const GraphEdge& e : tx.edgesFrom(taskId, "PART_OF")) {
        auto n = tx.node(e.dst);
        if (n && n->label == "Theme") return n;
    }
    return std::nullopt;
}

std::optional<GraphNode> ThemeGraph::find(std::string_view name, GraphTx& tx) {
    std::string key = ThemeCatalog::matchKey(name);
    for (GraphNode& n : tx.nodes("Theme"))
        if (ThemeCatalog::matchKey(n.title) == key) return std::move(n);
    return std::nullopt;
}

std::optional<ThemeGraph::Attached> ThemeGraph::attach(std::int64_t taskId, std::string_view name, GraphTx& tx,
                                                       double now, std::optional<double> linkedAt) {
    std::string canon = ThemeCatalog::canonical(name);
    if (canon.empty() || Text::graphemeCount(canon) > ThemeCatalog::nameLimit) return std::nullopt;
    if (theme(taskId, tx)) return std::nullopt;
    Attached out;
    if (auto found = find(canon, tx)) {
        out.node = std::move(*found);
    } else {
        auto count = tx.db.scalarInt("SELECT COUNT(*) FROM nodes WHERE label = 'Theme'").value_or(0);
        if (count >= ThemeCatalog::limit) return std::nullopt;
        std::int64_t id = tx.upsertNode("Theme", canon, std::nullopt, canon, {}, now);
        auto made = tx.node(id);
        if (!made) return std::nullopt;
        out.node = std::move(*made);
        out.created = true;
    }
    tx.upsertEdge(taskId, out.node.id, "PART_OF", {}, 0, linkedAt.value_or(now), false);
    return out;
}

bool ThemeGraph::detach(std::int64_t taskId, GraphTx& tx) {
    auto t = theme(taskId, tx);
    if (!t) return false;
    tx.db.run("DELETE FROM edges WHERE src = ? AND dst = ? AND type = 'PART_OF'", taskId, t->id);
    pruneEmpty(tx);
    return true;
}

std::int64_t ThemeGraph::pruneEmpty(GraphTx& tx) {
    std::vector<std::int64_t> ids;
    // Each theme's own edges, through their target's index: a list of every
    // PART_OF edge's target would be built from all of a year's sessions.
    auto q = tx.db.prepare("SELECT id FROM nodes n WHERE label = 'Theme' AND NOT EXISTS "
                           "(SELECT 1 FROM edges e WHERE e.dst = n.id AND e.type = 'PART_OF')");
    while (q.step()) ids.push_back(q.int64(0));
    for (std::int64_t id : ids) {
        tx.db.run("DELETE FROM edges WHERE src = ? OR dst = ?", id, id);
        tx.db.run("DELETE FROM nodes WHERE id = ?", id);
    }
    return static_cast<std::int64_t>(ids.size());
}

}  // namespace tessaloom
