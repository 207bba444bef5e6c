#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/RetentionPolicy.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;
using Item = RetentionPolicy::Item;
using Preset = RetentionPolicy::Preset;

namespace {

RetentionPolicy loadStored(const std::optional<std::string>& text) {
    auto db = TLDatabase::inMemory();
    return db->write([&](Connection& c) {
        if (text) c.run("INSERT INTO consolidation_state(key, value) VALUES ('retention_policy', ?)", *text);
        return RetentionPolicy::load(c);
    });
}

RetentionPolicy with(std::optional<int> screen, std::optional<int> observations) {
    RetentionPolicy p;
    p.screenTextDays = screen;
    p.observationDays = observations;
    return p;
}

}  // namespace

TEST(RetentionPolicy, loadsWhatIsStoredOrTheStandard) {
    RetentionPolicy forever = RetentionPolicy::standard;
    forever.screenTextDays = forever.observationDays = std::nullopt;
    RetentionPolicy clamped = RetentionPolicy::standard;
    clamped.screenTextDays = 7;
    clamped.screenCardDays = 1095;
    clamped.graceDays = 1;
    struct Case {
        std::optional<std::string> stored;
        RetentionPolicy expected;
    };
    const Case cases[] = {
        {std::nullopt, RetentionPolicy::standard},
        {"{}", RetentionPolicy::standard},
        {"not json", RetentionPolicy::standard},
        {R"({"screenTextDays":"30"})", RetentionPolicy::standard},
        {R"({"screenTextDays":null})", forever},
        {R"({"screenTextDays":3,"screenCardDays":5000,"graceDays":0})", clamped},
        {R"({"graceDays":null,"narrateDigests":null,"other":1})", RetentionPolicy::standard},
    };
    for (const auto& c : cases) EXPECT_EQ(loadStored(c.stored), c.expected) << c.stored.value_or("(none)");
    EXPECT_EQ(RetentionPolicy::standard.screenTextDays, 30);
    EXPECT_EQ(RetentionPolicy::standard.fileEventDays, 365);
}

TEST(RetentionPolicy, aForeverValueSurvivesSaveAndLoad) {
    auto db = TLDatabase::inMemory();
    RetentionPolicy p;
    p.setDays(Item::screenText, std::nullopt);
    p.narrateDigests = false;
    db->write([&](Connection& c) { p.save(c); });
    const auto text = db->read([](Connection& c) {
        return *c.scalarInt("SELECT json_type(value, '$.screenTextDays') = 'null' FROM consolidation_state");
    });
    EXPECT_EQ(text, 1);
    EXPECT_EQ(db->read([](Connection& c) { return RetentionPolicy::load(c); }), p);
}

TEST(RetentionPolicy, keepsObservationsAtLeastAsLongAsScreenText) {
    struct Case {
        RetentionPolicy start;
        Item item;
        std::optional<int> days;
        std::optional<int> screen;
        std::optional<int> observations;
    };
    const Case cases[] = {
        {with(30, 90), Item::observations, 14, 14, 14},
        {with(30, 90), Item::screenText, 120, 120, 120},
        {with(30, 90), Item::screenText, std::nullopt, std::nullopt, std::nullopt},
        {with(30, 90), Item::observations, std::nullopt, 30, std::nullopt},
        {with(30, 90), Item::screenText, 400, 365, 365},
        {with(30, 90), Item::observations, 1, 7, 7},
    };
    for (const auto& c : cases) {
        auto p = c.start;
        p.setDays(c.item, c.days);
        EXPECT_EQ(p.screenTextDays, c.screen) << toString(c.item) << " " << c.days.value_or(-1);
        EXPECT_EQ(p.observationDays, c.observations) << toString(c.item) << " " << c.days.value_or(-1);
    }
    RetentionPolicy p;
    p.setDays(Item::batchLog, 1);
    p.setDays(Item::fileEvents, 10);
    EXPECT_EQ(p.batchLogDays, 7);
    EXPECT_EQ(p.fileEventDays, 30);
}

TEST(RetentionPolicy, presetsSetScreenTextOnly) {
    RetentionPolicy p;
    EXPECT_EQ(p.preset(), Preset::standard);
    p.setDays(Item::batchLog, 30);
    EXPECT_EQ(p.preset(), Preset::standard);
    p.setDays(Item::screenText, 45);
    EXPECT_FALSE(p.preset());

    RetentionPolicy light;
    light.apply(Preset::light);
    EXPECT_EQ(light.screenTextDays, 14);
    EXPECT_EQ(light.observationDays, 90);

    RetentionPolicy keep;
    keep.apply(Preset::keepRaw);
    EXPECT_FALSE(keep.screenTextDays);
    EXPECT_FALSE(keep.observationDays);
    EXPECT_EQ(keep.preset(), Preset::keepRaw);

    RetentionPolicy longer = with(30, 30);
    longer.apply(Preset::long_);
    EXPECT_EQ(longer.observationDays, 90);
    EXPECT_EQ(toString(Preset::long_), "long");
    EXPECT_EQ(RetentionText::title(Item::fileEvents), "파일 기록과 정리 제안");
}
