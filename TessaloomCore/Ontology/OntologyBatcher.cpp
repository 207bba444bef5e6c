#include "TessaloomCore/Ontology/OntologyBatcher.hpp"

#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Memory/CardMaker.hpp"
#include "TessaloomCore/Memory/ConsolidationStore.hpp"
#include "TessaloomCore/Memory/KeyframeSelector.hpp"
#include "TessaloomCore/Memory/PeriodCalendar.hpp"
#include "TessaloomCore/Memory/ScreenCardStore.hpp"
#include "TessaloomCore/Ontology/AssignmentSchema.hpp"
#include "TessaloomCore/Ontology/EventCompressor.hpp"
#include "TessaloomCore/Ontology/OntologyError.hpp"
#include "TessaloomCore/Ontology/OntologyPrompt.hpp"
#include "TessaloomCore/Ontology/Staged/FlowGraphRunner.hpp"
#include "TessaloomCore/Ontology/Staged/StagedPipeline.hpp"
#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/GraphTx.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace tessaloom {

namespace {

using json = nlohmann::json;
using CardsByRow = BatchFollowUps::CardsByRow;

constexpr double kWeek = 604800;
constexpr double kDay = 86400;
constexpr std::size_t kRawLimit = 20000;
constexpr std::size_t kErrorLimit = 1000;
constexpr std::size_t kMaxNewCards = 12;

std::string cut(std::string_view text, std::size_t limit) { return Text::prefix(text, limit); }

std::string truncatedSeconds(double seconds) { return std::to_string(static_cast<std::int64_t>(std::trunc(seconds))); }

template <class Member>
std::vector<std::int64_t> collect(const std::vector<ActivityRow>& rows, Member member) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.insert(out.end(), (r.*member).begin(), (r.*member).end());
    return out;
}

std::string exceptionText(const std::exception_ptr& e) { return errorText(e); }

// Whether a failure lies with the window itself: an answer that could not be
// decoded or applied, or rows the judge left undecided. An outage, a time-out,
// a rate limit, a refused sign-in or configuration and an unavailable judge
// say nothing about the rows, and giving them up for it would lose the
// user's activity.
bool windowsOwnFault(const std::exception_ptr& e) {
    if (!e) return false;
    try {
        std::rethrow_exception(e);
    } catch (const PipelineError& p) {
        switch (p.kase()) {
            case PipelineError::Case::incomplete: return true;
            case PipelineError::Case::stageFailed: return windowsOwnFault(p.underlying());
            case PipelineError::Case::lostState: return false;
        }
    } catch (const LLMError& l) {
        return l.kase() == LLMError::Case::noJSON;
    } catch (const AssignmentApplier::ValidationError&) {
        return true;
    } catch (const OntologyError&) {
        return true;
    } catch (...) {
    }
    return false;
}

}  // namespace

// What a failed judging or apply leaves for the failed batch row.
struct OntologyBatcher::Failure {
    std::string message;
    std::string model;
    std::int64_t promptTokens = 0;
    std::int64_t completionTokens = 0;
    std::optional<std::string> raw;
    std::optional<std::pair<std::string, std::string>> prompt;
    // Rows the judge could not decide, when known: the ones given up once the
    // window has failed too often. Empty means every row of the batch.
    std::vector<int> undecided;
    // Only the window's own failures count towards giving it up.
    bool windowsFault = false;

    // The message with the model, tokens, answer and prompts of a judgment.
    static Failure of(std::string message, const Judgment& j, bool windowsFault) {
        return {std::move(message), j.model, j.promptTokens, j.completionTokens, j.raw,
                std::make_pair(j.system, j.user), {}, windowsFault};
    }
};

// The judging step's result, or its failure.
struct OntologyBatcher::Judged {
    std::optional<Failure> failure;
    Judgment judgment;
    std::vector<ActivityRow> rows;
    CardsByRow cards;
    std::int64_t deferred = 0;
};

