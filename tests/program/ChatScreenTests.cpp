// A question typed into the running program's chat, found and typed through
// the accessibility tree, is answered by a model server on this machine that
// first searches the user's records of the demo day; the answer streams in
// and shows with its sources.
#include "TessaloomCore/Demo/DemoScenarios.hpp"
#include "TessaloomCore/Support/PeriodCalendar.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "support/AccessibilityBus.hpp"
#include "support/LoopbackServer.hpp"
#include "support/OrganizingModel.hpp"
#include "support/ProgramScreen.hpp"
#include "support/ProgramSupport.hpp"
#include "support/TestSupport.hpp"

#include <ctime>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using namespace tessaloom::testing;
using json = nlohmann::json;

constexpr const char* kAnswer = "어제는 데모 문서를 작성하고 자료를 정리했어요 [1][node:1].";

std::string dateText(double seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    ::localtime_r(&t, &local);
    char out[16];
    std::strftime(out, sizeof out, "%Y-%m-%d", &local);
    return out;
}

// One streamed chat-completions reply: text in pieces, or one tool call.
std::string streamed(const std::string& text, const std::optional<std::pair<std::string, json>>& call) {
    const auto chunk = [](const json& delta, const json& finish = nullptr) {
        return "data: " + json{{"choices", {{{"delta", delta}, {"finish_reason", finish}}}}}.dump() + "\n\n";
    };
    std::string out;
    if (!text.empty()) {
        const std::string split = "작성하고";
        const auto at = std::min(text.find(split), text.size());
        out += chunk({{"content", text.substr(0, at)}});
        if (at < text.size()) out += chunk({{"content", text.substr(at)}});
    }
    if (call)
        out += chunk({{"tool_calls",
                       {{{"index", 0}, {"id", "call-1"}, {"function", {{"name", call->first}, {"arguments", call->second.dump()}}}}}}});
    out += chunk(json::object(), call ? "tool_calls" : "stop");
    out += "data: [DONE]\n\n";
    return out;
}

