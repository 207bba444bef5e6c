// Gmail, Google Drive and Notion reads against loopback services speaking
// their REST APIs, and the connection check that drives them.
#include "core/ConnectorTestSupport.hpp"
#include "core/DocumentFixtures.hpp"

#include "TessaloomCore/Models/JSONValue.hpp"
#include "TessaloomCore/Support/URLParts.hpp"

#include <gtest/gtest.h>

namespace tessaloom {
namespace {

using testing::ConnectorServices;
using testing::LoopRequest;
using testing::LoopResponse;
using testing::pdfOf;
using testing::refusal;

std::string base64URL(std::string_view bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int k = 18; k >= 0; k -= 6) out.push_back(alphabet[(v >> k) & 63]);
    }
    if (i < bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= (unsigned char)bytes[i + 1] << 8;
        out.push_back(alphabet[(v >> 18) & 63]);
        out.push_back(alphabet[(v >> 12) & 63]);
        if (i + 1 < bytes.size()) out.push_back(alphabet[(v >> 6) & 63]);
    }
    return out;  // unpadded, as Gmail sends it
}

std::string part(const std::string& type, const std::string& text) {
    return R"({"mimeType":")" + type + R"(","body":{"data":")" + base64URL(text) + R"("}})";
}

std::string message(const std::string& payloadParts, const std::string& snippet = "미리보기") {
    return R"({"snippet":")" + snippet + R"(","payload":{"mimeType":"multipart/mixed","headers":[{"name":"SUBJECT","value":"회의 안내"}],"parts":[)" +
           payloadParts + "]}}";
}

TEST(GmailReads, searchListsMessagesWithTheirHeadersAndSkipsHostileIDs) {
    ConnectorServices services;
    services.json("/gmail/v1/users/me/messages", R"({"messages":[{"id":"abc1"},{"id":"../../x"},{"id":7},"x"]})");
    services.json("/gmail/v1/users/me/messages/abc1",
                  R"({"snippet":"안녕하세요","payload":{"headers":[{"name":"Subject","value":"첫 제목"},
                      {"name":"subject","value":"둘째"},{"name":"From","value":"kim@example.com"},{"name":"Date","value":7}]}})");
    const auto out = services.tools().gmailSearch("", 10);

    ASSERT_EQ(out.sources.size(), 1u);
    EXPECT_EQ(out.sources[0],
              (ChatSource{"gmail:abc1", "첫 제목", "https://mail.google.com/mail/u/0/#all/abc1",
                          "보낸 사람: kim@example.com · 날짜: \n안녕하세요"}));
    EXPECT_EQ(out.text, ChatRecordsJSON::sources(out.sources));
    const auto list = services.server.requests("/gmail/v1/users/me/messages");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].query, "q=&maxResults=10");
    EXPECT_EQ(list[0].header("authorization"), "Bearer google-token");
    const auto meta = services.server.requests("/gmail/v1/users/me/messages/abc1");
    ASSERT_EQ(meta.size(), 1u);
    EXPECT_EQ(meta[0].query, "format=metadata&metadataHeaders=Subject&metadataHeaders=From&metadataHeaders=Date");
    EXPECT_EQ(services.server.requests().size(), 2u);  // nothing was asked for the hostile ids
}

