#include "TessaloomCore/Ontology/ChatLogReader.hpp"

#include <gtest/gtest.h>

using namespace tessaloom;

namespace {

std::string claudeUser(const std::string& content, const std::string& extra = "") {
    return R"({"type":"user","sessionId":"s-1","timestamp":"2025-03-05T14:15:03.812Z","cwd":"/home/u/proj",)" + extra +
           R"("message":{"role":"user","content":)" + content + "}}";
}

}  // namespace

TEST(ChatLogReader, claudeLinesYieldOnlyTheUsersOwnPrompts) {
    struct Case {
        const char* name;
        std::string line;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"plain text content", claudeUser(R"("fix the flaky test")"), "fix the flaky test"},
        {"text and a tool result", claudeUser(R"([{"type":"text","text":"look"},{"type":"tool_result","content":"x"}])"),
         "look"},
        {"two text elements", claudeUser(R"([{"type":"text","text":"one"},{"type":"text","text":"two"}])"), "one\ntwo"},
        {"no text element", claudeUser(R"([{"type":"tool_result","content":"out"}])"), std::nullopt},
        {"sidechain", claudeUser(R"("sub-agent prompt")", R"("isSidechain":true,)"), std::nullopt},
        {"assistant line",
         R"({"type":"assistant","sessionId":"s-1","timestamp":"2025-03-05T14:15:03Z","message":{"content":"hi"}})",
         std::nullopt},
        {"blank text", claudeUser(R"("  \n\t ")"), std::nullopt},
        {"injected markup", claudeUser(R"("  <command-name>/clear</command-name>")"), std::nullopt},
        {"interruption note", claudeUser(R"("[Request interrupted by user]")"), std::nullopt},
        {"timestamp without zone",
         R"({"type":"user","sessionId":"s","timestamp":"2025-03-05 14:15:03","message":{"content":"x"}})", std::nullopt},
        {"no session id", R"({"type":"user","timestamp":"2025-03-05T14:15:03Z","message":{"content":"x"}})",
         std::nullopt},
        {"message not an object",
         R"({"type":"user","sessionId":"s","timestamp":"2025-03-05T14:15:03Z","message":"x"})", std::nullopt},
        {"not json", "{\"type\":\"user\",", std::nullopt},
        {"top level array", "[1,2]", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto messages = ChatLogReader::parseClaude({c.line}, 42);
        if (!c.text) {
            EXPECT_TRUE(messages.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(messages.size(), 1u) << c.name;
        EXPECT_EQ(messages[0].text, *c.text) << c.name;
    }

    const auto messages = ChatLogReader::parseClaude({claudeUser(R"("  hello  ")")}, 42);
    ASSERT_EQ(messages.size(), 1u);
    const auto& m = messages[0];
    EXPECT_EQ(m.tool, "claude-code");
    EXPECT_EQ(m.sessionId, "s-1");
    EXPECT_EQ(m.cwd, "/home/u/proj");
    EXPECT_DOUBLE_EQ(m.ts, 1741184103.812);
    EXPECT_EQ(m.ingestedAt, 42);
    EXPECT_FALSE(m.id || m.batchId || m.taskId);
}

TEST(ChatLogReader, longPromptsAreCutToTwoThousandCharactersNotBytes) {
    std::string korean;
    for (int i = 0; i < 2500; ++i) korean += "가";
    const auto cut = ChatLogReader::clean(korean);
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, korean.substr(0, 2000 * 3));

    const std::string exact(2000, 'a');
    EXPECT_EQ(ChatLogReader::clean(exact), exact);
}

TEST(ChatLogReader, datesInInternetForm) {
    struct Case {
        const char* text;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"2025-03-05T14:15:03.812Z", 1741184103.812},
        {"2025-03-05T14:15:03Z", 1741184103},
        {"2025-03-05T23:15:03+09:00", 1741184103},
        {"2025-03-05T09:15:03.5-05:00", 1741184103.5},
        {"2024-02-29T00:00:00Z", 1709164800},
        {"2025-03-05 14:15:03", std::nullopt},
        {"2025-03-05T14:15:03", std::nullopt},
        {"2025-13-05T14:15:03Z", std::nullopt},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2025-03-05T14:15:03.Z", std::nullopt},
        {"2025-03-05T14:15:03Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = ChatLogReader::parseDate(c.text);
        ASSERT_EQ(parsed.has_value(), c.seconds.has_value()) << c.text;
        if (parsed) {
            EXPECT_NEAR(*parsed, *c.seconds, 1e-6) << c.text;
        }
    }
}

TEST(ChatLogReader, codexHistoryTakesTheWorkingFolderFromItsSession) {
    const std::map<std::string, std::string> cwd = {{"known", "/home/u/api"}};
    const auto messages = ChatLogReader::parseCodexHistory(
        {
            R"({"session_id":"known","ts":1741184103.25,"text":"add a migration"})",
            R"({"session_id":"stray","ts":1741184104,"text":"second"})",
            R"({"session_id":"known","ts":"1741184105","text":"ts as text"})",
            R"({"session_id":"known","ts":1741184106,"text":"   "})",
            R"({"ts":1741184107,"text":"no session"})",
        },
        cwd, 7);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].tool, "codex-cli");
    EXPECT_EQ(messages[0].text, "add a migration");
    EXPECT_DOUBLE_EQ(messages[0].ts, 1741184103.25);
    EXPECT_EQ(messages[0].cwd, "/home/u/api");
    EXPECT_EQ(messages[1].sessionId, "stray");
    EXPECT_FALSE(messages[1].cwd);
}

TEST(ChatLogReader, codexSessionIdentityFromTheFirstLine) {
    using Meta = ChatLogReader::CodexSessionMeta;
    struct Case {
        const char* line;
        std::optional<Meta> meta;
    };
    const Case cases[] = {
        {R"({"type":"session_meta","payload":{"id":"a","cwd":"/w"}})", Meta{"a", "/w"}},
        {R"({"type":"session_meta","payload":{"session_id":"b","cwd":"/x"}})", Meta{"b", "/x"}},
        {R"({"type":"session_meta","payload":{"id":"c"}})", Meta{"c", std::nullopt}},
        {R"({"type":"session_meta","payload":{"cwd":"/w"}})", std::nullopt},
        {R"({"type":"response_item","payload":{"id":"a","cwd":"/w"}})", std::nullopt},
        {R"({"type":"session_meta","payload":"a"})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ChatLogReader::codexSessionMeta(c.line), c.meta) << c.line;
}
