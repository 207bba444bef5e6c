// The six external read connectors against loopback services speaking their
// REST APIs: requests, shaping of answers, refusals and hostile answers.
#include "core/ConnectorTestSupport.hpp"

#include "TessaloomCore/Chat/ExternalReadConnector.hpp"

#include <gtest/gtest.h>

namespace tessaloom {
namespace {

using Case = ExternalReadConnector::Case;
using testing::ConnectorServices;
using testing::LoopRequest;
using testing::LoopResponse;
using testing::refusal;

const ExternalReadConnector figma(Case::figma), slack(Case::slack), discord(Case::discord),
    higgsfield(Case::higgsfield), canva(Case::canva), lovable(Case::lovable);

constexpr const char* kUUID1 = "11111111-2222-3333-4444-555555555555";
constexpr const char* kUUID2 = "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee";
constexpr const char* kUUID3 = "0F0F0F0F-1234-5678-9ABC-DEF012345678";

TEST(ExternalReadConnector, catalogueIdsAndSpecs) {
    std::vector<std::string> ids;
    for (const auto& c : ExternalReadConnector::allCases()) ids.push_back(c.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"figma", "slack", "discord", "higgsfield", "canva", "lovable"}));
    EXPECT_EQ(ExternalReadConnector::fromID("discord"), discord);
    EXPECT_FALSE(ExternalReadConnector::fromID("Figma"));
    EXPECT_FALSE(ExternalReadConnector::fromID("notion"));

    const auto specs = figma.specs();
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0].name, "figma_search");
    EXPECT_EQ(specs[0].description, "Figma에서 지정한 폴더의 디자인 파일 이름을 찾아 채팅의 참고 자료로 사용한다.");
    EXPECT_EQ(specs[1].name, "figma_read");
    EXPECT_EQ(specs[1].description, "Figma에서 파일의 화면·레이어 이름과 텍스트를 읽는다.");
    ASSERT_EQ(slack.specs().size(), 1u);
    EXPECT_EQ(slack.specs()[0].name, "slack_search");
}

TEST(ExternalReadConnector, refusesBadCredentialsAndIdentifiersBeforeAnyRequest) {
    ConnectorServices services;
    for (const char* token : {"", "ab\ncd", "ab\rcd", "ab\u2028cd", "ab\u0085cd"})
        EXPECT_EQ(refusal([&] { canva.sources("", std::nullopt, token, "", 10); }), "Canva 연결 정보를 확인하세요.");
    const std::string tooLong(129, 'a');
    for (const std::string& reference : {std::string("a/b"), std::string("a b"), tooLong, std::string("canva:"), std::string("..")})
        EXPECT_EQ(refusal([&] { canva.sources("", reference, "t", "", 10); }), "Canva 자료 ID를 확인하세요.") << reference;
    EXPECT_EQ(refusal([&] { slack.sources("", std::string("x/y"), "t", "", 10); }), "Slack 자료 ID를 확인하세요.");
    EXPECT_EQ(refusal([&] { figma.sources("", std::nullopt, "t", "../folder", 10); }), "Figma 자료 ID를 확인하세요.");
    EXPECT_TRUE(services.server.requests().empty());
}

TEST(ExternalReadConnector, commonFailuresOfTheRequest) {
    ConnectorServices services;
    services.json("/rest/v1/designs", R"([1,2])");
    EXPECT_EQ(refusal([&] { canva.sources("", std::nullopt, "t", "", 10); }), "Canva 응답을 읽을 수 없습니다.");

    services.server.on("/rest/v1/designs", [&](const LoopRequest&) {
        LoopResponse moved(302, "");
        moved.headers["Location"] = services.server.url() + "/stolen";
        return moved;
    });
    EXPECT_EQ(refusal([&] { canva.sources("", std::nullopt, "t", "", 10); }), "외부 서비스 HTTP 302. API 키·권한·사용량을 확인하세요.");
    EXPECT_EQ(services.server.count("/stolen"), 0u);

    services.server.on("/rest/v1/designs", [](const LoopRequest&) {
        return LoopResponse(200, R"({"items":[)" + std::string(2'000'100, ' ') + "]}");
    });
    EXPECT_EQ(refusal([&] { canva.sources("", std::nullopt, "t", "", 10); }), "외부 응답이 너무 큽니다.");
}

