#include "TessaloomCore/Storage/ScreenText.hpp"

#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Models/RuleClassifier.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/RetentionState.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <algorithm>

namespace tessaloom::ScreenText {

std::string trimmed(std::string_view text, std::string_view appBundle, std::string_view appName) {
    // Bytes never outnumber characters, so a short text skips the count.
    if (text.size() <= editorLimit || !RuleClassifier::isEditor(appBundle, appName)) return std::string(text);
    if (Text::graphemeCount(text) <= editorLimit) return std::string(text);
    return Text::prefix(text, editorLimit);
}

std::int64_t dropOffTask(Connection& c, double before, const PeriodCalendar& calendar) {
    const auto pins = RetentionState::pins(c);  // only period pins cover a day
    std::vector<std::int64_t> ids;
    auto q = c.prepare("SELECT id, ts FROM observations WHERE off_task = 1 AND text_id IS NOT NULL AND ts < ?");
    q.bind(1, before);
    while (q.step()) {
        if (q.isNull(0) || RetentionState::anyCovers(pins, calendar.day(q.real(1)))) continue;
        ids.push_back(q.int64(0));
    }
    return dropOffTask(c, ids);
}

std::int64_t dropOffTask(Connection& c, const std::vector<std::int64_t>& observationIds) {
    std::vector<std::int64_t> textIds;
    for (const auto& slice : sqlIdListSlices(observationIds)) {
        const std::string where = "id IN " + slice + " AND off_task = 1 AND text_id IS NOT NULL";
        auto q = c.prepare("SELECT DISTINCT text_id FROM observations WHERE " + where);
        while (q.step()) textIds.push_back(q.int64(0));
        c.run("UPDATE observations SET text_id = NULL WHERE " + where);
    }
    std::sort(textIds.begin(), textIds.end());
    textIds.erase(std::unique(textIds.begin(), textIds.end()), textIds.end());

    return deleteUnreferenced(c, textIds);
}

std::int64_t deleteUnreferenced(Connection& c, const std::vector<std::int64_t>& textIds) {
    std::int64_t deleted = 0;
    for (const auto& slice : sqlIdListSlices(textIds))
        deleted += c.run("DELETE FROM text_snapshots WHERE id IN " + slice +
                         "\n  AND NOT EXISTS (SELECT 1 FROM observations WHERE text_id = text_snapshots.id)");
    return deleted;
}

}  // namespace tessaloom::ScreenText
