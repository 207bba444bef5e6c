#include "TessaloomCore/Ontology/ChatLogReader.hpp"

#include "TessaloomCore/Support/Text.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <ctime>

namespace tessaloom::ChatLogReader {
namespace {

using nlohmann::json;

std::optional<json> parseObject(std::string_view line) {
    json value = json::parse(line.begin(), line.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

const std::string* textField(const json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

// The prompt texts of a Claude Code message: its content text, or the text
// elements of its content array. Tool results and images are not prompts.
std::vector<std::string> claudeTexts(const json& message) {
    std::vector<std::string> texts;
    const auto content = message.find("content");
    if (content == message.end()) return texts;
    if (content->is_string()) {
        texts.push_back(content->get<std::string>());
    } else if (content->is_array()) {
        for (const auto& element : *content) {
            if (!element.is_object()) continue;
            const auto* type = textField(element, "type");
            if (!type || *type != "text") continue;
            if (const auto* text = textField(element, "text")) texts.push_back(*text);
        }
    }
    return texts;
}

bool readDigits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return std::from_chars(text.data() + at, text.data() + at + count, out).ec == std::errc{};
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

std::vector<ChatMessage> parseClaude(const std::vector<std::string>& lines, double ingestedAt) {
    std::vector<ChatMessage> out;
    for (const auto& line : lines) {
        const auto object = parseObject(line);
        if (!object) continue;
        const auto* type = textField(*object, "type");
        if (!type || *type != "user") continue;
        if (const auto side = object->find("isSidechain"); side != object->end() && side->is_boolean() && side->get<bool>())
            continue;
        const auto message = object->find("message");
        if (message == object->end() || !message->is_object()) continue;
        const auto* session = textField(*object, "sessionId");
        if (!session) continue;
        const auto* stamp = textField(*object, "timestamp");
        if (!stamp) continue;
        const auto ts = parseDate(*stamp);
        if (!ts) continue;

        std::string joined;
        const auto texts = claudeTexts(*message);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i > 0) joined += '\n';
            joined += texts[i];
        }
        auto text = clean(joined);
        if (!text) continue;

        ChatMessage m;
        m.ts = *ts;
        m.tool = "claude-code";
        m.sessionId = *session;
        if (const auto* cwd = textField(*object, "cwd")) m.cwd = *cwd;
        m.text = std::move(*text);
        m.ingestedAt = ingestedAt;
        out.push_back(std::move(m));
    }
    return out;
}

std::vector<ChatMessage> parseCodexHistory(const std::vector<std::string>& lines,
                                           const std::map<std::string, std::string>& cwdBySession,
                                           double ingestedAt) {
    std::vector<ChatMessage> out;
    for (const auto& line : lines) {
        const auto object = parseObject(line);
        if (!object) continue;
        const auto* session = textField(*object, "session_id");
        if (!session) continue;
        const auto ts = object->find("ts");
        if (ts == object->end() || !ts->is_number()) continue;
        const auto* raw = textField(*object, "text");
        if (!raw) continue;
        auto text = clean(*raw);
        if (!text) continue;

        ChatMessage m;
        m.ts = ts->get<double>();
        m.tool = "codex-cli";
        m.sessionId = *session;
        if (const auto cwd = cwdBySession.find(*session); cwd != cwdBySession.end()) m.cwd = cwd->second;
        m.text = std::move(*text);
        m.ingestedAt = ingestedAt;
        out.push_back(std::move(m));
    }
    return out;
}

std::optional<CodexSessionMeta> codexSessionMeta(std::string_view firstLine) {
    const auto object = parseObject(firstLine);
    if (!object) return std::nullopt;
    const auto* type = textField(*object, "type");
    if (!type || *type != "session_meta") return std::nullopt;
    const auto payload = object->find("payload");
    if (payload == object->end() || !payload->is_object()) return std::nullopt;
    const auto* id = textField(*payload, "id");
    if (!id) id = textField(*payload, "session_id");
    if (!id) return std::nullopt;
    CodexSessionMeta meta{*id, std::nullopt};
    if (const auto* cwd = textField(*payload, "cwd")) meta.cwd = *cwd;
    return meta;
}

std::optional<double> parseDate(std::string_view t) {
    // yyyy-MM-ddTHH:mm:ss[.fraction](Z|±HH:mm)
    int year, month, day, hour, minute, second;
    if (t.size() < 20) return std::nullopt;
    if (!readDigits(t, 0, 4, year) || t[4] != '-' || !readDigits(t, 5, 2, month) || t[7] != '-' ||
        !readDigits(t, 8, 2, day) || t[10] != 'T' || !readDigits(t, 11, 2, hour) || t[13] != ':' ||
        !readDigits(t, 14, 2, minute) || t[16] != ':' || !readDigits(t, 17, 2, second))
        return std::nullopt;
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
    if (day > monthDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0)) return std::nullopt;

    std::size_t at = 19;
    double fraction = 0;
    if (at < t.size() && t[at] == '.') {
        const std::size_t start = ++at;
        long long digits = 0, scale = 1;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
            if (at - start < 15) {
                digits = digits * 10 + (t[at] - '0');
                scale *= 10;
            }
            ++at;
        }
        if (at == start) return std::nullopt;
        fraction = static_cast<double>(digits) / static_cast<double>(scale);
    }

    int offsetSeconds = 0;
    if (at < t.size() && t[at] == 'Z') {
        ++at;
    } else if (at < t.size() && (t[at] == '+' || t[at] == '-')) {
        int oh, om;
        if (!readDigits(t, at + 1, 2, oh) || at + 3 >= t.size() || t[at + 3] != ':' || !readDigits(t, at + 4, 2, om) ||
            oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (t[at] == '-' ? -1 : 1);
        at += 6;
    } else {
        return std::nullopt;
    }
    if (at != t.size()) return std::nullopt;

    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const std::time_t utc = ::timegm(&tm);
    return static_cast<double>(utc - offsetSeconds) + fraction;
}

std::optional<std::string> clean(std::string_view raw) {
    std::string text = Text::trimmed(raw);
    if (text.empty() || text.starts_with("<") || text.starts_with("[Request interrupted")) return std::nullopt;
    if (text.size() > maxChars && Text::graphemeCount(text) > maxChars) return Text::prefix(text, maxChars);
    return text;
}

}  // namespace tessaloom::ChatLogReader
