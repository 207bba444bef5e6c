#include "TessaloomCore/Recording/RecordingTitler.hpp"

#include "TessaloomCore/Platform/Crypto.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "TessaloomCore/Recording/RecordingText.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Support/Cancellation.hpp"
#include "TessaloomCore/Support/SecretText.hpp"
#include "TessaloomCore/Support/Text.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>

namespace tessaloom {

namespace {

std::vector<UChar32> codePoints(std::string_view text) {
    std::vector<UChar32> out;
    int32_t i = 0;
    const auto n = static_cast<int32_t>(text.size());
    while (i < n) {
        UChar32 c;
        U8_NEXT(text.data(), i, n, c);
        out.push_back(c < 0 ? 0xFFFD : c);
    }
    return out;
}

std::string utf8(const std::vector<UChar32>& cps, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) {
        char buf[4];
        int32_t len = 0;
        UBool error = false;
        U8_APPEND(buf, len, 4, cps[i], error);
        if (!error) out.append(buf, static_cast<std::size_t>(len));
    }
    return out;
}

template <class Pred>
std::string trimmedBy(std::string_view text, Pred drop) {
    const auto cps = codePoints(text);
    std::size_t a = 0, b = cps.size();
    while (a < b && drop(cps[a])) ++a;
    while (b > a && drop(cps[b - 1])) --b;
    return utf8(cps, a, b);
}

bool isSpaceOrBreak(UChar32 c) { return u_isUWhiteSpace(c) || c == 0x85 || c == 0x2028 || c == 0x2029; }

bool isTitleQuote(UChar32 c) {
    switch (c) {
        case '"': case '\'': case 0x201C: case 0x201D: case 0x2018: case 0x2019:
        case 0x300C: case 0x300D: case 0x300E: case 0x300F: return true;
        default: return false;
    }
}

// Writes the bytes to a new file at `target` without ever replacing one:
// a private temporary file is filled and synced, then hard-linked to the
// name, which fails when the name is taken.
bool createNew(const std::filesystem::path& target, const std::string& bytes) {
    const auto temp = target.parent_path() / ("." + Crypto::uuidString() + ".tmp");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::filesystem::filesystem_error("transcript", temp, std::error_code(errno, std::generic_category()));
    std::size_t done = 0;
    int err = 0;
    while (done < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!err && ::fsync(fd) != 0) err = errno;
    ::close(fd);
    if (!err && ::link(temp.c_str(), target.c_str()) != 0) err = errno;
    ::unlink(temp.c_str());
    if (err == EEXIST) return false;
    if (err) throw std::filesystem::filesystem_error("transcript", target, std::error_code(err, std::generic_category()));
    return true;
}

}  // namespace

ToolSpec RecordingTitler::tool() {
    using O = JSONValue::Object;
    using A = JSONValue::Array;
    return ToolSpec{"name_recording", "Give the recording a title and a one-sentence summary.",
                    O{{"type", "object"},
                      {"properties", O{{"title", O{{"type", "string"}, {"description", "short Korean title, about 20 characters"}}},
                                       {"summary", O{{"type", "string"}, {"description", "one Korean sentence"}}}}},
                      {"required", A{"title", "summary"}}}};
}

const std::string& RecordingTitler::systemPrompt() {
    static const std::string prompt =
        "You name a voice recording the user made on their computer, from its transcript.\n"
        "The transcript comes from on-device speech recognition: some words may be misheard, and speakers are not "
        "marked.\n"
        "Give a short Korean title of about 20 characters that says what the recording is about, such as the course "
        "and topic of a lecture or the subject of a meeting. Do not put dates, times or the word 녹음 in the title.\n"
        "Give a one-sentence Korean summary of what was said.\n"
        "Always answer by calling name_recording.";
    return prompt;
}

std::string RecordingTitler::fallbackTitle(double startedAt, const std::string& timeZone) {
    return "녹음 " + RecordingText::date(startedAt, "yyyy-MM-dd HH-mm", timeZone);
}

std::string RecordingTitler::userPrompt(const std::string& transcript, double startedAt, double duration,
                                        const std::string& timeZone) {
    const bool whole = Text::graphemeCount(transcript) <= headChars;
    return "RECORDED: " + RecordingText::date(startedAt, "yyyy-MM-dd HH:mm", timeZone) + " (" +
           RecordingText::duration(duration) + ")\n" +
           (whole ? std::string("TRANSCRIPT:") : "TRANSCRIPT (first " + std::to_string(headChars) + " characters):") +
           "\n" + Text::prefix(transcript, headChars);
}