// ---- Judgment

std::string OntologyBatcher::Judgment::stageRaw(const std::vector<StageCall>& calls, std::size_t limit) {
    auto encode = [&](std::optional<std::size_t> cap) -> std::string {
        try {
            json list = json::array();
            for (const auto& call : calls)
                list.push_back({{"stage", call.stage},
                                {"arguments", cap ? Text::prefix(call.arguments, *cap) : call.arguments}});
            return list.dump(-1, ' ', false, json::error_handler_t::replace);
        } catch (const std::exception&) {
            return {};
        }
    };
    std::string whole = encode(std::nullopt);
    if (calls.empty() || Text::graphemeCount(whole) <= limit) return whole;
    const auto n = static_cast<long long>(calls.size());
    const long long cap = (static_cast<long long>(limit) - 100 * n) / (2 * n);
    return encode(static_cast<std::size_t>(std::max(0LL, cap)));
}

OntologyBatcher::Judgment OntologyBatcher::Judgment::fromCalls(std::optional<AssignmentPatch> patch,
                                                               const std::vector<StageCall>& calls,
                                                               std::optional<std::string> failure,
                                                               const std::string& fallbackModel) {
    Judgment j;
    j.model = calls.empty() ? fallbackModel : calls.back().model;
    std::vector<std::string> systems, users;
    for (const auto& call : calls) {
        j.promptTokens += call.promptTokens;
        j.completionTokens += call.completionTokens;
        systems.push_back("[" + call.stage + "]\n" + call.system);
        users.push_back("[" + call.stage + "]\n" + call.user);
    }
    j.raw = stageRaw(calls, kRawLimit);
    j.system = Text::joined(systems, "\n\n");
    j.user = Text::joined(users, "\n\n");
    j.patch = std::move(patch);
    j.failure = std::move(failure);
    return j;
}

// ---- the organizer object

OntologyBatcher::OntologyBatcher(TLDatabase& db, std::shared_ptr<LLMClient> llm, BatchConfig config,
                                 std::optional<ActivityJudging> activityJudge, std::string home,
                                 RuleClassifier::FileExists fileExists, Clock clock)
    : db_(db), store_(db), home_(std::move(home)), fileExists_(std::move(fileExists)), clock_(std::move(clock)) {
    settings_.llm = std::move(llm);
    settings_.activityJudge = std::move(activityJudge);
    settings_.config = config;
}

OntologyBatcher::Settings OntologyBatcher::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void OntologyBatcher::setScreenCards(bool on) {
    std::lock_guard lock(mutex_);
    settings_.config.screenCards = on;
}

void OntologyBatcher::setLLM(std::shared_ptr<LLMClient> llm) {
    std::lock_guard lock(mutex_);
    settings_.llm = std::move(llm);
    resetRetry();
}

void OntologyBatcher::resetRetry() {
    // Another model or connection may well judge the window that failed.
    failures_ = 0;
    nextAllowedAt_ = 0;
    failingWindow_.reset();
    windowAttempts_ = 0;
}

void OntologyBatcher::setUpcomingEvents(UpcomingEvents events) {
    std::lock_guard lock(mutex_);
    settings_.upcomingEvents = std::move(events);
}

void OntologyBatcher::setModels(std::shared_ptr<LLMClient> organizer, ActivityJudging judge) {
    std::lock_guard lock(mutex_);
    settings_.llm = std::move(organizer);
    settings_.activityJudge = std::move(judge);
    resetRetry();
}

void OntologyBatcher::setFollowUps(BatchFollowUps steps) {
    std::lock_guard lock(mutex_);
    settings_.followUps = std::move(steps);
}

std::int64_t OntologyBatcher::failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
}

double OntologyBatcher::nextAllowedAt() const {
    std::lock_guard lock(mutex_);
    return nextAllowedAt_;
}

BatchConfig OntologyBatcher::config() const {
    std::lock_guard lock(mutex_);
    return settings_.config;
}

