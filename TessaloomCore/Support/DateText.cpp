#include "TessaloomCore/Support/DateText.hpp"

#include <unicode/datefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

namespace tessaloom::DateText {

std::string format(double time, std::string_view pattern, std::string_view timeZoneId) {
    return format(time, pattern, timeZoneId, "en_US_POSIX");
}

std::string format(double time, std::string_view pattern, std::string_view timeZoneId, const char* locale) {
    // Building a formatter costs far more than formatting with it; pages of
    // a thousand dates use a handful of patterns and zones, so the ones made
    // are kept. A formatter is not safe on two threads at once: the lock
    // covers the formatting too. Never destroyed, so that nothing formats
    // after ICU's own data went away as the process ends.
    using Key = std::tuple<std::string, std::string, std::string>;
    static auto* formatters = new std::map<Key, std::unique_ptr<icu::SimpleDateFormat>>();
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    Key key{std::string(pattern), std::string(timeZoneId), locale};
    auto it = formatters->find(key);
    if (it == formatters->end()) {
        if (formatters->size() > 64) formatters->clear();
        UErrorCode status = U_ZERO_ERROR;
        auto formatter = std::make_unique<icu::SimpleDateFormat>(
            icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
            icu::Locale(locale), status);
        if (U_FAILURE(status)) return {};
        formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(
            icu::StringPiece(timeZoneId.data(), static_cast<int32_t>(timeZoneId.size())))));
        it = formatters->emplace(std::move(key), std::move(formatter)).first;
    }
    icu::UnicodeString out;
    it->second->format(static_cast<UDate>(time * 1000.0), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

std::string shortDateTime(double time) {
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort));
    if (!formatter) return {};
    icu::UnicodeString out;
    formatter->format(static_cast<UDate>(time * 1000.0), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

std::string currentTimeZoneId() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    zone->getID(id);
    std::string utf8;
    id.toUTF8String(utf8);
    return utf8;
}

}  // namespace tessaloom::DateText
