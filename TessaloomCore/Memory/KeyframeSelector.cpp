#include "TessaloomCore/Memory/KeyframeSelector.hpp"

#include "TessaloomCore/Models/TransientPages.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"

#include <algorithm>
#include <bit>

namespace tessaloom::KeyframeSelector {

const Shot& Group::representative() const {
    // Indices sorted by time, stably: no copy of the shots themselves.
    std::vector<std::size_t> order(shots.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return shots[a].ts < shots[b].ts; });
    return shots[order[order.size() / 2]];
}

int distance(std::uint64_t a, std::uint64_t b) { return std::popcount(a ^ b); }

std::vector<Group> select(const std::vector<ActivityRow>& rows, const std::map<std::int64_t, Shot>& shots,
                          double minSeconds) {
    std::vector<const ActivityRow*> ordered;
    ordered.reserve(rows.size());
    for (const auto& r : rows) ordered.push_back(&r);
    std::stable_sort(ordered.begin(), ordered.end(), [](const ActivityRow* a, const ActivityRow* b) {
        return a->start != b->start ? a->start < b->start : a->row < b->row;
    });

    const auto& contentless = EventStore::contentlessBundles();
    std::vector<Group> groups;
    for (const ActivityRow* row : ordered) {
        if (row->isChat || contentless.contains(row->appBundle) || TransientPages::isTransient(row->uri, row->title))
            continue;
        std::vector<const Shot*> rowShots;
        for (auto id : row->observationIds)
            if (auto it = shots.find(id); it != shots.end()) rowShots.push_back(&it->second);
        if (rowShots.empty()) continue;
        std::stable_sort(rowShots.begin(), rowShots.end(), [](const Shot* a, const Shot* b) { return a->ts < b->ts; });
        const double share = static_cast<double>(row->dwell) / static_cast<double>(rowShots.size());

        std::vector<std::size_t> touched;
        std::map<std::int64_t, std::size_t> groupOf;  // observation id → group index
        for (const Shot* shot : rowShots) {
            std::size_t chosen = groups.size();
            for (std::size_t g = 0; g < groups.size(); ++g) {
                const Group& candidate = groups[g];
                if (candidate.appBundle == row->appBundle && candidate.title == row->title &&
                    candidate.uri == row->uri &&
                    distance(candidate.shots.front().hash, shot->hash) <= sameScreenDistance) {
                    chosen = g;
                    break;
                }
            }
            if (chosen < groups.size()) {
                groups[chosen].shots.push_back(*shot);
                groups[chosen].start = std::min(groups[chosen].start, shot->ts);
            } else {
                Group& g = groups.emplace_back();
                g.appBundle = row->appBundle;
                g.appName = row->app;
                g.title = row->title;
                g.uri = row->uri;
                g.shots = {*shot};
                g.start = g.end = shot->ts;
            }
            groups[chosen].seconds += share;
            groupOf[shot->observationId] = chosen;
            if (touched.empty() || touched.back() != chosen) touched.push_back(chosen);
        }

        std::size_t current = touched.front();
        for (auto id : row->observationIds) {
            if (auto it = groupOf.find(id); it != groupOf.end()) current = it->second;
            groups[current].observationIds.push_back(id);
        }

        std::vector<std::size_t> distinct;
        for (auto g : touched)
            if (std::find(distinct.begin(), distinct.end(), g) == distinct.end()) distinct.push_back(g);
        for (auto gi : distinct) {
            Group& g = groups[gi];
            if (g.rows.empty() || g.rows.back() != row->row) g.rows.push_back(row->row);
            g.end = std::max(g.end, row->end);
            g.start = std::min(g.start, row->start);
        }
    }

    std::vector<Group> kept;
    for (auto& g : groups)
        if (g.seconds >= minSeconds) kept.push_back(std::move(g));
    std::stable_sort(kept.begin(), kept.end(), [](const Group& a, const Group& b) {
        return a.seconds != b.seconds ? a.seconds > b.seconds : a.start < b.start;
    });
    return kept;
}

}  // namespace tessaloom::KeyframeSelector