void OntologyBatcher::advanceRetry(double now) {
    std::lock_guard lock(mutex_);
    ++failures_;
    const double delay = 60.0 * std::pow(2.0, static_cast<double>(std::min<std::int64_t>(failures_ - 1, 40)));
    nextAllowedAt_ = now + std::min(settings_.config.maxBackoff, delay);
}

void OntologyBatcher::skippedStep(const char* step) {
    {
        std::lock_guard lock(mutex_);
        if (!reportedMissing_.insert(step).second) return;
    }
    AppLog::write(std::string(step) + " 단계가 연결되지 않아 건너뜀");
}

BatchOutcome OntologyBatcher::runIfDue(bool force, std::stop_token stop) {
    bool expected = false;
    if (!running_.compare_exchange_strong(expected, true)) return BatchOutcome::skipped("이미 실행 중");
    struct Reset {
        std::atomic<bool>& flag;
        ~Reset() { flag.store(false); }
    } reset{running_};
    try {
        return run(force, stop);
    } catch (...) {
        return BatchOutcome::failed(exceptionText(std::current_exception()));
    }
}

BatchOutcome OntologyBatcher::run(bool force, std::stop_token stop) {
    const double now = clock_();
    {
        std::lock_guard lock(mutex_);
        if (!force && now < nextAllowedAt_)
            return BatchOutcome::skipped("재시도 대기 중 (" + truncatedSeconds(nextAllowedAt_ - now) + "초 남음)");
    }
    const BatchConfig config = settings().config;

    auto queue = store_.unprocessed(static_cast<int>(config.fetchLimit));
    if (queue.empty()) return BatchOutcome::skipped("미처리 행 없음");
    const Observation first = queue.front();
    if (!force && now - first.ts < config.minAge)
        return BatchOutcome::skipped("가장 오래된 행이 아직 " + truncatedSeconds(config.minAge) + "초가 안 됨");

    std::size_t count = 0;
    while (count < queue.size() && queue[count].ts <= first.ts + config.maxWindow) ++count;
    double provisionalEnd = count < queue.size() ? queue[count].ts : now;
    if (!force && count == queue.size() && count >= 2 && now - queue[count - 1].ts < config.maxGap) {
        provisionalEnd = queue[count - 1].ts;
        --count;
    }
    std::vector<Observation> window(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(count));
    queue.clear();
    const Observation last = window.back();

    double windowEnd = provisionalEnd;
    if (auto next = store_.nextObservationTs(last); next && *next < provisionalEnd) windowEnd = *next;
    // Rows judged later than their neighbours must not end before they began.
    windowEnd = std::max(windowEnd, last.ts);

    const auto idle = store_.idleSpans(first.ts, windowEnd);
    std::vector<std::int64_t> textIds;
    for (const auto& o : window)
        if (o.textId && std::find(textIds.begin(), textIds.end(), *o.textId) == textIds.end())
            textIds.push_back(*o.textId);
    const auto texts = textIds.empty() ? std::map<std::int64_t, std::string>{} : store_.texts(textIds);

    auto rows = EventCompressor::compress(window, idle, texts, windowEnd, home_, fileExists_,
                                          static_cast<int>(config.maxRows), config.maxGap,
                                          static_cast<int>(config.snippetChars), static_cast<int>(config.snippetTopN));
    if (std::none_of(rows.begin(), rows.end(), [](const ActivityRow& r) { return !r.observationIds.empty(); }))
        return BatchOutcome::skipped("압축 결과 없음");

    std::vector<ChatMessage> chats;
    try {
        chats = store_.unprocessedChatMessages(windowEnd, first.ts - kDay);
    } catch (const std::exception&) {
    }
    std::vector<Recording> recordings;
    try {
        recordings = RecordingStore(db_).unprocessed(windowEnd, first.ts - kDay);
    } catch (const std::exception&) {
    }
    rows = EventCompressor::merge(std::move(rows), chats, recordings, home_, fileExists_,
                                  static_cast<int>(config.snippetChars));

    const auto openTasks = db_.read([&](Connection& c) { return GraphTx(c).openTasks(40, now - kWeek); });

    Judged judged = judgeRows(rows, openTasks, window, now, stop);
    if (judged.failure) return recordFailure(*judged.failure, first, last, rows, now);

    const Judgment& j = judged.judgment;
    if (!j.patch || j.patch->rows.empty())
        return recordFailure(Failure::of(j.failure.value_or("LLM 응답에 행 배정이 없음"), j, j.windowsFault), first,
                             last, rows, now);

    ApplyStats stats;
    try {
        // What the write compares against is worked out before it, so that
        // the collectors' writes wait for as little as can be.
        const AssignmentApplier applier;
        db_.read([&](Connection& c) { applier.prepareTitles(c); });
        stats = db_.write([&](Connection& c) {
            GraphTx tx(c);
            auto applied = applier.apply(*j.patch, judged.rows, tx, now, true);
            if (judged.deferred > 0) applied.stats.deferredJudgmentRows = judged.deferred;

            BatchRecord batch;
            batch.startedAt = now;
            batch.finishedAt = systemNow();
            batch.fromObs = first.id;
            batch.toObs = last.id;
            batch.rowCount = static_cast<std::int64_t>(judged.rows.size());
            batch.status = "ok";
            batch.model = j.model;
            batch.promptTokens = j.promptTokens;
            batch.completionTokens = j.completionTokens;
            batch.rawResponse = cut(j.raw, kRawLimit);
            batch.stats = applied.stats.toJSON();
            batch.userPrompt = j.user;
            batch.llmPatch = j.patch->prettyJSON();
            batch.appliedPatch = describe(applied.assignments, tx);
            batch.systemPromptHash = ConsolidationStore::storePrompt(j.system, c);
            batch.insert(c);
            const std::int64_t batchId = *batch.id;

            EventStore::mark(c, collect(judged.rows, &ActivityRow::observationIds), batchId);
            EventStore::markChats(c, collect(judged.rows, &ActivityRow::chatMessageIds), batchId);
            RecordingStore::mark(c, collect(judged.rows, &ActivityRow::recordingIds), batchId);
            // Rows decided alike are written together: one statement for
            // each decision rather than one for each row.
            using Decision = std::tuple<std::optional<std::int64_t>, bool, bool, std::optional<std::string>>;
            std::map<Decision, std::vector<std::int64_t>> observations;
            std::map<std::optional<std::int64_t>, std::vector<std::int64_t>> chats, recordings;
            const auto add = [](std::vector<std::int64_t>& to, const std::vector<std::int64_t>& ids) {
                to.insert(to.end(), ids.begin(), ids.end());
            };
            for (const auto& a : applied.assignments) {
                if (!a.row.observationIds.empty())
                    add(observations[Decision{a.taskId, a.resource, a.offTask, a.reason}], a.row.observationIds);
                if (!a.row.chatMessageIds.empty()) add(chats[a.taskId], a.row.chatMessageIds);
                if (!a.row.recordingIds.empty()) add(recordings[a.taskId], a.row.recordingIds);
            }
            for (const auto& [d, ids] : observations)
                EventStore::assign(c, ids, std::get<0>(d), std::get<1>(d), std::get<2>(d), std::get<3>(d));
            for (const auto& [task, ids] : chats) EventStore::assignChats(c, ids, task);
            for (const auto& [task, ids] : recordings) RecordingStore::assign(c, ids, task);
            return applied.stats;
        });
    } catch (...) {
        const auto error = std::current_exception();
        return recordFailure(Failure::of("행 배정 반영 실패: " + exceptionText(error), j, windowsOwnFault(error)),
                             first, last, rows, now);
    }

    {
        // Rows left for later are no failure: the batch made progress, and a
        // row no judge decides is given up through the window count instead.
        std::lock_guard lock(mutex_);
        resetRetry();
    }

    Settings s = settings();
    if (s.config.findEvents) findEvents(judged.rows, judged.cards, now, stop);
    if (stats.tasksCreated >= 1) {
        if (s.followUps.mergeTasks) {
            try {
                auto result = s.followUps.mergeTasks(db_, *s.llm, now - kWeek, now, false, "");
                if (result.retired >= 1)
                    AppLog::write("목표가 아닌 업무 " + std::to_string(result.retired) + "개를 업무 외로 돌림");
                stats.tasksMerged = result.merged;
            } catch (...) {
            }
        } else {
            skippedStep("업무 합치기");
        }
    }
    if (s.config.themes) assignThemes(now);
    return BatchOutcome::ok(stats);
}