TEST(GmailReads, readChoosesTheFirstPartWithText) {
    struct Case {
        const char* name;
        std::string parts;
        bool allowSnippet;
        std::string body;
    };
    const std::vector<Case> cases{
        {"plain before html", part("text/html", "<p>html</p>") + "," + part("text/plain", "plain 본문"), true, "plain 본문"},
        {"blank plain passed over, nested plain found",
         part("text/plain", "\n \n") + R"(,{"mimeType":"multipart/alternative","parts":[)" + part("text/html", "<b>x</b>") +
             "," + part("text/plain", "깊은 본문") + "]}",
         true, "깊은 본문"},
        {"html reduced", part("text/html", "<html><head><style>p{}</style></head><p>Tom &amp; Jerry</p><div>둘째&nbsp;줄</div><script>x()</script></html>"),
         true, " Tom &amp; Jerry 둘째&nbsp;줄 "},
        {"snippet stands in", part("image/png", "png"), true, "미리보기"},
        {"no snippet for the check", part("image/png", "png"), false, ""},
        {"data with a blank does not decode",
         R"({"mimeType":"text/plain","body":{"data":"aGVs bG8"}},)" + part("text/html", "<p>대신</p>"), true, " 대신 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectorServices services;
        services.json("/gmail/v1/users/me/messages/M1x", message(c.parts));
        const auto out = services.tools().gmailRead("gmail:M1x", c.allowSnippet);
        ASSERT_EQ(out.sources.size(), 1u);
        EXPECT_EQ(out.sources[0].id, "gmail:M1x");
        EXPECT_EQ(out.sources[0].title, "회의 안내");
        EXPECT_EQ(out.sources[0].excerpt, c.body);
        EXPECT_EQ(services.server.requests("/gmail/v1/users/me/messages/M1x").at(0).query, "format=full");
    }
}

TEST(GmailReads, refusalsComeBeforeAnyRequest) {
    ConnectorServices services;
    for (const char* id : {"a-b", "a_b", "", "gmail:", "../x", "a/b"})
        EXPECT_EQ(refusal([&] { services.tools().gmailRead(id, true); }), "메일 ID가 올바르지 않습니다.") << id;
    services.tokens.erase("gmail");
    EXPECT_EQ(refusal([&] { services.tools().gmailSearch("x", 10); }), "gmail 커넥터를 설정에서 연결하세요.");
    EXPECT_TRUE(services.server.requests().empty());
}

TEST(GmailReads, aFailingMetadataRequestFailsTheWholeSearch) {
    ConnectorServices services;
    services.json("/gmail/v1/users/me/messages", R"({"messages":[{"id":"a1"},{"id":"b2"}]})");
    services.json("/gmail/v1/users/me/messages/a1", R"({"payload":{}})");
    services.json("/gmail/v1/users/me/messages/b2", "{}", 404);
    EXPECT_EQ(refusal([&] { services.tools().gmailSearch("q", 10); }),
              "외부 서비스 HTTP 404. API 키·권한·사용량을 확인하세요.");
}

TEST(DriveReads, searchEscapesTheQueryAndFallsBackPerField) {
    ConnectorServices services;
    services.json("/drive/v3/files",
                  R"({"files":[{"id":"f1","name":"보고서","mimeType":"text/plain"},
                      {"id":"f2","webViewLink":"https://docs.google.com/d/f2","description":"설명"},{"name":"no id"}]})");
    const auto out = services.tools().driveSearch(R"(it's a\b)", false);

    ASSERT_EQ(out.sources.size(), 2u);
    EXPECT_EQ(out.sources[0], (ChatSource{"drive:f1", "보고서", "https://drive.google.com/open?id=f1", "text/plain"}));
    EXPECT_EQ(out.sources[1], (ChatSource{"drive:f2", "Drive 파일", "https://docs.google.com/d/f2", "설명"}));
    const auto sent = services.server.requests("/drive/v3/files").at(0);
    const auto q = percentDecoded(sent.query.substr(2, sent.query.find('&') - 2));
    EXPECT_EQ(q, R"(trashed = false and name contains 'it\'s a\\b')");
    EXPECT_TRUE(sent.query.ends_with("&pageSize=20"));

    services.tools().driveSearch("", true);
    const auto check = services.server.requests("/drive/v3/files").at(1);
    EXPECT_NE(percentDecoded(check.query)->find("trashed = false and (mimeType = 'application/vnd.google-apps.document'"),
              std::string::npos);
    EXPECT_TRUE(check.query.ends_with("&pageSize=1"));
}

TEST(DriveReads, readExportsOrDownloadsByType) {
    struct Case {
        std::string type;
        std::string content;   // what the content request answers
        std::string expected;  // the excerpt
        std::string query;     // of the content request
    };
    const std::vector<Case> cases{
        {"application/vnd.google-apps.document", "문서 본문", "문서 본문", "mimeType=text%2Fplain"},
        {"application/vnd.google-apps.presentation", "슬라이드", "슬라이드", "mimeType=text%2Fplain"},
        {"application/vnd.google-apps.spreadsheet", "a,b\n1,2", "(첫 번째 시트만 포함)\na,b\n1,2", "mimeType=text%2Fcsv"},
        {"text/csv", "a,b", "a,b", "alt=media"},
        {"application/pdf", pdfOf({"Page one", "", "Page three"}), "Page one\n\nPage three", "alt=media"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ConnectorServices services;
        services.server.on("/drive/v3/files/F_1-x/export", [&](const LoopRequest&) { return LoopResponse(200, c.content, "text/plain"); });
        services.server.on("/drive/v3/files/F_1-x", [&](const LoopRequest& r) {
            if (r.query.starts_with("fields="))
                return LoopResponse(200, R"({"id":"F_1-x","name":"파일","mimeType":")" + c.type + R"("})");
            return LoopResponse(200, c.content, "application/octet-stream");
        });
        const auto out = services.tools().driveRead("drive:F_1-x");
        ASSERT_EQ(out.sources.size(), 1u);
        EXPECT_EQ(out.sources[0], (ChatSource{"drive:F_1-x", "파일", "https://drive.google.com/open?id=F_1-x", c.expected}));
        const auto all = services.server.requests();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].query, "fields=id,name,mimeType,webViewLink");
        EXPECT_EQ(all[1].query, c.query);
        EXPECT_EQ(all[1].header("authorization"), "Bearer google-token");
    }
}