TEST(FigmaReads, searchFiltersTheFolderAndReadStaysInIt) {
    ConnectorServices services;
    services.json("/v2/folders/F-1/files", R"({"files":[
        {"key":"k1","name":"Login Screen","last_modified":"2026-01-01"},
        {"key":"k2","name":"Checkout"},
        {"name":"no key"},
        {"key":"k3","name":"login flow"}]})");
    std::string document;
    for (int i = 0; i < 300; ++i)
        document += (i ? "," : "") + std::string(R"({"characters":")") + (i == 0 ? std::string(800, 'x') : "t" + std::to_string(i)) + "\"}";
    services.json("/v1/files/k1", R"({"name":"Login Screen","document":{"name":"Doc","children":[
        {"name":"Frame","characters":"","children":[)" + document + "]}]}}");

    const auto found = figma.sources("  LOGIN ", std::nullopt, "fig", "F-1", 10);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (ChatSource{"figma:k1", "Login Screen", "https://www.figma.com/file/k1", "2026-01-01"}));
    EXPECT_EQ(found[1].id, "figma:k3");
    EXPECT_EQ(figma.sources("", std::nullopt, "fig", "F-1", 2).size(), 2u);
    EXPECT_EQ(services.server.requests("/v2/folders/F-1/files").at(0).header("x-figma-token"), "fig");

    const auto read = figma.sources("", std::string("figma:k1"), "fig", "F-1", 10);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].title, "Login Screen");
    std::vector<std::string> lines;
    for (std::size_t at = 0, next; at <= read[0].excerpt.size(); at = next + 1) {
        next = std::min(read[0].excerpt.find('\n', at), read[0].excerpt.size());
        lines.push_back(read[0].excerpt.substr(at, next - at));
    }
    ASSERT_EQ(lines.size(), 250u);  // "Doc" first; the frame's empty characters add nothing
    EXPECT_EQ(lines[0], "Doc");
    EXPECT_EQ(lines[1], std::string(500, 'x'));
    EXPECT_EQ(lines[249], "t248");
    EXPECT_EQ(services.server.requests("/v1/files/k1").at(0).query, "depth=5");

    EXPECT_EQ(refusal([&] { figma.sources("", std::string("k9"), "fig", "F-1", 10); }),
              "지정한 Figma 폴더에 있는 파일만 읽을 수 있습니다.");
    EXPECT_EQ(services.server.count("/v1/files/k9"), 0u);
}

TEST(SlackReads, searchSendsSortedItemsAndKeepsHTTPSMatches) {
    ConnectorServices services;
    services.json("/api/search.messages", R"({"ok":true,"messages":{"matches":[
        {"text":"배포 완료","permalink":"https://team.slack.com/archives/C1/p1","channel":{"name":"dev"}},
        {"text":"no channel","permalink":"https://team.slack.com/archives/C1/p2"},
        {"text":"plain","permalink":"http://team.slack.com/archives/C1/p3"},
        {"permalink":"https://team.slack.com/archives/C1/p4"}]}})");
    const auto found = slack.sources("   ", std::nullopt, "xoxp", "", 10);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (ChatSource{"slack:https://team.slack.com/archives/C1/p1", "Slack · dev",
                                    "https://team.slack.com/archives/C1/p1", "배포 완료"}));
    EXPECT_EQ(found[1].title, "Slack · 메시지");
    const auto sent = services.server.requests("/api/search.messages").at(0);
    EXPECT_EQ(sent.query, "count=10&query=after%3A2000-01-01");
    EXPECT_EQ(sent.header("authorization"), "Bearer xoxp");

    services.json("/api/search.messages", R"({"ok":false,"error":"missing_scope"})");
    EXPECT_EQ(refusal([&] { slack.verify("xoxp", ""); }),
              "Slack 검색에 실패했습니다. 사용자 토큰에 search:read 권한이 있는지 확인하세요.");
}