OntologyBatcher::Judged OntologyBatcher::judgeRows(const std::vector<ActivityRow>& rows,
                                                   const std::vector<TaskDigest>& openTasks,
                                                   const std::vector<Observation>& window, double now,
                                                   std::stop_token stop) {
    Settings s = settings();
    const std::string fallbackModel = s.llm->modelName();
    const std::string zone = DateText::currentTimeZoneId();
    Judged out;
    auto visionClient = [&]() -> VisionLLMClient* {
        Settings current = settings();
        if (!current.config.screenCards) return nullptr;
        return dynamic_cast<VisionLLMClient*>(current.llm.get());
    };
    try {
        if (!s.activityJudge) {
            if (auto* vision = visionClient()) out.cards = makeCards(rows, window, *vision, now, stop);
            out.judgment = judge(rows, openTasks, out.cards, now, stop);
            out.rows = rows;
            return out;
        }
        JudgeInput input;
        input.rows = rows;
        input.openTasks = openTasks;
        input.now = now;
        input.timeZone = zone;
        JudgeState state = StagedPipeline::decideSeparately(input, *s.activityJudge, stop);
        std::set<int> decided;
        for (const auto& r : state.input.rows) decided.insert(r.row);
        std::vector<int> deferred;
        bool deferredObservation = false;
        for (const auto& r : rows)
            if (!decided.contains(r.row)) {
                deferred.push_back(r.row);
                deferredObservation = deferredObservation || !r.observationIds.empty();
            }
        if (!deferred.empty() && !deferredObservation)
            throw PipelineError::incomplete("판단 모델", deferred, state.calls);
        if (auto* vision = visionClient()) {
            out.cards = makeCards(state.input.rows, window, *vision, now, stop);
            state.input.cards = out.cards;
        }
        state = StagedPipeline::organizeDecisions(std::move(state), *settings().llm, stop);
        out.judgment = Judgment::fromCalls(StagedPipeline::patch(state), state.calls, std::nullopt, fallbackModel);
        out.rows = state.input.rows;
        out.deferred = static_cast<std::int64_t>(rows.size() - out.rows.size());
        return out;
    } catch (const PipelineError& e) {
        const Judgment j = Judgment::fromCalls(std::nullopt, e.calls(), e.description(), fallbackModel);
        Failure f = Failure::of(e.description(), j, windowsOwnFault(std::current_exception()));
        if (e.kase() == PipelineError::Case::incomplete) f.undecided = e.missing();
        out.failure = std::move(f);
    } catch (...) {
        Failure f;
        f.message = exceptionText(std::current_exception());
        f.windowsFault = windowsOwnFault(std::current_exception());
        f.model = fallbackModel;
        if (settings().config.pipeline == BatchPipeline::single)
            f.prompt = OntologyPrompt::build(rows, openTasks, now, zone, out.cards);
        out.failure = std::move(f);
    }
    return out;
}

