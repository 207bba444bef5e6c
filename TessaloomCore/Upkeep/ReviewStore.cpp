#include "TessaloomCore/Upkeep/ReviewStore.hpp"

#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Upkeep/WeeklyReview.hpp"

#include <set>

namespace tessaloom {

namespace {

using Units = std::set<std::string, std::less<>>;

Units unitsWithStatus(Connection& c, std::string_view status) {
    Units out;
    auto q = c.prepare("SELECT signature FROM review_proposals WHERE status = ?");
    q.bind(1, status);
    while (q.step()) {
        const std::string signature = q.text(0);
        std::size_t start = 0;
        while (true) {
            const std::size_t end = signature.find('\n', start);
            out.insert(signature.substr(start, end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
    }
    return out;
}

std::string joinedUnits(const std::vector<std::string>& units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (i) out += '\n';
        out += units[i];
    }
    return out;
}

}  // namespace

std::int64_t ReviewStore::replacePending(const std::vector<ReviewProposal>& proposals, double now) {
    return db_.write([&](Connection& c) {
        const Units pendingUnits = unitsWithStatus(c, "pending");
        c.exec("DELETE FROM review_proposals WHERE status = 'pending'");
        const Units dismissed = unitsWithStatus(c, "dismissed");
        std::int64_t fresh = 0;
        for (const ReviewProposal& planned : proposals) {
            auto p = planned.without(dismissed);
            if (!p) continue;
            const auto units = p->units();
            c.run("INSERT INTO review_proposals(kind, summary, payload, signature, created_at) VALUES (?, ?, ?, ?, ?)",
                  toString(p->kind), p->summary, p->payload.json(), joinedUnits(units), now);
            for (const std::string& u : units)
                if (!pendingUnits.contains(u)) {
                    ++fresh;
                    break;
                }
        }
        return fresh;
    });
}

std::vector<ReviewProposal> ReviewStore::pending() const {
    return db_.read([](Connection& c) {
        std::vector<ReviewProposal> out;
        auto q = c.prepare("SELECT * FROM review_proposals WHERE status = 'pending' ORDER BY id");
        while (q.step()) {
            auto kind = reviewKind(q.text("kind"));
            if (!kind) continue;
            auto payload = ReviewProposal::Payload::decode(q.text("payload"));
            if (!payload) continue;
            ReviewProposal p;
            p.id = q.int64("id");
            p.kind = *kind;
            p.summary = q.text("summary");
            p.payload = std::move(*payload);
            p.status = q.text("status");
            out.push_back(std::move(p));
        }
        return out;
    });
}

void ReviewStore::decide(const std::vector<std::int64_t>& applied, const std::vector<std::int64_t>& dismissed,
                         double now) {
    db_.write([&](Connection& c) {
        mark(c, applied, "applied", now);
        mark(c, dismissed, "dismissed", now);
    });
}

void ReviewStore::mark(Connection& c, const std::vector<std::int64_t>& ids, std::string_view status, double now) {
    for (const std::string& list : sqlIdListSlices(ids))
        c.run("UPDATE review_proposals SET status = ?, decided_at = ? WHERE id IN " + list, status, now);
}

std::int64_t ReviewStore::apply(Connection& c, const std::vector<ReviewProposal>& chosen,
                                const std::vector<std::int64_t>& dismissed, double now, std::string_view timeZone) {
    const auto done = WeeklyReview::apply(chosen, c, now, timeZone);
    std::vector<std::int64_t> applied, skipped;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        if (!chosen[i].id) continue;
        (done[i] ? applied : skipped).push_back(*chosen[i].id);
    }
    mark(c, applied, "applied", now);
    mark(c, skipped, "skipped", now);
    mark(c, dismissed, "dismissed", now);
    return static_cast<std::int64_t>(applied.size());
}

}  // namespace tessaloom
