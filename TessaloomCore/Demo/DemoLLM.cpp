#include "TessaloomCore/Demo/DemoLLM.hpp"

#include "TessaloomCore/Demo/DemoScenarios.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>

namespace tessaloom {

namespace {

using json = nlohmann::json;

const std::map<std::string, DemoLLM::Profile>& profiles() {
    static const std::map<std::string, DemoLLM::Profile> p = {
        {"study", {"AI기초수학 3주차 복습", "복습", {"선형대수", "고유값 분해"},
                   "3주차 강의 자료와 영상을 보고 고유값 분해를 노트와 Colab 실습으로 정리"}},
        {"paperwork", {"프로젝트 중간보고서 작성", "문서작성", {"팀 프로젝트", "중간보고서"},
                       "양식 공지를 확인하고 중간보고서 본문을 작성"}},
        {"frontend", {"대시보드 카드 UI 구현", "코드작성", {"React", "shadcn/ui"},
                      "TaskCard 컴포넌트를 구현하고 key prop 경고를 해결"}},
        {"filter", {"대시보드 필터 UI 구현", "코드작성", {"React", "shadcn/ui"}, "FilterBar 컴포넌트를 shadcn Select 로 구현"}},
        {"drift", {"유튜브 시청", "기타", {}, "업무와 무관한 영상 시청"}},
    };
    return p;
}

// The first rule with a word in a row decides the row's profile.
const std::vector<std::pair<std::string, std::vector<std::string>>>& rules() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> r = {
        {"drift", {"플레이리스트"}},
        {"filter", {"filterbar", "components/select"}},
        {"study", {"week3", "eigen", "3주차", "colab", "고유값", DemoScenarios::kChatHost}},
        {"paperwork", {"중간보고서", DemoScenarios::kCourseHost, "팀 일정표", "프로젝트 팀방", "mail.google", "gmail"}},
        {"frontend", {"taskcard", "tasklist", "npm run dev", "key prop", "unique key", "stackoverflow", "디자인팀"}},
    };
    return r;
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + separator.size();
    }
}