OntologyBatcher::Judgment OntologyBatcher::judge(const std::vector<ActivityRow>& rows,
                                                 const std::vector<TaskDigest>& openTasks, const CardsByRow& cards,
                                                 double now, std::stop_token stop) {
    Settings s = settings();
    const std::string zone = DateText::currentTimeZoneId();
    if (s.config.pipeline == BatchPipeline::staged) {
        JudgeInput input;
        input.rows = rows;
        input.openTasks = openTasks;
        input.cards = cards;
        input.now = now;
        input.timeZone = zone;
        FlowGraphRunner runner;
        try {
            auto outcome = StagedPipeline::run(input, *s.llm, runner, stop);
            return Judgment::fromCalls(std::move(outcome.patch), outcome.calls, std::nullopt, s.llm->modelName());
        } catch (const PipelineError& e) {
            auto j = Judgment::fromCalls(std::nullopt, e.calls(), e.description(), s.llm->modelName());
            j.windowsFault = windowsOwnFault(std::current_exception());
            return j;
        }
    }
    auto [system, user] = OntologyPrompt::build(rows, openTasks, now, zone, cards);
    const LLMResult result = s.llm->callFunction(system, user, AssignmentSchema::tool(), stop);
    Judgment j;
    j.patch = AssignmentPatch::decodeLenient(result.arguments);
    j.model = result.model;
    j.promptTokens = result.promptTokens;
    j.completionTokens = result.completionTokens;
    j.raw = result.raw;
    j.system = std::move(system);
    j.user = std::move(user);
    return j;
}