TEST(DiscordReads, channelMessagesSearchedAndRead) {
    ConnectorServices services;
    std::string channel = R"({"id":"C1"})";
    std::string messages = R"([
        {"id":"m1","content":"Release NOTES","author":{"global_name":null,"username":"kim"}},
        {"id":"m2","content":"","attachments":[{"filename":"plan.pdf"},{"x":1}],"author":{"global_name":"Lee"}},
        {"content":"no id"}])";
    services.server.on("/api/v10/channels/C1", [&](const LoopRequest&) { return LoopResponse(200, channel); });
    services.server.on("/api/v10/channels/C1/messages", [&](const LoopRequest&) { return LoopResponse(200, messages); });
    services.json("/api/v10/channels/C1/messages/m2", R"({"id":"m2","content":"단일"})");

    auto found = discord.sources("notes", std::nullopt, "bot", "C1", 10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (ChatSource{"discord:m1", "Discord · kim", "https://discord.com/channels/@me/C1/m1", "Release NOTES"}));
    EXPECT_EQ(services.server.requests("/api/v10/channels/C1/messages").at(0).query, "limit=100");
    EXPECT_EQ(services.server.requests("/api/v10/channels/C1").at(0).header("authorization"), "Bot bot");

    channel = R"({"guild_id":"G9"})";
    found = discord.sources("", std::nullopt, "bot", "C1", 1);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(services.server.requests("/api/v10/channels/C1/messages").at(1).query, "limit=3");
    found = discord.sources("", std::string("discord:m2"), "bot", "C1", 10);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (ChatSource{"discord:m2", "Discord · 메시지", "https://discord.com/channels/G9/C1/m2", "단일"}));

    messages = R"([{"id":"m1","content":"","author":{"username":"kim"}}])";
    EXPECT_EQ(refusal([&] { discord.sources("", std::nullopt, "bot", "C1", 10); }),
              "Discord 메시지 본문을 읽을 수 없습니다. 봇의 Message Content 권한을 확인하세요.");
    messages = "[]";
    EXPECT_NO_THROW(discord.verify("bot", "C1"));
}

TEST(HiggsfieldReads, registeredRequestsOnly) {
    ConnectorServices services;
    for (const char* id : {kUUID1, kUUID2, kUUID3})
        services.json(std::string("/requests/") + id + "/status",
                      id == std::string(kUUID1) ? R"({"status":"completed","images":[{},{}],"video":{},"audio":null,"audios":[1]})"
                                                : R"({})");
    const std::string resource = std::string(kUUID1) + ", " + kUUID2 + "\n" + kUUID3;

    const auto all = higgsfield.sources("", std::nullopt, "key", resource, 10);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0], (ChatSource{std::string("higgsfield:") + kUUID1, std::string("Higgsfield · ") + kUUID1,
                                  "https://higgsfield.ai", "상태 completed · 이미지 2개 · 영상 있음 · 오디오 있음"}));
    EXPECT_EQ(all[1].excerpt, "상태  · 이미지 0개");
    EXPECT_EQ(services.server.requests(std::string("/requests/") + kUUID1 + "/status").at(0).header("authorization"), "Key key");

    EXPECT_EQ(higgsfield.sources("COMPLETED", std::nullopt, "key", resource, 10).size(), 1u);
    EXPECT_EQ(higgsfield.sources("bbbb-cccc", std::nullopt, "key", resource, 10).at(0).id, std::string("higgsfield:") + kUUID2);
    const auto before = services.server.requests().size();
    EXPECT_EQ(higgsfield.sources("", std::nullopt, "key", resource, 1).size(), 1u);
    EXPECT_EQ(services.server.requests().size(), before + 1);

    std::string eleven;
    for (int i = 0; i < 11; ++i) eleven += std::string(kUUID1) + " ";
    for (const std::string& bad : {eleven, std::string(" \n"), std::string("not-a-uuid")})
        EXPECT_EQ(refusal([&] { higgsfield.sources("", std::nullopt, "key", bad, 10); }),
                  "Higgsfield API 요청 ID를 1개에서 10개까지 입력하세요.");
    EXPECT_EQ(refusal([&] { higgsfield.sources("", std::nullopt, "key", "{" + std::string(kUUID1) + "}", 10); }),
              "Higgsfield 자료 ID를 확인하세요.");
    const auto sent = services.server.requests().size();
    EXPECT_EQ(refusal([&] { higgsfield.sources("", std::string("99999999-2222-3333-4444-555555555555"), "key", resource, 10); }),
              "등록한 Higgsfield 요청만 읽을 수 있습니다.");
    EXPECT_EQ(services.server.requests().size(), sent);
}