std::optional<long long> decimal(const std::string& s) {
    std::size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
    if (i == s.size() || !std::all_of(s.begin() + static_cast<long>(i), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long v = 0;
    const char* begin = s.data() + (s[0] == '+' ? 1 : 0);
    if (std::from_chars(begin, s.data() + s.size(), v).ec != std::errc()) return std::nullopt;
    return v;
}

struct Parsed {
    std::vector<DemoLLM::Row> rows;
    std::map<std::string, std::string> openTasks;  // title → id
    std::optional<std::string> recentTitle;
};

Parsed parse(const std::string& prompt) {
    Parsed p;
    bool inRows = false;
    std::string normalized = prompt;
    std::replace(normalized.begin(), normalized.end(), '\r', '\n');
    for (const std::string& line : split(normalized, "\n")) {
        if (line.starts_with("ROWS")) {
            inRows = true;
            continue;
        }
        if (!inRows) {
            if (!line.starts_with("- id=")) continue;
            const auto parts = split(line.substr(5), " | ");
            if (parts.size() < 2) continue;
            p.openTasks.emplace(parts[1], parts[0]);
            if (!p.recentTitle) p.recentTitle = parts[1];
            continue;
        }
        if (line.starts_with("    text: ")) {
            if (!p.rows.empty()) p.rows.back().text += " " + line.substr(10);
            continue;
        }
        const auto parts = split(line, " | ");
        if (parts.size() < 7) continue;
        const auto number = decimal(parts[0]);
        if (!number) continue;
        p.rows.push_back({*number, parts[3] + " " + parts[5], parts[6]});
    }
    return p;
}

}  // namespace

std::string DemoLLM::answer(const std::string& userPrompt) {
    const Parsed p = parse(userPrompt);
    const auto& rows = p.rows;

    std::vector<std::optional<std::string>> keys;
    for (const Row& row : rows) {
        const std::string haystack = Text::lowercased(row.text + " " + row.uri);
        std::optional<std::string> key;
        for (const auto& [profile, words] : rules()) {
            if (std::any_of(words.begin(), words.end(), [&](const std::string& w) { return haystack.find(w) != std::string::npos; })) {
                key = profile;
                break;
            }
        }
        keys.push_back(key);
    }
    std::optional<std::string> fallback;
    if (p.recentTitle)
        for (const auto& [key, profile] : profiles())
            if (profile.title == *p.recentTitle) fallback = key;
    std::optional<std::string> firstFound;
    for (const auto& k : keys)
        if (k) {
            firstFound = k;
            break;
        }
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (!keys[i]) keys[i] = i == 0 ? (firstFound ? firstFound : fallback) : keys[i - 1];

    json tasks = json::array(), assignments = json::array(), work = json::array();
    std::map<std::string, std::string> references;  // profile → "T<n>"
    auto reference = [&](const std::string& key) {
        if (auto it = references.find(key); it != references.end()) return it->second;
        const std::string ref = "T" + std::to_string(tasks.size() + 1);
        references[key] = ref;
        const Profile& profile = profiles().at(key);
        if (auto open = p.openTasks.find(profile.title); open != p.openTasks.end())
            tasks.push_back({{"ref", ref}, {"match", "existing"}, {"id", open->second}});
        else
            tasks.push_back({{"ref", ref}, {"match", "new"}, {"title", profile.title}, {"task_type", profile.type}});
        return ref;
    };
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t j = i;
        while (j + 1 < rows.size() && keys[j + 1] == keys[i]) ++j;
        const std::string ref = reference(keys[i].value_or("frontend"));
        const std::string span = i == j ? std::to_string(rows[i].number)
                                        : std::to_string(rows[i].number) + "-" + std::to_string(rows[j].number);
        assignments.push_back({{"rows", span}, {"task", ref}, {"resource", true}});
        i = j + 1;
    }
    std::vector<std::pair<std::string, std::string>> used(references.begin(), references.end());
    std::sort(used.begin(), used.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    for (const auto& [key, ref] : used) {
        const Profile& profile = profiles().at(key);
        work.push_back({{"task", ref}, {"summary", profile.summary}, {"topics", profile.topics}});
    }

    json problems = json::array(), later = json::array();
    auto firstRow = [&](auto&& predicate) -> const Row* {
        for (const Row& row : rows)
            if (predicate(row)) return &row;
        return nullptr;
    };
    if (const Row* r = firstRow([](const Row& row) { return row.text.find("LinAlgError") != std::string::npos; })) {
        json problem = {{"row", r->number}, {"kind", "runtime"}, {"message", "LinAlgError: Last 2 dimensions of the array must be square"}};
        if (const Row* fix = firstRow([&](const Row& row) {
                return row.number > r->number && row.uri.find(DemoScenarios::kChatHost) != std::string::npos;
            }))
            problem["resolved_by_row"] = fix->number;
        problems.push_back(problem);
    }
    if (const Row* r = firstRow([](const Row& row) {
            const std::string lower = Text::lowercased(row.text);
            return lower.find("npm run dev") != std::string::npos || lower.find("key\" prop") != std::string::npos;
        })) {
        json problem = {{"row", r->number}, {"kind", "build"}, {"message", "React key prop warning"}};
        if (const Row* fix = firstRow([](const Row& row) { return row.uri.find("stackoverflow") != std::string::npos; }))
            problem["resolved_by_row"] = fix->number;
        problems.push_back(problem);
    }
    if (const Row* r = firstRow([](const Row& row) { return row.text.find("16px") != std::string::npos; }))
        later.push_back({{"row", r->number}, {"text", "카드 간격 16px로 조정"}});
    if (const Row* r = firstRow([](const Row& row) { return row.text.find("구조도") != std::string::npos; }))
        later.push_back({{"row", r->number}, {"text", "보고서 3장 시스템 구조도 받기 (하람)"}});

    json out = {{"tasks", tasks}, {"rows", assignments}, {"work", work}};
    if (!problems.empty()) out["problems"] = problems;
    if (!later.empty()) out["later_items"] = later;
    return out.dump();
}

LLMResult DemoLLM::callFunction(const std::string&, const std::string& user, const ToolSpec&, std::stop_token) {
    const std::string arguments = answer(user);
    return LLMResult{arguments, modelName(), 0, 0, arguments};
}

}  // namespace tessaloom