BatchOutcome OntologyBatcher::recordFailure(const Failure& failure, const Observation& first,
                                            const Observation& last, const std::vector<ActivityRow>& rows,
                                            double now) {
    bool giveUp = false;
    if (failure.windowsFault) {
        std::lock_guard lock(mutex_);
        if (failingWindow_ == first.id)
            ++windowAttempts_;
        else {
            failingWindow_ = first.id;
            windowAttempts_ = 1;
        }
        giveUp = windowAttempts_ >= maxWindowAttempts;
    }
    std::string message = failure.message;
    std::vector<ActivityRow> givenUp;
    if (giveUp) {
        for (const auto& r : rows)
            if (failure.undecided.empty() ||
                std::find(failure.undecided.begin(), failure.undecided.end(), r.row) != failure.undecided.end())
                givenUp.push_back(r);
        message = "판정 포기 (" + std::to_string(maxWindowAttempts) + "회 실패): " + message;
    }

    db_.write([&](Connection& c) {
        BatchRecord batch;
        batch.startedAt = now;
        batch.finishedAt = systemNow();
        batch.fromObs = first.id;
        batch.toObs = last.id;
        batch.rowCount = static_cast<std::int64_t>(rows.size());
        batch.status = giveUp ? "given_up" : "failed";
        batch.model = failure.model;
        batch.promptTokens = failure.promptTokens;
        batch.completionTokens = failure.completionTokens;
        batch.error = cut(message, kErrorLimit);
        if (failure.raw) batch.rawResponse = cut(*failure.raw, kRawLimit);
        if (failure.prompt) {
            batch.userPrompt = failure.prompt->second;
            batch.systemPromptHash = ConsolidationStore::storePrompt(failure.prompt->first, c);
        }
        batch.insert(c);
        if (!givenUp.empty()) {
            // The given-up batch takes these rows off the queue; its error says
            // why, the activity log lists them under it, and reopening the
            // batch puts them back.
            EventStore::mark(c, collect(givenUp, &ActivityRow::observationIds), *batch.id);
            EventStore::markChats(c, collect(givenUp, &ActivityRow::chatMessageIds), *batch.id);
            RecordingStore::mark(c, collect(givenUp, &ActivityRow::recordingIds), *batch.id);
        }
    });
    if (giveUp) {
        AppLog::write("행 " + std::to_string(givenUp.size()) + "개 판정 포기: " + failure.message);
        std::lock_guard lock(mutex_);
        failingWindow_.reset();
        windowAttempts_ = 0;
    }
    advanceRetry(now);
    return BatchOutcome::failed(message);
}