TEST(CanvaReads, designsBecomeSources) {
    ConnectorServices services;
    services.json("/rest/v1/designs", R"({"items":[
        {"id":"D1","title":"발표","design_types":["presentation","doc"],"page_count":12,"updated_at":0},
        {"id":"D2","page_count":2.5},
        {"title":"no id"}]})");
    const auto found = canva.sources("분기", std::nullopt, "cv", "", 10);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (ChatSource{"canva:D1", "발표", "https://www.canva.com/design/D1/view",
                                    "presentation, doc · 12페이지 · 1970-01-01T00:00:00Z"}));
    EXPECT_EQ(found[1], (ChatSource{"canva:D2", "Canva", "https://www.canva.com/design/D2/view", "디자인"}));
    EXPECT_EQ(services.server.requests("/rest/v1/designs").at(0).query, "limit=10&query=%EB%B6%84%EA%B8%B0");

    services.json("/rest/v1/designs/D1", R"({"other":{}})");
    EXPECT_TRUE(canva.sources("", std::string("canva:D1"), "cv", "", 10).empty());
}

TEST(LovableReads, projectsOfTheConnectedWorkspaceOnly) {
    ConnectorServices services;
    services.json("/v1/projects", R"({"data":[
        {"id":"P1","name":"Site","description":"랜딩","is_published":true,"last_edited_at":"2026-02-01"},
        {"id":"P2"}]})");
    services.json("/v1/projects/P1", R"({"id":"P1","workspace_id":"W1","name":"Site"})");
    services.json("/v1/projects/P9", R"({"id":"P9","workspace_id":"W2"})");

    const auto found = lovable.sources("", std::nullopt, "lv", "W1", 10);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (ChatSource{"lovable:P1", "Site", "https://lovable.dev/projects/P1", "랜딩\n게시됨\n2026-02-01"}));
    EXPECT_EQ(found[1], (ChatSource{"lovable:P2", "Lovable", "https://lovable.dev/projects/P2", "게시 전"}));
    const auto sent = services.server.requests("/v1/projects").at(0);
    EXPECT_EQ(sent.query, "limit=10&workspace_id=W1");
    EXPECT_EQ(sent.header("lovable-api-key"), "lv");
    EXPECT_EQ(sent.header("lovable-version"), "2026-09-11");
    lovable.sources("x", std::nullopt, "lv", "W1", 10);
    EXPECT_EQ(services.server.requests("/v1/projects").at(1).query, "limit=10&query=x&workspace_id=W1");

    EXPECT_EQ(lovable.sources("", std::string("lovable:P1"), "lv", "W1", 10).at(0).excerpt, "게시 전");
    EXPECT_EQ(refusal([&] { lovable.sources("", std::string("P9"), "lv", "W1", 10); }),
              "연결한 Lovable 워크스페이스의 프로젝트만 읽을 수 있습니다.");
}

TEST(ConnectorCheck, externalConnectorsSearchThenRead) {
    ConnectorServices services;
    services.resources["figma"] = "F1";
    services.json("/v2/folders/F1/files", R"({"files":[{"key":"k1","name":"A"}]})");
    services.json("/v1/files/k1", R"({"name":"A","document":{"characters":"본문"}})");
    EXPECT_TRUE(services.tools().checkConnector("figma"));
    EXPECT_EQ(services.server.count("/v2/folders/F1/files"), 2u);  // the search, then the read's own listing
    EXPECT_EQ(services.server.count("/v1/files/k1"), 1u);

    services.json("/api/search.messages", R"({"ok":true,"messages":{"matches":[{"text":" ","permalink":"https://s.slack.com/p"}]}})");
    EXPECT_FALSE(services.tools().checkConnector("slack"));
    EXPECT_EQ(services.server.requests("/api/search.messages").at(0).query, "count=1&query=after%3A2000-01-01");
}

}  // namespace
}  // namespace tessaloom
