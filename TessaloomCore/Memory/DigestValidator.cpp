#include "TessaloomCore/Memory/DigestValidator.hpp"

#include "TessaloomCore/Memory/Digest.hpp"
#include "TessaloomCore/Memory/DigestInput.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <set>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tessaloom::DigestValidator {

namespace {

constexpr std::size_t kItemLimit = 300;
constexpr std::size_t kQuote = 40;
constexpr double kTolerance = 0.051;

// Length in bytes of the decimal digit (any script) at i, or 0.
std::size_t digitAt(std::string_view s, std::size_t i) {
    if (i >= s.size()) return 0;
    std::int32_t at = static_cast<std::int32_t>(i);
    UChar32 c;
    U8_NEXT(s.data(), at, static_cast<std::int32_t>(s.size()), c);
    if (c < 0 || u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return 0;
    return static_cast<std::size_t>(at) - i;
}

std::size_t digitsAt(std::string_view s, std::size_t i) {
    std::size_t j = i;
    while (auto n = digitAt(s, j)) j += n;
    return j - i;
}

bool near(double value, const std::vector<double>& metrics) {
    if (!std::isfinite(value)) return false;
    for (double m : metrics)
        if (std::fabs(value - m) < kTolerance) return true;
    return false;
}

std::optional<double> decimal(const std::string& token) {
    double v = 0;
    auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    if (ec != std::errc() || p != token.data() + token.size()) return std::nullopt;
    return v;
}

bool isWhole(double v) { return std::isfinite(v) && v == std::trunc(v); }

// A value as the tokens of the input write it: a whole value as its digits.
std::string tokenText(double v) {
    if (isWhole(v)) {
        if (std::fabs(v) < 9.2e18) return std::to_string(static_cast<std::int64_t>(v));
        return fmt::format("{:.0f}", v);
    }
    return fmt::format("{}", v);
}

// A value as a reason shows it: a whole value keeps a point and a zero.
std::string reasonText(double v) {
    std::string s = fmt::format("{}", v);
    if (isWhole(v) && s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

}  // namespace

std::vector<std::string> numberTokens(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t lead = digitsAt(text, i);
        if (lead == 0) {
            ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
            continue;
        }
        std::size_t end = i + lead;
        std::string token(text.substr(i, lead));
        // Thousands groups: a comma and exactly three digits, any number of times.
        while (end < text.size() && text[end] == ',') {
            std::size_t j = end + 1, n = 0, count = 0;
            while (count < 3 && (n = digitAt(text, j))) {
                j += n;
                ++count;
            }
            if (count != 3) break;
            token.append(text.substr(end + 1, j - end - 1));
            end = j;
        }
        bool fraction = false;
        if (end < text.size() && text[end] == '.') {
            const std::size_t n = digitsAt(text, end + 1);
            if (n > 0) {
                token.append(text.substr(end, n + 1));
                end += n + 1;
                fraction = true;
            }
        }
        if (!fraction) {
            std::int64_t v = 0;
            auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
            if (ec == std::errc() && p == token.data() + token.size()) token = std::to_string(v);
        }
        out.push_back(std::move(token));
        i = end;
    }
    return out;
}

std::vector<double> metricValues(const DigestMetrics& m) {
    std::vector<double> out{static_cast<double>(m.sessions),         static_cast<double>(m.aiRequests),
                            static_cast<double>(m.problemsNew),      static_cast<double>(m.problemsResolved),
                            static_cast<double>(m.laterNew),         static_cast<double>(m.laterOpen),
                            static_cast<double>(m.filesNew),         static_cast<double>(m.days.size()),
                            static_cast<double>(m.resources.size()), static_cast<double>(m.apps.size())};
    const auto durations = [&](double s) {
        const double h = s / 3600;
        const double M = std::round(s / 60);
        out.insert(out.end(), {s, std::round(s / 60), std::floor(s / 60), std::round(h), std::floor(h), std::ceil(h),
                               std::round(2 * h) / 2, std::round(10 * h) / 10, std::floor(M / 60),
                               M - 60 * std::floor(M / 60)});
    };
    durations(m.activeSeconds);
    for (const auto& d : m.days) durations(d.seconds);
    for (const auto& r : m.resources) durations(r.seconds);
    for (const auto& a : m.apps) durations(a.seconds);
    return out;
}

std::vector<std::string> problems(const DigestContent& content, const DigestInput& input) {
    std::vector<std::string> out;
    const std::string summary = Text::trimmed(content.summary);
    if (summary.empty()) out.push_back("요약이 비었음");
    if (Text::graphemeCount(summary) > static_cast<std::size_t>(summaryLimit))
        out.push_back(fmt::format("요약이 {}자를 넘음", summaryLimit));

    const std::pair<const char*, const std::vector<DigestContent::Item>*> lists[] = {
        {"progress", &content.progress},
        {"problems", &content.problems},
        {"open_items", &content.openItems},
        {"decisions", &content.decisions}};
    for (const auto& [name, items] : lists) {
        if (items->size() > static_cast<std::size_t>(listLimit))
            out.push_back(fmt::format("{} 항목이 {}개를 넘음", name, listLimit));
        for (const auto& item : *items)
            if (Text::trimmed(item.text).empty() || Text::graphemeCount(item.text) > kItemLimit)
                out.push_back(std::string(name) + " 항목 문장이 비었거나 너무 김");
    }

    const std::set<std::string> anchors(input.anchors.begin(), input.anchors.end());
    const std::set<std::string> evidence(input.evidence.begin(), input.evidence.end());
    const auto items = content.allItems();
    for (const auto& item : items) {
        if (item.anchors.empty()) out.push_back("앵커 없는 항목: " + Text::prefix(item.text, kQuote));
        for (const auto& a : item.anchors)
            if (!anchors.contains(a)) out.push_back("없는 앵커: " + a);
    }
    for (const auto& item : content.progress) {
        if (!item.status) {
            out.push_back("알 수 없는 진척 상태: -");
        } else if (*item.status == "evidenced") {
            bool backed = false;
            for (const auto& a : item.anchors) backed = backed || evidence.contains(a);
            if (!backed) out.push_back("근거 없는 완료: " + Text::prefix(item.text, kQuote));
        } else if (*item.status != "in_progress" && *item.status != "requested") {
            out.push_back("알 수 없는 진척 상태: " + *item.status);
        }
    }
    std::set<std::string> resolved;
    for (const auto& p : input.problems)
        if (p.state == "resolved") resolved.insert(p.key);
    for (const auto& item : content.problems) {
        if (!item.state) {
            out.push_back("알 수 없는 문제 상태: -");
        } else if (*item.state == "resolved") {
            bool backed = false;
            for (const auto& a : item.anchors) backed = backed || resolved.contains(a);
            if (!backed) out.push_back("해결 근거 없는 문제: " + Text::prefix(item.text, kQuote));
        } else if (*item.state != "open") {
            out.push_back("알 수 없는 문제 상태: " + *item.state);
        }
    }

    const auto allowedTokens = numberTokens(input.json());
    const std::set<std::string> allowed(allowedTokens.begin(), allowedTokens.end());
    const auto metrics = metricValues(input.metrics);
    std::string checked = summary;
    for (const auto& item : items) checked += "\n" + item.text;
    std::set<std::string> seen;
    for (const auto& token : numberTokens(checked)) {
        if (!seen.insert(token).second || allowed.contains(token)) continue;
        if (auto v = decimal(token); v && near(*v, metrics)) continue;
        out.push_back("입력에 없는 숫자: " + token);
    }
    for (const auto& n : content.numbersUsed) {
        if (near(n.value, metrics) || allowed.contains(tokenText(n.value))) continue;
        out.push_back("수치와 맞지 않는 값: " + n.name + "=" + reasonText(n.value));
    }
    return out;
}

}  // namespace tessaloom::DigestValidator