std::string OntologyBatcher::describe(const std::vector<RowAssignment>& assignments, GraphTx& tx) {
    std::vector<std::string> lines{"row | task | resource"};
    std::map<std::int64_t, std::string> titles;
    for (const auto& a : assignments) {
        std::string label;
        if (a.offTask)
            label = "(이탈)";
        else if (!a.taskId)
            label = "-";
        else if (auto it = titles.find(*a.taskId); it != titles.end())
            label = it->second;
        else {
            label = "#" + std::to_string(*a.taskId);
            try {
                if (auto node = tx.node(*a.taskId)) label = node->title;
            } catch (const std::exception&) {
            }
            titles.emplace(*a.taskId, label);
        }
        std::string line = std::to_string(a.row.row) + " | " + label;
        if (!a.resource) line += " | 자료 아님";
        if (a.reason) line += " | " + *a.reason;
        lines.push_back(std::move(line));
    }
    return Text::joined(lines, "\n");
}

CardsByRow OntologyBatcher::makeCards(const std::vector<ActivityRow>& rows, const std::vector<Observation>& window,
                                      VisionLLMClient& llm, double now, std::stop_token stop) {
    std::map<std::int64_t, KeyframeSelector::Shot> shots;
    for (const auto& o : window)
        if (o.id && o.screenshotPath && o.screenHash && fileExists_(*o.screenshotPath))
            shots.emplace(*o.id, KeyframeSelector::Shot{*o.id, o.ts, *o.screenshotPath,
                                                        static_cast<std::uint64_t>(*o.screenHash)});
    const auto groups = KeyframeSelector::select(rows, shots, 5);
    if (groups.empty()) return {};

    const double reuseWindow = settings().config.cardReuseWindow;
    std::vector<std::pair<std::size_t, ScreenCard>> reused;
    std::vector<std::size_t> needed;
    try {
        db_.read([&](Connection& c) {
            for (std::size_t i = 0; i < groups.size(); ++i) {
                const auto& g = groups[i];
                if (auto card = ScreenCardStore::linkedCard(c, g.observationIds)) {
                    reused.emplace_back(i, std::move(*card));
                    continue;
                }
                const auto hash = g.representative().hash;
                bool found = false;
                for (auto& card : ScreenCardStore::recentCards(c, g.appBundle, g.title, g.uri, g.start - reuseWindow))
                    if (KeyframeSelector::distance(static_cast<std::uint64_t>(card.screenHash), hash) <=
                        KeyframeSelector::sameScreenDistance) {
                        reused.emplace_back(i, std::move(card));
                        found = true;
                        break;
                    }
                if (!found) needed.push_back(i);
            }
        });
    } catch (...) {
        AppLog::write(std::string("카드 재사용 조회 실패: ") + exceptionText(std::current_exception()));
        reused.clear();
        needed.clear();
        for (std::size_t i = 0; i < groups.size(); ++i) needed.push_back(i);
    }
    if (needed.size() > kMaxNewCards) needed.resize(kMaxNewCards);

    std::vector<std::pair<std::size_t, CardMaker::Draft>> made;
    if (!needed.empty()) {
        std::vector<KeyframeSelector::Group> sent;
        for (auto i : needed) sent.push_back(groups[i]);
        try {
            auto result = CardMaker::make(
                sent, llm, [](const std::string& path) { return CardMaker::loadImage(path, CardMaker::imageWidth); },
                stop);
            for (std::size_t k = 0; k < result.drafts.size(); ++k)
                if (result.drafts[k]) made.emplace_back(needed[k], std::move(*result.drafts[k]));
            if (result.result)
                AppLog::write("화면 카드 " + std::to_string(made.size()) + "/" + std::to_string(sent.size()) +
                              "장 (재사용 " + std::to_string(reused.size()) + ") 토큰 " +
                              std::to_string(result.result->promptTokens) + "+" +
                              std::to_string(result.result->completionTokens));
        } catch (...) {
            AppLog::write("화면 카드 실패 (카드 없이 계속): " + Text::prefix(exceptionText(std::current_exception()), 200));
            made.clear();
        }
    }

    CardsByRow cards;
    try {
        cards = db_.write([&](Connection& c) {
            CardsByRow out;
            for (const auto& [i, card] : reused) {
                const auto& g = groups[i];
                ScreenCardStore::extend(c, *card.id, g.end);
                ScreenCardStore::link(c, g.observationIds, *card.id);
                for (int row : g.rows) out[row].push_back(card);
            }
            for (const auto& [i, draft] : made) {
                const auto& g = groups[i];
                const auto& key = g.representative();
                ScreenCard card;
                card.tsStart = g.start;
                card.tsEnd = g.end;
                card.screenHash = static_cast<std::int64_t>(key.hash);
                card.screenshotPath = key.path;
                card.appBundle = g.appBundle;
                card.appName = g.appName;
                card.windowTitle = g.title;
                card.uri = g.uri;
                card.activity = draft.activity;
                card.content = Text::joined(draft.content, "\n");
                card.kind = draft.kind;
                card.entities = CardMaker::entitiesJSON(draft.entities);
                card.createdAt = now;
                card = ScreenCardStore::insert(c, std::move(card));
                if (!card.id) continue;
                ScreenCardStore::link(c, g.observationIds, *card.id);
                for (int row : g.rows) out[row].push_back(card);
            }
            return out;
        });
    } catch (...) {
        AppLog::write("카드 저장 실패: " + exceptionText(std::current_exception()));
        return {};
    }
    for (auto& [row, list] : cards)
        std::stable_sort(list.begin(), list.end(),
                         [](const ScreenCard& a, const ScreenCard& b) { return a.tsStart < b.tsStart; });
    return cards;
}