TEST(ChatScreen, aQuestionTypedInTheChatGetsAStreamedAnswerFromTheRecordsOfTheDemoDay) {
    const PeriodCalendar calendar = PeriodCalendar::current();
    const double yesterday = *calendar.dayStart(calendar.addDays(calendar.day(systemNow()), -1));
    const std::string day = dateText(yesterday + 12 * 3600);

    std::mutex mutex;
    std::vector<json> chatRequests;
    LoopbackServer server;
    server.on("/v1/chat/completions", [&](const LoopRequest& request) {
        const json body = json::parse(request.body);
        // The organizer's requests get its scripted, unstreamed answers.
        if (const auto args = organizingArguments(body)) return LoopResponse{200, toolCallReply(*args)};
        const auto& messages = body["messages"];
        const bool title = messages[0]["role"] == "system" &&
                           messages[0]["content"].get<std::string>().starts_with("사용자의 첫 요청을 대표하는");
        std::string reply;
        if (title) {
            reply = streamed("어제 한 일", std::nullopt);
        } else {
            std::lock_guard lock(mutex);
            chatRequests.push_back(body);
            const bool answered = std::ranges::any_of(messages, [](const json& m) { return m["role"] == "tool"; });
            reply = answered ? streamed(kAnswer, std::nullopt)
                             : streamed("", std::pair{std::string("search_context"),
                                                      json{{"query", "팀방"}, {"from", day}, {"to", day}}});
        }
        LoopResponse response{200, reply, "text/event-stream"};
        return response;
    });

    AccessibilityBus a11y;
    Home home;
    ASSERT_GT(home.seedDemoDay(yesterday), 0);
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json") << organizingDefaults(server.url());
    home.showWindowToAssistiveTools();

    Program program(home);
    ASSERT_TRUE(eventually(20, [&] { return home.logText().find("단계: ready") != std::string::npos; }))
        << home.logText();
    std::optional<Node> app;
    ASSERT_TRUE(eventually(20, [&] { return (app = a11y.application("OMBRIK")).has_value(); }))
        << "not on the accessibility bus";
    ASSERT_TRUE(a11y.pressWhenEnabled(*app, "채팅"));

    std::optional<Node> input;
    ASSERT_TRUE(eventually(20, [&] { return (input = a11y.find(*app, "메시지 입력", {})).has_value(); }));
    ASSERT_TRUE(a11y.setText(*input, "어제 팀방에서 뭐 했지?"));
    ASSERT_TRUE(a11y.pressWhenEnabled(*app, "전송"));

    // The answer is read out as the renderer shows it, and its sources are offered.
    std::optional<Node> answer;
    EXPECT_TRUE(eventually(60, [&] {
        return (answer = a11y.findWhere(*app, [](const std::string& n) { return n.find("데모 문서를 작성하고") != std::string::npos; }, {}))
            .has_value();
    })) << home.logText();
    std::optional<Node> sources;
    EXPECT_TRUE(eventually(20, [&] {
        return (sources = a11y.findWhere(*app, [](const std::string& n) { return n.starts_with("출처 ") && n.ends_with("개"); }, {}))
            .has_value();
    }));

    // The model searched the demo day and was handed what it found.
    {
        std::lock_guard lock(mutex);
        ASSERT_GE(chatRequests.size(), 2u);
        const json& second = chatRequests.back();
        std::string output;
        for (const auto& m : second["messages"])
            if (m["role"] == "tool") output = m["content"].get<std::string>();
        const json found = json::parse(output);
        ASSERT_TRUE(found.is_array());
        EXPECT_FALSE(found.empty()) << output;
        // A word of two characters: found through the short-word index.
        EXPECT_NE(output.find("프로젝트 팀방"), std::string::npos) << output;
        EXPECT_EQ(chatRequests.front()["messages"].back()["content"], "어제 팀방에서 뭐 했지?");
    }

    // The finished answer is stored with its sources.
    TLDatabase db(home.database().string());
    const auto stored = [&] {
        return db.read([](Connection& c) {
            auto q = c.prepare("SELECT payload FROM app_messages");
            std::vector<json> out;
            while (q.step()) out.push_back(json::parse(q.text(0)));
            return out;
        });
    };
    EXPECT_TRUE(eventually(20, [&] {
        return std::ranges::any_of(stored(), [](const json& m) {
            return m.value("role", "") == "assistant" && m.value("status", "") == "complete" &&
                   m.value("text", "") == kAnswer && !m["sources"].empty();
        });
    }));

    // The conversation search, opened and typed into as a screen reader
    // user does, quotes the answer's words without the ids its citations
    // name, from a little before the words typed: inside the answer's first
    // line, so the quote is told from the answer itself.
    ASSERT_TRUE(a11y.pressWhenEnabled(*app, "검색"));
    std::optional<Node> field;
    ASSERT_TRUE(eventually(20, [&] { return (field = a11y.find(*app, "대화 검색", {"text"})).has_value(); }));
    ASSERT_TRUE(a11y.setText(*field, "했어요"));
    std::string quoted;
    EXPECT_TRUE(eventually(20, [&] {
        return a11y
            .findWhere(*app,
                       [&](const std::string& n) {
                           if (n.find("데모 문서를 작성하고") == std::string::npos || n.starts_with("어제는")) return false;
                           quoted = n;
                           return true;
                       },
                       {})
            .has_value();
    }));
    EXPECT_EQ(quoted, "는 데모 문서를 작성하고 자료를 정리했어요 [1].");

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

// The question asked, from the last user message of a chat request.
std::string askedIn(const json& body) {
    std::string asked;
    for (const auto& m : body["messages"])
        if (m["role"] == "user" && m["content"].is_string()) asked = m["content"].get<std::string>();
    return asked;
}

// A conversation that grows past the window with its second answer, in the
// running program under a window manager: the answers' column and the
// composer stand where they stood before it overflowed, and every mark that
// came with the second question is named for a screen reader.
TEST(ChatScreen, theColumnAndTheComposerStayPutWhenTheConversationGrowsPastTheWindow) {
    constexpr const char* kFirst = "짧게 답했어요.";
    // A short table of three columns first: wider than the column, so it
    // scrolls sideways.
    std::string second = "| 항목 | 상태 | 담당 |\n|---|---|---|\n| 보고서 | 완료 | 나 |\n\n";
    for (int i = 0; i < 40; ++i) second += "보고서의 " + std::to_string(i + 1) + "번째 문단을 정리했어요.\n\n";
    LoopbackServer server;
    server.on("/v1/chat/completions", [&](const LoopRequest& request) {
        const json body = json::parse(request.body);
        const auto& messages = body["messages"];
        const bool title = messages[0]["role"] == "system" &&
                           messages[0]["content"].get<std::string>().starts_with("사용자의 첫 요청을 대표하는");
        const std::string reply = title ? streamed("보고서 정리", std::nullopt)
                                  : askedIn(body) == "첫 질문" ? streamed(kFirst, std::nullopt)
                                                               : streamed(second, std::nullopt);
        return LoopResponse{200, reply, "text/event-stream"};
    });

    Screen screen;
    const auto wm = startWindowManager(screen);
    AccessibilityBus a11y;
    Home home;
    fs::create_directories(home.config / "Tessaloom");
    std::ofstream(home.config / "Tessaloom/defaults.json") << organizingDefaults(server.url());
    home.showWindowToAssistiveTools();
    Program program(home);
    std::optional<Node> app;
    ASSERT_TRUE(eventually(30, [&] { return (app = a11y.application("OMBRIK")).has_value(); })) << home.report();
    ASSERT_TRUE(a11y.pressWhenEnabled(*app, "채팅"));

    // The message field on screen: the start page's before the first
    // question, the one under the conversation after it.
    const auto field = [&] {
        std::optional<Node> input;
        EXPECT_TRUE(eventually(20, [&] {
            input = a11y.find(*app, "메시지 입력", {});
            const auto at = input ? a11y.extents(*input) : std::nullopt;
            return at && (*at)[2] > 0;
        }));
        return input;
    };
    const auto ask = [&](const std::string& question) {
        const auto input = field();
        ASSERT_TRUE(input);
        ASSERT_TRUE(a11y.setText(*input, question));
        ASSERT_TRUE(a11y.pressWhenEnabled(*app, "전송"));
    };
    const auto named = [&](const std::string& text) {
        std::optional<Node> n;
        EXPECT_TRUE(eventually(30, [&] { return (n = a11y.findWhere(*app, [&](const std::string& name) { return name.starts_with(text); }, {})).has_value(); }))
            << text << "\n" << home.report();
        return n;
    };
    struct Place {
        int column = 0, composer = 0;
        bool operator==(const Place&) const = default;
    };
    // The first answer's left edge is the column's; the message field's is
    // the composer's.
    const auto place = [&](const Node& answer) {
        const auto column = a11y.extents(answer);
        const auto input = field();
        const auto composer = input ? a11y.extents(*input) : std::nullopt;
        return Place{column ? (*column)[0] : -1, composer ? (*composer)[0] : -1};
    };

    ask("첫 질문");
    const auto first = named(kFirst);
    ASSERT_TRUE(first);
    const auto conversation = a11y.find(*app, "대화 내용", {});
    ASSERT_TRUE(conversation);
    Place before;
    // Measured once the answer has stopped moving into its place.
    ASSERT_TRUE(eventually(10, [&] {
        const Place now = place(*first);
        return std::exchange(before, now) == now && now.column > 0;
    }));

    ask("둘째 질문");
    ASSERT_TRUE(named("보고서의 40번째 문단"));
    const auto top = named("보고서의 1번째 문단");
    ASSERT_TRUE(top);
    // The conversation is past the window: the reader is kept at its end,
    // and the second answer's top is above what the window shows.
    ASSERT_TRUE(eventually(10, [&] {
        const auto area = a11y.extents(*conversation);
        const auto paragraph = a11y.extents(*top);
        return area && paragraph && (*paragraph)[1] < (*area)[1];
    })) << "the conversation never grew past the window";
    Place after;
    eventually(5, [&] { return (after = place(*first)) == before; });
    EXPECT_EQ(after.column, before.column) << "the column moved";
    EXPECT_EQ(after.composer, before.composer) << "the composer moved";

    // The marks that came with the second question are the rail's, one per
    // question, each named for a screen reader; no control is left unnamed.
    EXPECT_TRUE(a11y.find(*app, "질문 1: 첫 질문", {"push button"}));
    EXPECT_TRUE(a11y.find(*app, "질문 2: 둘째 질문", {"push button"}));
    for (const char* role : {"push button", "scroll bar"}) {
        const auto unnamed = a11y.findWhere(*app, [](const std::string& n) { return n.empty(); }, {role});
        const auto at = unnamed ? a11y.extents(*unnamed) : std::nullopt;
        EXPECT_FALSE(unnamed) << "an unnamed " << role << " shows in the window"
                              << (at ? fmt::format(" at {},{} {}x{}", (*at)[0], (*at)[1], (*at)[2], (*at)[3]) : "");
    }

    program.signal(SIGTERM);
    EXPECT_EQ(program.waitExit(15), 0);
}

}  // namespace
}  // namespace tessaloom
