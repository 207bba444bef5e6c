#include "TessaloomCore/Memory/EventCompressor.hpp"

#include "TessaloomCore/Models/URINormalizer.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>

namespace tessaloom::EventCompressor {
namespace {

// A glance shorter than this at another window is alt-tab flicker: it is
// folded into the row before it instead of opening a row of its own.
constexpr double kShortVisitSeconds = 2.0;

struct Draft {
    std::string contextKey;
    const Observation* first = nullptr;
    double start = 0;
    double end = 0;
    double dwell = 0;
    std::vector<std::int64_t> ids;
    std::optional<std::int64_t> textId;
};

std::optional<std::string_view> view(const std::optional<std::string>& s) {
    if (!s) return std::nullopt;
    return std::string_view(*s);
}

std::string lastPathComponent(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

std::string makeSnippet(std::string_view text, int limit) {
    return Text::prefix(Text::collapsedWhitespace(text), static_cast<std::size_t>(std::max(limit, 0)));
}

std::vector<ActivityRow> compress(const std::vector<Observation>& observations,
                                  const std::vector<IdleSpan>& idle,
                                  const std::map<std::int64_t, std::string>& texts,
                                  double windowEnd,
                                  std::string_view home,
                                  const RuleClassifier::FileExists& fileExists,
                                  int maxRows,
                                  double maxGap,
                                  int snippetChars,
                                  int snippetTopN) {
    if (observations.empty()) return {};
    std::vector<const Observation*> sorted;
    sorted.reserve(observations.size());
    for (const auto& o : observations) sorted.push_back(&o);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->ts < b->ts; });

    std::vector<Draft> drafts;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Observation& o = *sorted[i];
        const double next = i + 1 < sorted.size() ? sorted[i + 1]->ts : std::max(o.ts, windowEnd);
        const double end = std::min(o.ts + maxGap, next);
        double dwell = 0;
        if (o.ts < end) {
            // Overlapping spans are not merged first: each counts on its own.
            double overlap = 0;
            for (const auto& s : idle) {
                const double spanEnd = s.endTs.value_or(windowEnd);
                overlap += std::max(0.0, std::min(end, spanEnd) - std::max(o.ts, s.startTs));
            }
            dwell = std::max(0.0, end - o.ts - overlap);
        }
        std::string key = o.contextKey();
        Draft* previous = drafts.empty() ? nullptr : &drafts.back();
        if (previous && (previous->contextKey == key || dwell < kShortVisitSeconds)) {
            const bool sameContext = previous->contextKey == key;
            previous->end = end;
            previous->dwell += dwell;
            if (o.id) previous->ids.push_back(*o.id);
            if (sameContext && !previous->textId) previous->textId = o.textId;
            continue;
        }
        Draft d;
        d.contextKey = std::move(key);
        d.first = &o;
        d.start = o.ts;
        d.end = end;
        d.dwell = dwell;
        if (o.id) d.ids.push_back(*o.id);
        d.textId = o.textId;
        drafts.push_back(std::move(d));
    }
    if (drafts.size() > static_cast<std::size_t>(std::max(maxRows, 0)))
        drafts.resize(static_cast<std::size_t>(std::max(maxRows, 0)));

    std::vector<ActivityRow> rows;
    rows.reserve(drafts.size());
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        const Draft& d = drafts[i];
        const Observation& f = *d.first;
        ActivityRow r;
        r.row = static_cast<int>(i) + 1;
        r.start = d.start;
        r.end = d.end;
        r.dwell = static_cast<int>(std::round(d.dwell));
        r.app = f.appName;
        r.appBundle = f.appBundle;
        if (auto res = RuleClassifier::classify(f.appBundle, f.appName, view(f.windowTitle), view(f.url),
                                                view(f.docPath), home, fileExists)) {
            r.uri = res->key;
            r.type = res->subtype;
            r.title = res->title;
            r.projectKey = res->projectKey;
            r.projectTitle = res->projectTitle;
        } else {
            r.title = RuleClassifier::cleanTitle(view(f.windowTitle));
        }
        r.observationIds = d.ids;
        rows.push_back(std::move(r));
    }

    // Snippets go to the longest rows that have screen text; on equal dwell
    // the earlier row wins.
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        if (!drafts[i].textId) continue;
        auto it = texts.find(*drafts[i].textId);
        if (it != texts.end() && !it->second.empty()) candidates.push_back(i);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](std::size_t a, std::size_t b) { return rows[a].dwell > rows[b].dwell; });
    const auto topN = static_cast<std::size_t>(std::max(snippetTopN, 0));
    for (std::size_t k = 0; k < candidates.size() && k < topN; ++k) {
        const std::size_t i = candidates[k];
        rows[i].snippet = makeSnippet(texts.at(*drafts[i].textId), snippetChars);
    }
    return rows;
}