RecordingTitler::Naming RecordingTitler::name(const std::string& transcript, double startedAt, double duration,
                                              const std::string& timeZone, std::stop_token stop) const {
    Naming fallback{fallbackTitle(startedAt, timeZone), std::nullopt};
    if (Text::trimmed(transcript).empty() || !llm_) return fallback;
    try {
        const auto result =
            llm_->callFunction(systemPrompt(), userPrompt(transcript, startedAt, duration, timeZone), tool(), stop);
        if (auto naming = parse(result.arguments)) return *naming;
        return fallback;
    } catch (const CancellationError&) {
        throw;
    } catch (const LLMError& e) {
        throwIfCancelled(stop);
        // The provider's answer may echo the transcript: it stays out of the log.
        AppLog::write("녹음 제목 짓기 실패: " + Text::prefix(e.withoutBody(), 200));
    } catch (const Error& e) {
        throwIfCancelled(stop);  // a transfer cut short by the stop
        AppLog::write("녹음 제목 짓기 실패: " + Text::prefix(SecretText::masked(e.description()), 200));
    } catch (const std::exception& e) {
        throwIfCancelled(stop);
        AppLog::write("녹음 제목 짓기 실패: " + Text::prefix(SecretText::masked(e.what()), 200));
    }
    return fallback;
}

std::optional<RecordingTitler::Naming> RecordingTitler::parse(std::string_view arguments) {
    const auto json = nlohmann::json::parse(arguments, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    const auto title = json.contains("title") && json["title"].is_string() ? json["title"].get<std::string>() : "";
    const auto trimmedTitle = trimmedBy(title, [](UChar32 c) { return isSpaceOrBreak(c) || isTitleQuote(c); });
    if (trimmedTitle.empty()) return std::nullopt;
    std::optional<std::string> summary;
    if (json.contains("summary") && json["summary"].is_string()) {
        auto s = Text::trimmed(json["summary"].get<std::string>());
        if (!s.empty()) summary = std::move(s);
    }
    return Naming{Text::prefix(trimmedTitle, 40), summary};
}

std::string RecordingTitler::sanitize(std::string_view title) {
    auto cps = codePoints(title);
    for (auto& c : cps) {
        const bool banned = c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' ||
                            c == '>' || c == '|' || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 ||
                            c == 0x2029 || u_charType(c) == U_CONTROL_CHAR;
        if (banned) c = ' ';
    }
    auto text = Text::collapsedWhitespace(utf8(cps, 0, cps.size()));
    text = trimmedBy(text, [](UChar32 c) { return c == '.' || c == ' '; });
    text = Text::prefix(text, 60);
    return trimmedBy(text, [](UChar32 c) { return c == ' ' || c == '\t'; });
}

std::string RecordingTitler::fileName(const std::string& title, double startedAt, const std::string& timeZone) {
    const auto day = RecordingText::date(startedAt, "yyyy-MM-dd", timeZone);
    auto text = sanitize(title);
    if (text.empty()) text = fallbackTitle(startedAt, timeZone);
    std::string base = text.find(day) != std::string::npos ? text : day + " " + text;
    // Cut on a character boundary the user sees, never inside one.
    for (auto n = Text::graphemeCount(base); base.size() > maxNameBytes && n > 0;) base = Text::prefix(base, --n);
    base = trimmedBy(base, [](UChar32 c) { return c == ' ' || c == '\t'; });
    return base + ".md";
}

std::string RecordingTitler::markdown(const std::string& title, const std::optional<std::string>& summary,
                                      const std::vector<std::string>& utterances, double startedAt, double duration,
                                      const std::string& timeZone) {
    std::string out = "# " + title + "\n\n";
    out += "- 녹음: " + RecordingText::date(startedAt, "yyyy년 M월 d일 HH:mm", timeZone) + ", " +
           RecordingText::duration(duration) + "\n";
    if (summary && !summary->empty()) out += "- 요약: " + *summary + "\n";
    out += "\n## 받아쓴 글\n\n";
    out += Text::joined(utterances, "\n\n");
    out += "\n";
    return out;
}

std::filesystem::path RecordingTitler::write(const Recording& recording, const std::filesystem::path& folder,
                                             const std::string& timeZone) {
    const std::string title = recording.title ? *recording.title : fallbackTitle(recording.startedAt, timeZone);
    Paths::createPrivateDirectories(folder);
    const auto name = fileName(title, recording.startedAt, timeZone);
    const auto base = name.substr(0, name.size() - 3);
    const auto content = markdown(title, recording.summary, recording.utterances(), recording.startedAt,
                                  recording.duration, timeZone);
    for (int counter = 1;; ++counter) {
        const auto target = folder / (counter == 1 ? name : base + " (" + std::to_string(counter) + ").md");
        if (createNew(target, content)) return target;
    }
}

std::string RecordingTitler::excerpt(const std::optional<std::string>& summary, const std::string& transcript) {
    std::string flat = transcript;
    for (auto& ch : flat)
        if (ch == '\n') ch = ' ';
    flat = Text::prefix(flat, excerptChars);
    if (summary && !summary->empty()) return *summary + "\n" + flat;
    return flat;
}

}  // namespace tessaloom