void OntologyBatcher::findEvents(const std::vector<ActivityRow>& rows, const CardsByRow& cards, double now,
                                 std::stop_token) {
    Settings s = settings();
    if (!s.followUps.findEvents) {
        skippedStep("일정 찾기");
        return;
    }
    const PeriodCalendar calendar = PeriodCalendar::current();
    const double dayStart = calendar.dayStart(calendar.day(now)).value_or(now);
    std::vector<BatchFollowUps::KnownEvent> known;
    try {
        if (s.upcomingEvents) known = s.upcomingEvents(dayStart, dayStart + 5184000);
        const auto ids =
            s.followUps.findEvents(db_, *s.llm, rows, cards, known, now, DateText::currentTimeZoneId());
        if (!ids.empty()) AppLog::write("일정 제안 " + std::to_string(ids.size()) + "개를 찾음");
    } catch (...) {
        AppLog::write("일정 찾기 실패: " + exceptionText(std::current_exception()));
    }
}

std::optional<BatchFollowUps::ThemeOutcome> OntologyBatcher::assignThemes(std::optional<double> now) {
    Settings s = settings();
    if (!s.config.themes) return std::nullopt;
    if (!s.followUps.assignThemes) {
        skippedStep("분야 붙이기");
        return std::nullopt;
    }
    const double t = now ? *now : clock_();
    try {
        auto outcome = s.followUps.assignThemes(db_, *s.llm, t, false);
        if (!outcome) return std::nullopt;
        std::string line = "분야: 업무 " + std::to_string(outcome->themed) + "개에 붙임, 종류 " +
                           std::to_string(outcome->retyped) + "개 다시 붙임";
        if (!outcome->created.empty()) line += ", 새 분야 " + Text::joined(outcome->created, ", ");
        if (outcome->skipped > 0) line += ", 다음에 다시 " + std::to_string(outcome->skipped) + "개";
        AppLog::write(line);
        return outcome;
    } catch (...) {
        AppLog::write("분야 붙이기 실패: " + exceptionText(std::current_exception()));
        return std::nullopt;
    }
}

}  // namespace tessaloom