std::vector<ActivityRow> merge(std::vector<ActivityRow> rows,
                               const std::vector<ChatMessage>& chats,
                               const std::vector<Recording>& recordings,
                               std::string_view home,
                               const RuleClassifier::FileExists& fileExists,
                               int snippetChars) {
    if (chats.empty() && recordings.empty()) return rows;

    double lo = 0;
    double hi = 0;
    if (!rows.empty()) {
        lo = std::min_element(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.start < b.start; })->start;
        hi = std::max_element(rows.begin(), rows.end(), [](auto& a, auto& b) { return a.end < b.end; })->end;
    } else {
        std::vector<double> starts;
        std::vector<double> ends;
        for (const auto& m : chats) {
            starts.push_back(m.ts);
            ends.push_back(m.ts);
        }
        for (const auto& r : recordings) {
            starts.push_back(r.startedAt);
            ends.push_back(r.endedAt.value_or(r.startedAt));
        }
        lo = starts.empty() ? 0 : *std::min_element(starts.begin(), starts.end());
        hi = ends.empty() ? lo : *std::max_element(ends.begin(), ends.end());
    }
    const auto clamp = [&](double x) { return std::min(hi, std::max(lo, x)); };

    // Conversations: one row per session of one tool, in order of first message.
    std::vector<const ChatMessage*> sortedChats;
    for (const auto& m : chats) sortedChats.push_back(&m);
    std::stable_sort(sortedChats.begin(), sortedChats.end(), [](auto* a, auto* b) { return a->ts < b->ts; });
    std::vector<std::pair<std::string, std::vector<const ChatMessage*>>> groups;
    for (const auto* m : sortedChats) {
        const std::string key = m->tool + "|" + m->sessionId;
        auto it = std::find_if(groups.begin(), groups.end(), [&](auto& g) { return g.first == key; });
        if (it == groups.end())
            groups.push_back({key, {m}});
        else
            it->second.push_back(m);
    }

    std::vector<ActivityRow> chatRows;
    const std::size_t snippetBudget = 2 * static_cast<std::size_t>(std::max(snippetChars, 0));
    for (const auto& [key, messages] : groups) {
        const ChatMessage& first = *messages.front();
        std::string snippet;
        std::size_t snippetLength = 0;
        for (const auto* m : messages) {
            const std::string piece = "「" + makeSnippet(m->text, 240) + "」";
            const std::size_t pieceLength = Text::graphemeCount(piece);
            if (snippetLength + pieceLength > snippetBudget) {
                snippet += " …";
                break;
            }
            if (!snippet.empty()) {
                snippet += ' ';
                ++snippetLength;
            }
            snippet += piece;
            snippetLength += pieceLength;
        }

        ActivityRow r;
        r.start = clamp(first.ts);
        r.end = std::max(r.start, clamp(messages.back()->ts));
        r.app = first.toolName();
        r.appBundle = "chat." + first.tool;
        r.title = first.toolName() + ": " + makeSnippet(first.text, 60);
        r.uri = "chat:" + first.tool + ":" + first.sessionId;
        r.type = "AIChat";
        auto withFolder = std::find_if(messages.begin(), messages.end(), [](auto* m) { return m->cwd.has_value(); });
        if (withFolder != messages.end() && !(*withFolder)->cwd->empty()) {
            const std::string& cwd = *(*withFolder)->cwd;
            // Looking from "cwd/." makes the working folder itself the first
            // folder examined.
            const std::string probe = (std::filesystem::path(cwd) / ".").string();
            const std::string folder = RuleClassifier::projectRoot(probe, home, fileExists).value_or(cwd);
            r.projectKey = URINormalizer::normalize(folder, home);
            r.projectTitle = lastPathComponent(folder);
        }
        r.snippet = snippet;
        r.isChat = true;
        for (const auto* m : messages)
            if (m->id) r.chatMessageIds.push_back(*m->id);
        chatRows.push_back(std::move(r));
    }

    std::vector<ActivityRow> recordingRows;
    for (const auto& rec : recordings) {
        if (!rec.id || Text::trimmed(rec.transcript).empty()) continue;
        std::vector<std::string> parts;
        if (rec.summary && !rec.summary->empty()) parts.push_back("요약: " + makeSnippet(*rec.summary, 200));
        const std::string excerpt = makeSnippet(rec.transcript, static_cast<int>(snippetBudget));
        if (!excerpt.empty()) parts.push_back("「" + excerpt + "」");
        std::string snippet;
        for (const auto& p : parts) {
            if (!snippet.empty()) snippet += ' ';
            snippet += p;
        }
        ActivityRow r;
        r.start = clamp(rec.startedAt);
        r.end = std::max(r.start, clamp(rec.endedAt.value_or(rec.startedAt)));
        r.app = "녹음";
        r.appBundle = "ombrik.recording";
        r.title = rec.title.value_or("녹음");
        r.uri = "recording:" + std::to_string(*rec.id);
        r.type = "Recording";
        r.snippet = snippet;
        r.isChat = true;
        r.recordingIds = {*rec.id};
        recordingRows.push_back(std::move(r));
    }

    rows.insert(rows.end(), std::make_move_iterator(chatRows.begin()), std::make_move_iterator(chatRows.end()));
    rows.insert(rows.end(), std::make_move_iterator(recordingRows.begin()),
                std::make_move_iterator(recordingRows.end()));
    std::stable_sort(rows.begin(), rows.end(), [](const ActivityRow& a, const ActivityRow& b) {
        if (a.start != b.start) return a.start < b.start;
        return !a.isChat && b.isChat;
    });
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i].row = static_cast<int>(i) + 1;
    return rows;
}

}  // namespace tessaloom::EventCompressor