TEST(DriveReads, refusesUnreadableTypesBadIDsAndOversizedContent) {
    ConnectorServices services;
    std::string type = "application/vnd.google-apps.drawing";
    std::string content;
    services.server.on("/drive/v3/files/d1", [&](const LoopRequest& r) {
        if (r.query.starts_with("fields=")) return LoopResponse(200, R"({"mimeType":")" + type + R"("})");
        return LoopResponse(200, content, "text/plain");
    });
    EXPECT_EQ(refusal([&] { services.tools().driveRead("d1"); }), "현재 문서·시트·슬라이드·PDF·텍스트 파일을 읽을 수 있습니다.");
    for (const char* id : {"a.b", "a/b", "../d1", ""})
        EXPECT_EQ(refusal([&] { services.tools().driveRead(id); }), "Drive 파일 ID가 올바르지 않습니다.") << id;

    type = "text/plain";
    content.assign(5'000'000, 'a');
    EXPECT_EQ(services.tools().driveRead("d1").sources.at(0).excerpt.size(), 20'000u);
    content.push_back('a');
    EXPECT_EQ(refusal([&] { services.tools().driveRead("d1"); }), "Drive 파일을 읽지 못했거나 크기가 너무 큽니다.");
    type = "application/pdf";
    content = "not a pdf";
    EXPECT_EQ(refusal([&] { services.tools().driveRead("d1"); }), "PDF 텍스트를 추출하지 못했습니다.");
}

TEST(DriveReads, contentRedirectIsNotFollowedWithTheToken) {
    ConnectorServices services;
    services.server.on("/drive/v3/files/r1", [&](const LoopRequest& r) {
        if (r.query.starts_with("fields=")) return LoopResponse(200, R"({"mimeType":"text/plain"})");
        LoopResponse moved(302, "");
        moved.headers["Location"] = services.server.url() + "/elsewhere";
        return moved;
    });
    EXPECT_EQ(refusal([&] { services.tools().driveRead("r1"); }), "Drive 파일을 읽지 못했거나 크기가 너무 큽니다.");
    EXPECT_EQ(services.server.count("/elsewhere"), 0u);
}

TEST(NotionReads, searchSendsItsBodyAndTitlesResults) {
    ConnectorServices services;
    services.json("/v1/search", R"({"results":[
        {"id":"p1","url":"https://www.notion.so/p1","last_edited_time":"2026-01-02T03:04:05.000Z",
         "properties":{"Tags":{"multi_select":[]},"Name":{"title":[{"plain_text":"첫 조각"},{"plain_text":"둘째 조각"}]}}},
        {"id":"d1","title":[{"plain_text":"데이터베이스"}]},
        {"id":"p2","properties":{"Name":{"title":[]}}},
        {"object":"page"}]})");
    const auto out = services.tools().notionSearch("", false);
    ASSERT_EQ(out.sources.size(), 3u);
    EXPECT_EQ(out.sources[0], (ChatSource{"notion:p1", "첫 조각", "https://www.notion.so/p1", "2026-01-02T03:04:05.000Z"}));
    EXPECT_EQ(out.sources[1].title, "데이터베이스");
    EXPECT_EQ(out.sources[2], (ChatSource{"notion:p2", "Notion 페이지", "https://www.notion.so/p2", ""}));

    services.tools().notionSearch("회의", true);
    const auto sent = services.server.requests("/v1/search");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("notion-version"), "2026-03-11");
    EXPECT_EQ(sent[0].header("authorization"), "Bearer notion-token");
    EXPECT_EQ(JSONValue::parse(sent[0].body), JSONValue::parse(R"({"page_size":20})"));
    EXPECT_EQ(JSONValue::parse(sent[1].body),
              JSONValue::parse(R"({"page_size":1,"query":"회의","filter":{"property":"object","value":"page"}})"));
}

