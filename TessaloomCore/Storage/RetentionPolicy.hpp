#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tessaloom {

class Connection;

// How long each kind of raw record stays stored before pruning may delete it
// (none: forever), how long pruning waits after a week's summaries are
// sealed, and whether summaries are written by the model. Every policy in use
// has been through normalized().
struct RetentionPolicy {
    enum class Item { screenText, batchLog, observations, screenCards, aiRequests, fileEvents };
    enum class Preset { light, standard, long_, keepRaw };

    struct Range {
        int lower;
        int upper;
    };

    std::optional<int> screenTextDays = 30;
    std::optional<int> batchLogDays = 14;
    std::optional<int> observationDays = 90;
    std::optional<int> screenCardDays = 180;
    std::optional<int> aiRequestDays = 365;
    std::optional<int> fileEventDays = 365;
    int graceDays = 7;
    bool narrateDigests = true;

    static const RetentionPolicy standard;
    static constexpr Range graceRange{1, 30};
    static constexpr std::array<Item, 6> allItems{Item::screenText, Item::batchLog, Item::observations,
                                                  Item::screenCards, Item::aiRequests, Item::fileEvents};
    static constexpr std::array<Preset, 4> allPresets{Preset::light, Preset::standard, Preset::long_,
                                                      Preset::keepRaw};

    bool operator==(const RetentionPolicy&) const = default;

    std::optional<int> days(Item item) const;
    // Stores the value, then keeps the rules with `item` as the one just edited.
    void setDays(Item item, std::optional<int> days);
    RetentionPolicy normalized(std::optional<Item> changed) const;
    // The first preset whose screen-text days equal this policy's.
    std::optional<Preset> preset() const;
    void apply(Preset preset);

    // The stored policy, or the standard one when none is stored or the
    // stored text does not decode. Throws DatabaseError.
    static RetentionPolicy load(Connection& c);
    // Stores the normalized policy. Throws DatabaseError.
    void save(Connection& c) const;

    // JSON with all eight keys; a forever day count is written as null.
    std::string encoded() const;
    // Missing keys take the standard values, null day counts mean forever;
    // none when the text is not a JSON object or a value has the wrong type.
    // Not normalized.
    static std::optional<RetentionPolicy> decode(std::string_view json);
};

std::string_view toString(RetentionPolicy::Item item);
std::optional<RetentionPolicy::Item> retentionItem(std::string_view raw);
std::string_view toString(RetentionPolicy::Preset preset);

namespace RetentionText {
std::string_view title(RetentionPolicy::Item item);
std::string_view detail(RetentionPolicy::Item item);
RetentionPolicy::Range range(RetentionPolicy::Item item);
std::string_view title(RetentionPolicy::Preset preset);
std::optional<int> screenTextDays(RetentionPolicy::Preset preset);
}  // namespace RetentionText

}  // namespace tessaloom
