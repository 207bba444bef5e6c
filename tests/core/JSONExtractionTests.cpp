#include "TessaloomCore/LLM/OpenAICompatClient.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

using namespace tessaloom;

namespace {

// The search as plainly stated: every "{" in turn, a string-aware scan to
// its closing brace, the first candidate that parses wins. Quadratic, but
// obviously right; the real search must agree with it.
std::optional<std::string> reference(const std::string& text) {
    for (std::size_t s = 0; s < text.size(); ++s) {
        if (text[s] != '{') continue;
        int depth = 0;
        bool inString = false, escape = false;
        for (std::size_t i = s; i < text.size(); ++i) {
            const char c = text[i];
            if (inString) {
                if (escape) escape = false;
                else if (c == '\\') escape = true;
                else if (c == '"') inString = false;
                continue;
            }
            if (c == '"') inString = true;
            else if (c == '{') ++depth;
            else if (c == '}' && --depth == 0) {
                const std::string candidate = text.substr(s, i - s + 1);
                if (nlohmann::json::accept(candidate)) return candidate;
                break;
            }
        }
    }
    return std::nullopt;
}

}  // namespace

TEST(JSONExtraction, findsTheFirstObjectThatParses) {
    struct Case { const char* text; std::optional<std::string> found; };
    const Case cases[] = {
        {R"({"a":1} and then some words)", R"({"a":1})"},
        {R"(Sure! Here it is: {"rows":[{"n":1}]} Hope it helps.)", R"({"rows":[{"n":1}]})"},
        {R"({not json} {"b":2})", R"({"b":2})"},
        {R"({"outer": {"inner": true})", R"({"inner": true})"},
        {R"({"s":"a } brace"})", R"({"s":"a } brace"})"},
        {R"({"s":"escaped \" quote }"})", R"({"s":"escaped \" quote }"})"},
        {"no braces at all", std::nullopt},
        {"{\u0301\"a\":1}", std::nullopt},                 // a brace joined by a mark is no brace
        {"{\"x\":\"\u0301\"}", "{\"x\":\"\u0301\"}"},          // a string of one combining mark
        {"a {\"\u0301k\":{\"\u0301\":2}} b", "{\"\u0301k\":{\"\u0301\":2}}"},
        {"x {\"a\":\"\\u00e9\"} y", "{\"a\":\"\\u00e9\"}"},
        {"{ {\"k\": [1,2,]} {\"ok\":1} }", "{\"ok\":1}"},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenAICompatClient::extractJSON(c.text), c.found) << c.text;
}

TEST(JSONExtraction, agreesWithThePlainSearchOnRandomTexts) {
    std::mt19937 rng(7);
    const std::string alphabet = R"({}{}""\\:,1 a[]tn)";
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = 1 + static_cast<int>(rng() % 40);
        for (int i = 0; i < length; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
        ASSERT_EQ(OpenAICompatClient::extractJSON(text), reference(text)) << text;
    }
}

TEST(JSONExtraction, deeplyNestedBrokenObjectsYieldNothing) {
    // Every level closes with a trailing comma: no candidate parses.
    std::string text;
    for (int i = 0; i < 20000; ++i) text += R"({"a":)";
    text += "1";
    for (int i = 0; i < 20000; ++i) text += ",}";
    EXPECT_EQ(OpenAICompatClient::extractJSON(text), std::nullopt);
    EXPECT_EQ(OpenAICompatClient::extractJSON(text + R"( {"b":[]})"), R"({"b":[]})");
}

TEST(JSONExtraction, nestedObjectsWithMarkedKeysAreSearchedInOnePass) {
    // Every key starts with a combining mark, which joins the quote before it
    // into one character; a search that counts such quotes differently from
    // the parser retries every level. The outermost level never closes, so
    // the answer is the one below it.
    const std::string level = "{\"\u0301a\":";
    std::string text;
    for (int i = 0; i < 100000; ++i) text += level;
    text += "1";
    for (int i = 0; i < 99999; ++i) text += "}";
    ASSERT_GT(text.size(), 700000u);
    const auto found = OpenAICompatClient::extractJSON(text);
    EXPECT_TRUE(found && *found == text.substr(level.size())) << "found " << (found ? found->size() : 0) << " bytes";
    // One more brace closes them all: the outermost object is the answer.
    const auto whole = OpenAICompatClient::extractJSON(text + "}");
    EXPECT_TRUE(whole && *whole == text + "}");
    // Broken at the innermost level, no level is an object.
    std::string broken = text + "}";
    broken.replace(broken.find("1}"), 1, "1,");
    EXPECT_FALSE(OpenAICompatClient::extractJSON(broken));
}
