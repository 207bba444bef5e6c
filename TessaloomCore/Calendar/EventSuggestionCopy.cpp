#include "TessaloomCore/Calendar/EventSuggestionCopy.hpp"

#include "TessaloomCore/Ontology/OntologyPrompt.hpp"
#include "TessaloomCore/Support/DateText.hpp"
#include "TessaloomCore/Support/Text.hpp"

namespace tessaloom::EventSuggestionCopy {
namespace {

// Stored evidence is already cut to this many characters of quoted words
// after the application's name; older or foreign rows get the same bound.
constexpr std::size_t kEvidenceLimit = 160;

}  // namespace

std::string body(std::string_view title, double start, bool allDay, std::string_view evidence,
                 std::string_view timeZone) {
    std::string text = std::string(title) + "\n" + dateText(start, allDay, timeZone);
    if (!evidence.empty()) text += "\n" + OntologyPrompt::clip(Text::trimmed(evidence), kEvidenceLimit);
    return text;
}

std::string body(const EventSuggestion& s) {
    return body(s.title, s.start, s.allDay, s.evidence, DateText::currentTimeZoneId());
}

std::string dateText(double start, bool allDay, std::string_view timeZone) {
    return DateText::format(start, allDay ? "M월 d일 E" : "M월 d일 E HH:mm", timeZone, "ko_KR");
}

std::string markupEscaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

}  // namespace tessaloom::EventSuggestionCopy
