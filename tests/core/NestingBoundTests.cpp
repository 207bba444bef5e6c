// JSON from outside nests at most a few hundred levels wherever it is read:
// deeper input is refused the way each reader refuses broken input, never by
// running out of stack.
#include "TessaloomCore/LLM/ChatStream.hpp"
#include "TessaloomCore/LLM/Codex/CodexAuth.hpp"
#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Ontology/AssignmentPatch.hpp"
#include "TessaloomCore/Ontology/ChatLogReader.hpp"
#include "TessaloomCore/Support/LenientJSON.hpp"
#include "TessaloomCore/Ontology/Staged/StageSchemas.hpp"
#include "TessaloomCore/Support/BoundedJSON.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;

namespace {

// `levels` arrays around a number: 31,000 levels overflowed the stack.
std::string nested(int levels, std::string_view inner = "1") {
    return std::string(static_cast<std::size_t>(levels), '[') + std::string(inner) +
           std::string(static_cast<std::size_t>(levels), ']');
}

constexpr int kDeep = 40000;

}  // namespace

TEST(NestingBound, theBoundCountsBracketsOutsideStrings) {
    EXPECT_TRUE(BoundedJSON::nestingWithin(nested(BoundedJSON::kMaxDepth)));
    EXPECT_FALSE(BoundedJSON::nestingWithin(nested(BoundedJSON::kMaxDepth + 1)));
    EXPECT_TRUE(BoundedJSON::nestingWithin("[\"" + std::string(1000, '[') + "\"]"));
    EXPECT_TRUE(BoundedJSON::nestingWithin("[\"\\\"" + std::string(1000, '{') + "\"]"));  // escaped quote stays inside
    EXPECT_FALSE(BoundedJSON::nestingWithin("[\"\\\\\"" + std::string(1000, '{')));      // escaped backslash ends it
    EXPECT_TRUE(BoundedJSON::parse(nested(kDeep)).is_discarded());
    EXPECT_EQ(BoundedJSON::parse(nested(BoundedJSON::kMaxDepth)).dump(), nested(BoundedJSON::kMaxDepth));
}

TEST(NestingBound, everyReaderRefusesDeepInputAsBrokenInput) {
    const std::string deep = nested(kDeep);
    EXPECT_THROW(JSONValue::parse(deep), JSONError);
    EXPECT_TRUE(JSONValue::decodeObject("{\"a\":" + deep + "}").empty());
    EXPECT_NO_THROW(JSONValue::parse(nested(200)));

    EXPECT_FALSE(LenientJSON::parse(deep));
    EXPECT_FALSE(AssignmentPatch::decodeLenient("{\"rows\":" + deep + "}"));
    EXPECT_TRUE(StageDecode::classify("{\"rows\":" + deep + "}", 5).empty());

    ChatStreamParser stream(ChatStreamParser::Format::chatCompletions);
    EXPECT_THROW(stream.accept("{\"choices\":" + deep + "}"), JSONError);

    EXPECT_FALSE(CodexTokens::decode("{\"tokens\":" + deep + "}"));
    EXPECT_TRUE(ChatLogReader::parseClaude({"{\"type\":\"user\",\"message\":" + deep + "}"}).empty());
}

TEST(NestingBound, textsInsideStringsCountTowardTheBound) {
    // A model's tool arguments may hold JSON as text, and that text JSON as
    // text again: unwrapping adds the levels up and stops at the bound.
    std::string value = nested(100);
    for (int i = 0; i < 3; ++i) value = nested(100, nlohmann::json(value).dump());
    const nlohmann::json unwrapped = LenientJSON::unwrapStrings(nlohmann::json::parse(value));
    int depth = 0;
    const nlohmann::json* at = &unwrapped;
    while (at->is_array() && !at->empty()) at = &(*at)[0], ++depth;
    EXPECT_TRUE(at->is_string());
    EXPECT_LE(depth, BoundedJSON::kMaxDepth);

    const nlohmann::json shallow = LenientJSON::unwrapStrings(nlohmann::json::array({"[[1]]"}));
    EXPECT_EQ(shallow.dump(), "[[[1]]]");
}
