#include "TessaloomCore/Models/JSONValue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tessaloom;
using Object = JSONValue::Object;

TEST(JSONValue, decodeObjectGivesMembersOnlyForObjectTexts) {
    const std::optional<std::string> notObjects[] = {std::nullopt, "[1,2]", "null", "", "{\"a\":", "\"x\"", "3", "true"};
    for (const auto& t : notObjects) EXPECT_TRUE(JSONValue::decodeObject(t).empty()) << t.value_or("(absent)");

    const auto o = JSONValue::decodeObject(R"({"a":null,"b":true,"c":1,"d":[1,"x"],"e":{"f":2.5}})");
    ASSERT_EQ(o.size(), 5u);
    EXPECT_TRUE(o.at("a").isNull());
    EXPECT_EQ(o.at("b"), JSONValue(true));
    EXPECT_EQ(o.at("c"), JSONValue(1.0));
    EXPECT_EQ(o.at("d"), JSONValue(JSONValue::Array{1, "x"}));
    EXPECT_EQ(o.at("e").find("f")->doubleValue(), 2.5);
}

TEST(JSONValue, encodeObjectIsCanonical) {
    struct Case { Object map; const char* text; };
    const Case cases[] = {
        {{}, "{}"},
        {{{"b", 1}, {"a", 2}}, R"({"a":2,"b":1})"},
        {{{"url", "https://x.org/a/b"}}, R"({"url":"https://x.org/a/b"})"},
        {{{"n", 2.0}, {"m", 2.5}, {"z", -0.0}}, R"({"m":2.5,"n":2,"z":0})"},
        {{{"big", 9007199254740992.0}}, R"({"big":9007199254740992})"},
        {{{"k", "한글 \"q\"\n"}}, "{\"k\":\"한글 \\\"q\\\"\\n\"}"},
        {{{"o", Object{{"y", true}, {"x", nullptr}}}}, R"({"o":{"x":null,"y":true}})"},
        {{{"bad", std::numeric_limits<double>::quiet_NaN()}}, "{}"},
        {{{"deep", JSONValue::Array{JSONValue(INFINITY)}}}, "{}"},
        {{{"bytes", std::string("a\xff\xfe")}, {"ok", 1}}, "{\"bytes\":\"a\uFFFD\uFFFD\",\"ok\":1}"},
    };
    for (const auto& c : cases) EXPECT_EQ(JSONValue::encodeObject(c.map), c.text) << c.text;
}

TEST(JSONValue, equalityAndRoundTrip) {
    EXPECT_NE(JSONValue(0.1 + 0.2), JSONValue(0.3));
    EXPECT_NE(JSONValue(std::nan("")), JSONValue(std::nan("")));
    EXPECT_NE(JSONValue(1), JSONValue(true));
    EXPECT_EQ(JSONValue::parse("true"), JSONValue(true));
    EXPECT_EQ(JSONValue::parse("1"), JSONValue(1.0));

    const Object map{{"title", "리포트 v2/final"},
                     {"n", 0.1},
                     {"list", JSONValue::Array{1, 2.5, "a", nullptr, Object{{"z", false}}}},
                     {"empty", Object{}}};
    EXPECT_EQ(JSONValue::decodeObject(JSONValue::encodeObject(map)), map);
    EXPECT_THROW(JSONValue::parse("{nope"), JSONError);
}