TEST(NotionReads, readJoinsTopLevelBlockTexts) {
    const std::string id = "0123abcd-4567-89ab-cdef-0123456789AB";
    ConnectorServices services;
    services.json("/v1/pages/" + id, R"({"object":"page"})");
    std::string more = "false";
    services.server.on("/v1/blocks/" + id + "/children", [&](const LoopRequest&) {
        return LoopResponse(200, R"({"has_more":)" + more + R"(,"results":[
            {"type":"paragraph","paragraph":{"rich_text":[{"plain_text":"하나"},{"plain_text":"둘"},{"text":"x"}]}},
            {"type":"divider","divider":{}},
            {"type":"child_page","child_page":{"title":"하위 페이지"}},
            {"type":"image","image":{"caption":[]}},
            {"type":"heading_1"}]})");
    });
    auto out = services.tools().notionRead("notion:" + id);
    ASSERT_EQ(out.sources.size(), 1u);
    EXPECT_EQ(out.sources[0], (ChatSource{"notion:" + id, "Notion 페이지", "https://www.notion.so/" + id, "하나둘\n하위 페이지"}));
    EXPECT_EQ(services.server.requests("/v1/blocks/" + id + "/children").at(0).query, "page_size=100");

    more = "true";
    EXPECT_EQ(services.tools().notionRead(id).sources.at(0).excerpt,
              "하나둘\n하위 페이지\n(하위 블록은 더 있지만 첫 100개만 읽었습니다.)");

    for (const char* bad : {"0123abcd456789abcdef0123456789ab", "../v1/users", "0123abcd-4567-89ab-cdef-0123456789AG"})
        EXPECT_EQ(refusal([&] { services.tools().notionRead(bad); }), "Notion 페이지 ID가 올바르지 않습니다.") << bad;
}

TEST(ConnectorCheck, gmailReadsUntilOneMessageHasText) {
    for (const bool secondHasText : {false, true}) {
        SCOPED_TRACE(secondHasText);
        ConnectorServices services;
        services.json("/gmail/v1/users/me/messages", R"({"messages":[{"id":"a1"},{"id":"b2"},{"id":"c3"}]})");
        services.server.on("/gmail/v1/users/me/messages/a1", [](const LoopRequest&) { return LoopResponse(200, message("", "snip")); });
        services.server.on("/gmail/v1/users/me/messages/b2", [&](const LoopRequest&) {
            return LoopResponse(200, message(secondHasText ? part("text/plain", "본문") : "", "snip"));
        });
        services.server.on("/gmail/v1/users/me/messages/c3", [](const LoopRequest&) { return LoopResponse(200, message("", "snip")); });

        EXPECT_EQ(services.tools().checkConnector("gmail"), secondHasText);
        EXPECT_EQ(services.server.requests("/gmail/v1/users/me/messages").at(0).query, "q=&maxResults=3");
        const auto reads = [&](const char* path) {
            std::size_t n = 0;
            for (const auto& r : services.server.requests(path)) n += r.query == "format=full";
            return n;
        };
        EXPECT_EQ(reads("/gmail/v1/users/me/messages/a1") + reads("/gmail/v1/users/me/messages/b2") +
                      reads("/gmail/v1/users/me/messages/c3"),
                  secondHasText ? 2u : 3u);
    }
}

TEST(ConnectorCheck, restConnectorsSearchThenReadTheFirstHit) {
    ConnectorServices services;
    services.json("/drive/v3/files", R"({"files":[{"id":"doc1","mimeType":"application/vnd.google-apps.document"}]})");
    services.server.on("/drive/v3/files/doc1", [](const LoopRequest&) {
        return LoopResponse(200, R"({"mimeType":"application/vnd.google-apps.document"})");
    });
    services.server.on("/drive/v3/files/doc1/export", [](const LoopRequest&) { return LoopResponse(200, "  \n", "text/plain"); });
    EXPECT_FALSE(services.tools().checkConnector("drive"));  // found, but blank

    services.json("/v1/search", R"({"results":[]})");
    EXPECT_FALSE(services.tools().checkConnector("notion"));
    EXPECT_EQ(services.server.count("/v1/pages"), 0u);

    EXPECT_EQ(refusal([&] { services.tools().checkConnector("dropbox"); }), "알 수 없는 커넥터입니다.");
    services.tokens.erase("drive");
    EXPECT_EQ(refusal([&] { services.tools().checkConnector("drive"); }), "drive 커넥터를 설정에서 연결하세요.");

    // The token lookup's own failure (an expired refresh, say) ends the check unchanged.
    ChatToolAccess failing;
    failing.connectorToken = [](const std::string&) -> std::string { throw ChatToolError::unavailable("새로 고치지 못했습니다."); };
    EXPECT_EQ(refusal([&] { ChatTools(services.database.get(), ChatScope{}, failing).checkConnector("gmail"); }),
              "새로 고치지 못했습니다.");
}

}  // namespace
}  // namespace tessaloom
