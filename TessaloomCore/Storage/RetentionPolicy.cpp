#include "TessaloomCore/Storage/RetentionPolicy.hpp"

#include "TessaloomCore/Storage/Connection.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace tessaloom {

const RetentionPolicy RetentionPolicy::standard{};

namespace {

constexpr const char* kStateKey = "retention_policy";

struct ItemInfo {
    const char* raw;
    const char* jsonKey;
    std::optional<int> RetentionPolicy::*field;
    RetentionPolicy::Range range;
    const char* title;
    const char* detail;
};

const ItemInfo& info(RetentionPolicy::Item item) {
    static const ItemInfo table[] = {
        {"screenText", "screenTextDays", &RetentionPolicy::screenTextDays, {7, 365}, "화면 텍스트",
         "화면에서 읽은 글자와 검색 색인. 지운 뒤에는 주간 요약과 화면 카드가 남아요."},
        {"batchLog", "batchLogDays", &RetentionPolicy::batchLogDays, {7, 365}, "정리 기록 원문",
         "정리할 때 AI와 주고받은 프롬프트·응답 전문. 토큰·오류 같은 통계는 남아요."},
        {"observations", "observationDays", &RetentionPolicy::observationDays, {7, 1095},
         "활동 기록(앱·창 제목·주소)", "언제 어떤 앱·창·주소를 봤는지. 지운 뒤에도 업무별 사용 시간은 남아요."},
        {"screenCards", "screenCardDays", &RetentionPolicy::screenCardDays, {30, 1095}, "화면 카드",
         "대표 화면을 AI가 읽은 요약. 지운 뒤에는 월간 요약이 남아요."},
        {"aiRequests", "aiRequestDays", &RetentionPolicy::aiRequestDays, {30, 1095}, "AI 도구 요청",
         "Claude Code·Codex에 보낸 요청. 지운 뒤에는 주간 요약의 요청 목록이 남아요."},
        {"fileEvents", "fileEventDays", &RetentionPolicy::fileEventDays, {30, 1095}, "파일 기록과 정리 제안",
         "내려받은 파일 기록과 폴더 제안."},
    };
    return table[static_cast<int>(item)];
}

struct PresetInfo {
    const char* raw;
    const char* title;
    std::optional<int> screenTextDays;
};

const PresetInfo& info(RetentionPolicy::Preset preset) {
    static const PresetInfo table[] = {
        {"light", "가볍게", 14},
        {"standard", "기본", 30},
        {"long", "길게", 90},
        {"keepRaw", "원문 무기한", std::nullopt},
    };
    return table[static_cast<int>(preset)];
}

// Forever counts as longer than any number of days.
bool shorter(const std::optional<int>& a, const std::optional<int>& b) {
    if (!a) return false;
    if (!b) return true;
    return *a < *b;
}

}  // namespace

std::string_view toString(RetentionPolicy::Item item) { return info(item).raw; }

std::optional<RetentionPolicy::Item> retentionItem(std::string_view raw) {
    for (auto item : RetentionPolicy::allItems)
        if (toString(item) == raw) return item;
    return std::nullopt;
}

std::string_view toString(RetentionPolicy::Preset preset) { return info(preset).raw; }

namespace RetentionText {
std::string_view title(RetentionPolicy::Item item) { return info(item).title; }
std::string_view detail(RetentionPolicy::Item item) { return info(item).detail; }
RetentionPolicy::Range range(RetentionPolicy::Item item) { return info(item).range; }
std::string_view title(RetentionPolicy::Preset preset) { return info(preset).title; }
std::optional<int> screenTextDays(RetentionPolicy::Preset preset) { return info(preset).screenTextDays; }
}  // namespace RetentionText

std::optional<int> RetentionPolicy::days(Item item) const { return this->*info(item).field; }

void RetentionPolicy::setDays(Item item, std::optional<int> value) {
    this->*info(item).field = value;
    *this = normalized(item);
}

RetentionPolicy RetentionPolicy::normalized(std::optional<Item> changed) const {
    RetentionPolicy p = *this;
    for (auto item : allItems) {
        auto& v = p.*info(item).field;
        if (v) v = std::min(std::max(*v, info(item).range.lower), info(item).range.upper);
    }
    if (shorter(p.observationDays, p.screenTextDays)) {
        if (changed == Item::observations)
            p.screenTextDays = p.observationDays;
        else
            p.observationDays = p.screenTextDays;
    }
    p.graceDays = std::min(std::max(p.graceDays, graceRange.lower), graceRange.upper);
    return p;
}

std::optional<RetentionPolicy::Preset> RetentionPolicy::preset() const {
    for (auto p : allPresets)
        if (info(p).screenTextDays == screenTextDays) return p;
    return std::nullopt;
}

void RetentionPolicy::apply(Preset preset) {
    screenTextDays = info(preset).screenTextDays;
    *this = normalized(Item::screenText);
}

std::string RetentionPolicy::encoded() const {
    nlohmann::json j = nlohmann::json::object();
    for (auto item : allItems) {
        const auto& v = this->*info(item).field;
        j[info(item).jsonKey] = v ? nlohmann::json(*v) : nlohmann::json(nullptr);
    }
    j["graceDays"] = graceDays;
    j["narrateDigests"] = narrateDigests;
    return j.dump();
}

std::optional<RetentionPolicy> RetentionPolicy::decode(std::string_view text) {
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    RetentionPolicy p;
    for (auto item : allItems) {
        auto it = j.find(info(item).jsonKey);
        if (it == j.end()) continue;
        if (it->is_null()) {
            p.*info(item).field = std::nullopt;
        } else if (it->is_number_integer()) {
            const auto n = it->get<std::int64_t>();
            p.*info(item).field = static_cast<int>(std::clamp<std::int64_t>(n, -1'000'000, 1'000'000));
        } else {
            return std::nullopt;
        }
    }
    if (auto it = j.find("graceDays"); it != j.end() && !it->is_null()) {
        if (!it->is_number_integer()) return std::nullopt;
        p.graceDays = static_cast<int>(std::clamp<std::int64_t>(it->get<std::int64_t>(), -1'000'000, 1'000'000));
    }
    if (auto it = j.find("narrateDigests"); it != j.end() && !it->is_null()) {
        if (!it->is_boolean()) return std::nullopt;
        p.narrateDigests = it->get<bool>();
    }
    return p;
}

RetentionPolicy RetentionPolicy::load(Connection& c) {
    auto q = c.prepare("SELECT value FROM consolidation_state WHERE key = ?");
    q.bind(1, kStateKey);
    if (!q.step()) return standard;
    const auto text = q.optText(0);
    if (!text) return standard;
    const auto decoded = decode(*text);
    return decoded ? decoded->normalized(std::nullopt) : standard;
}

void RetentionPolicy::save(Connection& c) const {
    c.run("INSERT INTO consolidation_state(key, value) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET value = "
          "excluded.value",
          kStateKey, normalized(std::nullopt).encoded());
}

}  // namespace tessaloom
