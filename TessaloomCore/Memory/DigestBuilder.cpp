#include "TessaloomCore/Memory/DigestBuilder.hpp"

#include "TessaloomCore/LLM/LLMClient.hpp"
#include "TessaloomCore/Memory/DigestInput.hpp"
#include "TessaloomCore/Memory/DigestPrompt.hpp"
#include "TessaloomCore/Memory/DigestStore.hpp"
#include "TessaloomCore/Memory/DigestValidator.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Support/LenientJSON.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/SecretText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <set>

namespace tessaloom {

std::string DigestBuilder::normalized(std::string_view data) {
    auto parsed = LenientJSON::parse(data);
    if (!parsed) return std::string(data);
    auto value = LenientJSON::unwrapStrings(*parsed);
    if (!value.is_object() && !value.is_array()) return std::string(data);
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return std::string(data);
    }
}

DigestContent DigestBuilder::deterministic(const DigestInput& input) {
    std::vector<std::string> summaries;
    std::set<std::string> seen;
    const auto add = [&](const std::string& s) {
        if (!s.empty() && seen.insert(s).second) summaries.push_back(s);
    };
    for (const auto& session : input.sessions)
        for (const auto& s : session.summaries) add(s);
    for (const auto& w : input.weeks) add(w.summary);

    DigestContent c;
    std::string summary = input.task.title + " 업무 기록이 " + input.time + " 있습니다.";
    if (!summaries.empty()) summary += " " + summaries.front();
    c.summary = Text::prefix(summary, 600);
    const std::size_t progress = input.metrics.activeSeconds < minNarratedSeconds ? 3 : 8;
    for (std::size_t i = 0; i < summaries.size() && i < progress; ++i)
        c.progress.push_back({Text::prefix(summaries[i], 300), "in_progress", std::nullopt, {input.task.key}});
    for (std::size_t i = 0; i < input.problems.size() && i < 8; ++i)
        c.problems.push_back({input.problems[i].text, std::nullopt, input.problems[i].state, {input.problems[i].key}});
    for (const auto& l : input.laterItems) {
        if (c.openItems.size() >= 8) break;
        if (l.state == "open") c.openItems.push_back({l.text, std::nullopt, std::nullopt, {l.key}});
    }
    c.numbersUsed.push_back({"active_seconds", input.metrics.activeSeconds});
    return c;
}

namespace {

bool isDecodingFailure(const std::exception& e) {
    if (auto llm = dynamic_cast<const LLMError*>(&e)) return llm->kase() == LLMError::Case::noJSON;
    return dynamic_cast<const JSONError*>(&e) != nullptr;
}

}  // namespace

DigestBuilder::Outcome DigestBuilder::build(const TLDatabase& db, const PeriodCalendar::Period& period,
                                            const std::string& taskKey, LLMClient* llm, bool narrate, double now,
                                            bool& llmFailed, std::stop_token stop) const {
    struct Read {
        std::optional<DigestInput> input;
        std::optional<Digest> stored;
    };
    auto read = db.read([&](Connection& c) {
        Read r;
        r.input = DigestInput::build(c, period, taskKey, ledger);
        if (r.input) r.stored = DigestStore::find(c, period.level, period.id, taskKey);
        return r;
    });
    if (!read.input) return Outcome::skipped;
    const DigestInput& input = *read.input;
    const auto& stored = read.stored;
    if (stored && stored->status == Digest::Status::edited) return Outcome::edited;
    const std::string hash = input.hash(DigestPrompt::version);
    const bool sameInput = stored && stored->inputHash == hash;
    if (sameInput && stored->status == Digest::Status::verified) return Outcome::unchanged;
    const std::int64_t carried = sameInput ? stored->attempts : 0;
    const DigestContent draft = deterministic(input);

    const auto write = [&](const DigestContent& content, Digest::Status status, std::optional<std::string> model,
                           std::int64_t attempts) {
        Digest d;
        d.id = stored ? stored->id : std::nullopt;
        d.level = period.level;
        d.period = period.id;
        d.periodStart = period.start;
        d.periodEnd = period.end;
        d.tz = ledger.calendar.timeZone();
        d.taskKey = taskKey;
        d.title = Digest::titleFor(period.level, input.task.title, period.id);
        d.body = DigestRenderer::body(content, input.metrics);
        d.content = content;
        d.metrics = input.metrics;
        d.anchors = input.anchors;
        d.status = status;
        d.model = std::move(model);
        d.promptVersion = DigestPrompt::version;
        d.inputHash = hash;
        d.attempts = attempts;
        d.createdAt = stored ? stored->createdAt : now;
        if (status == Digest::Status::verified) d.verifiedAt = now;
        // The user may have edited the digest while the model was narrating.
        const auto id = db.write([&](Connection& c) { return DigestStore::saveUnlessEdited(c, d); });
        if (!id) return Outcome::edited;
        return status == Digest::Status::verified ? Outcome::verified : Outcome::draft;
    };

    if (!narrate || input.metrics.activeSeconds < minNarratedSeconds)
        return write(draft, Digest::Status::verified, std::nullopt, 0);
    if (carried >= maxAttempts) return Outcome::unchanged;
    if (!llm || llmFailed) return write(draft, Digest::Status::draft, std::nullopt, carried);

    const std::string user = DigestPrompt::user(input);
    const ToolSpec tool = DigestPrompt::tool();
    bool retried = false;
    while (true) {
        std::optional<std::pair<DigestContent, std::string>> answer;
        try {
            LLMResult result = llm->callFunction(DigestPrompt::system, user, tool, stop);
            if (auto content = DigestContent::fromJSON(normalized(result.arguments)))
                answer.emplace(std::move(*content), std::move(result.model));
        } catch (const CancellationError&) {
            throw;
        } catch (const std::exception& e) {
            // A stop is no unreachable model: no draft is written for it.
            throwIfCancelled(stop);
            if (!isDecodingFailure(e)) {
                llmFailed = true;
                AppLog::write("다이제스트 서술 실패 (LLM 연결): " +
                              Text::prefix(SecretText::masked(std::string(e.what())), 160));
                return write(draft, Digest::Status::draft, std::nullopt, carried + (retried ? 1 : 0));
            }
        }
        if (answer) {
            const auto reasons = DigestValidator::problems(answer->first, input);
            if (reasons.empty())
                return write(answer->first, Digest::Status::verified, answer->second, 0);
            std::vector<std::string> first(reasons.begin(), reasons.begin() + std::min<std::size_t>(3, reasons.size()));
            // The task by its key: a title cut short here could not be
            // found again when the task is erased.
            AppLog::write("다이제스트 검증 실패 (" + taskKey + " " + period.id + "): " + Text::joined(first, "; "));
        }
        if (retried) return write(draft, Digest::Status::draft, std::nullopt, carried + 1);
        retried = true;
    }
}

}  // namespace tessaloom
