// The weekly tidy-up review: when it is planned, how its
// proposals are stored and announced, and carrying out the user's choice.
#include "TessaloomApp/State/ReviewState.hpp"

#include "TessaloomApp/State/EraseState.hpp"
#include "TessaloomApp/State/ShownFailure.hpp"

#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Upkeep/ReviewStore.hpp"
#include "TessaloomCore/Upkeep/WeeklyReview.hpp"

#include <QTimer>
#include <charconv>
#include <utility>

namespace tessaloom {
namespace {

constexpr const char* kReviewDayKey = "review_day";
constexpr const char* kReviewFailedKey = "review_failed_at";
// After a failed planning run the automatic review waits this long.
constexpr double kRetryAfter = 86400;
constexpr double kIdleSeconds = 300;
// An apply waits for a running batch, looking again this often.
constexpr int kBatchPollMs = 200;

std::optional<double> parseTime(const std::string& text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

const char* kindLabel(ReviewProposal::Kind kind) {
    using Kind = ReviewProposal::Kind;
    switch (kind) {
    case Kind::mergeTasks: return "업무 합치기";
    case Kind::retireTask: return "업무 외로 돌리기";
    case Kind::mergeTopics: return "주제 합치기";
    case Kind::laterDone: return "끝난 할 일";
    case Kind::laterDrop: return "할 일이 아닌 것 지우기";
    case Kind::mergeProblems: return "같은 문제 합치기";
    case Kind::joinSessions: return "짧은 세션 붙이기";
    }
    return "";
}

}  // namespace

ReviewState::ReviewState(ReviewStateOptions options, QObject* parent) : QObject(parent), options_(std::move(options)) {}

std::string ReviewState::reviewDay(double time, std::string_view timeZone) {
    return DateText::format(time, "yyyy-MM-dd",
                            timeZone.empty() ? DateText::currentTimeZoneId() : std::string(timeZone));
}

QString ReviewState::reviewSummary(const std::vector<ReviewProposal>& proposals) {
    QStringList pieces;
    for (ReviewProposal::Kind kind : ReviewProposal::allKinds) {
        const auto n = std::ranges::count(proposals, kind, &ReviewProposal::kind);
        if (n > 0) pieces << QString::fromUtf8(kindLabel(kind)) + QStringLiteral(" %1").arg(n);
    }
    return pieces.join(QStringLiteral(" · "));
}

void ReviewState::reloadReviewProposals() {
    const auto before = std::exchange(reviewProposals, {});
    if (TLDatabase* db = options_.database()) {
        try {
            reviewProposals = ReviewStore(*db).pending();
        } catch (const std::exception&) {
            // The banner disappears; the next reload tries again.
        }
    }
    // The banner and the sheet show what is pending, nothing else.
    if (reviewProposals != before) publish();
}

void ReviewState::reviewIfDue() {
    TLDatabase* db = options_.database();
    if (!db || reviewRunning || options_.busy()) return;
    const double now = systemNow();
    std::optional<std::string> day;
    std::optional<double> failedAt;
    try {
        db->read([&](Connection& c) {
            day = ConsolidationStore::value(kReviewDayKey, c);
            if (auto text = ConsolidationStore::value(kReviewFailedKey, c)) failedAt = parseTime(*text);
        });
    } catch (const std::exception&) {
        day.reset();
        failedAt.reset();
    }
    if (day == reviewDay(now)) return;
    if (failedAt && now - *failedAt < kRetryAfter) return;
    if (options_.secondsSinceLastInput() < kIdleSeconds) return;
    if (!options_.allowsMaintenance()) return;
    runReview();
}

void ReviewState::runReview() {
    TLDatabase* db = options_.database();
    if (!db || reviewRunning || reviewSheetOpen) return;
    reviewRunning = true;
    publish();
    const double now = systemNow();
    std::shared_ptr<LLMClient> llm = options_.makeClient();
    const std::string zone = DateText::currentTimeZoneId();
    options_.startWorker([this, db, llm, now, zone](std::stop_token) {
        std::optional<std::vector<ReviewProposal>> planned;
        std::string failure;
        try {
            planned = WeeklyReview::plan(*db, *llm, now, zone);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        QMetaObject::invokeMethod(
            this, [this, planned = std::move(planned), failure, now] { finishReview(planned, failure, now); },
            Qt::QueuedConnection);
    });
}

void ReviewState::finishReview(std::optional<std::vector<ReviewProposal>> planned, const std::string& failure,
                            double now) {
    std::string reason = failure;
    if (planned) {
        // The user opened the sheet on the earlier proposals meanwhile: they
        // are not replaced under it, and the next pass may plan again.
        if (reviewSheetOpen) {
            reviewRunning = false;
            publish();
            return;
        }
        try {
            TLDatabase* db = options_.database();
            const std::int64_t fresh = ReviewStore(*db).replacePending(*planned, now);
            db->write([&](Connection& c) { ConsolidationStore::set(kReviewDayKey, reviewDay(now), c); });
            reloadReviewProposals();
            AppLog::write("정리 제안 " + std::to_string(reviewProposals.size()) + "개 (새로 " + std::to_string(fresh) +
                          "개)");
            if (fresh > 0 && notifyReview) notifyReview(fresh, reviewSummary(reviewProposals));
            reviewRunning = false;
            publish();
            return;
        } catch (const std::exception& e) {
            reason = e.what();
        }
    }
    AppLog::write("정리 제안 만들기 실패: " + reason);
    try {
        options_.database()->write([&](Connection& c) { ConsolidationStore::set(kReviewFailedKey, ConsolidationStore::timeText(now), c); });
    } catch (const std::exception&) {
        // Best effort: without it the next pass simply tries again.
    }
    reviewRunning = false;
    publish();
}

void ReviewState::applyReview(const std::set<std::int64_t>& selected, const std::set<std::int64_t>& shown) {
    EraseState& eraser = *options_.eraser;
    if (!options_.database() || eraser.erasing) return;
    eraser.erasing = true;
    eraser.eraseError.reset();
    eraser.publish();
    applyChosen(selected, shown);
}

void ReviewState::applyChosen(const std::set<std::int64_t>& selected, const std::set<std::int64_t>& shown) {
    // The proposals are read only once no batch runs, so that they are
    // carried out on the graph the batch left.
    if (options_.batchRunning()) {
        QTimer::singleShot(kBatchPollMs, this, [this, selected, shown] { applyChosen(selected, shown); });
        return;
    }
    std::vector<ReviewProposal> chosen;
    std::vector<std::int64_t> dismissed;
    for (const ReviewProposal& p : reviewProposals) {
        if (!p.id || !shown.contains(*p.id)) continue;
        if (selected.contains(*p.id))
            chosen.push_back(p);
        else
            dismissed.push_back(*p.id);
    }
    TLDatabase* db = options_.database();
    options_.startWorker([this, db, chosen = std::move(chosen), dismissed = std::move(dismissed)](std::stop_token) {
        std::optional<std::int64_t> applied;
        std::string failure;
        try {
            const double now = systemNow();
            applied = db->write([&](Connection& c) { return ReviewStore::apply(c, chosen, dismissed, now); });
        } catch (const std::exception& e) {
            failure = shownFailure(e, "정리 제안 반영 실패");
        }
        const std::size_t chosenCount = chosen.size(), dismissedCount = dismissed.size();
        QMetaObject::invokeMethod(
            this,
            [this, applied, failure, chosenCount, dismissedCount] {
                if (!applied) {
                    EraseState& eraser = *options_.eraser;
                    eraser.eraseError = QStringLiteral("정리 제안을 반영하지 못했어요. 아무것도 바꾸지 않았어요.\n(") +
                                        QString::fromStdString(failure) + ")";
                    eraser.erasing = false;
                    eraser.publish();
                    return;
                }
                AppLog::write("정리 제안 반영: " + std::to_string(*applied) + "/" + std::to_string(chosenCount) +
                              "개, 접어 둠: " + std::to_string(dismissedCount) + "개");
                reviewSheetOpen = false;
                reloadReviewProposals();
                publish();
                options_.applied();
                options_.eraser->erasing = false;
                options_.eraser->publish();
            },
            Qt::QueuedConnection);
    });
}

QString ReviewState::reviewKindTitle(ReviewProposal::Kind kind) { return QString::fromUtf8(kindLabel(kind)); }

void ReviewState::setReviewSheetOpen(bool open) {
    // Nothing pending: there is nothing to open.
    if (open && reviewProposals.empty()) open = false;
    if (reviewSheetOpen == open) return;
    reviewSheetOpen = open;
    publish();
}

void ReviewState::openReview() {
    options_.showGraph();
    reloadReviewProposals();
    if (!reviewProposals.empty()) reviewSheetOpen = true;
    publish();
}

}  // namespace tessaloom
