// Screen cards: their store, the key-frame selection and the card maker.
#include "JudgeTestSupport.hpp"
#include "support/TestSupport.hpp"

#include "TessaloomCollectors/ScreenCapturer.hpp"
#include "TessaloomCore/Memory/CardMaker.hpp"
#include "TessaloomCore/Memory/KeyframeSelector.hpp"
#include "TessaloomCore/Memory/ScreenCardStore.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

using namespace tessaloom;
using namespace tessaloom::testing;
using KeyframeSelector::Group;
using KeyframeSelector::Shot;

namespace {

ScreenCard card(double start, double end, std::optional<std::string> title, std::int64_t hash = 0) {
    ScreenCard c;
    c.tsStart = start;
    c.tsEnd = end;
    c.screenHash = hash;
    c.appBundle = "org.mozilla.firefox";
    c.appName = "Firefox";
    c.windowTitle = std::move(title);
    c.activity = "읽는 중";
    c.content = "a\n\n b\n";
    c.kind = "web";
    c.createdAt = start;
    return c;
}

// A row with `shots` screenshots spread over its dwell, observation ids from `firstId`.
ActivityRow shotRow(int n, double start, int dwell, std::int64_t firstId, int count, std::string title = "문서") {
    ActivityRow r = makeRow(n, dwell, std::move(title));
    r.start = start;
    r.end = start + dwell;
    r.uri = "https://example.org/page";
    for (int i = 0; i < count; ++i) r.observationIds.push_back(firstId + i);
    return r;
}

void addShots(std::map<std::int64_t, Shot>& shots, const ActivityRow& r, std::uint64_t hash) {
    double ts = r.start;
    for (auto id : r.observationIds) shots[id] = Shot{id, ts++, "/s/" + std::to_string(id) + ".jpg", hash};
}

}  // namespace

TEST(ScreenCardStore, insertFindExtendAndLink) {
    TempDatabase database;
    TLDatabase& db = database.get();
    EventStore store(db);
    std::vector<std::int64_t> obs;
    for (int i = 0; i < 3; ++i) {
        Observation o;
        o.ts = 100 + i;
        o.appBundle = "b";
        o.appName = "B";
        obs.push_back(store.insert(o));
    }
    db.write([&](Connection& c) {
        const auto nullTitle = ScreenCardStore::insert(c, card(100, 200, std::nullopt));
        const auto emptyTitle = ScreenCardStore::insert(c, card(100, 300, ""));
        ScreenCardStore::insert(c, card(100, 400, "Title"));
        EXPECT_EQ(nullTitle.contentLines(), (std::vector<std::string>{"a", " b"}));
        const auto found = ScreenCardStore::recentCards(c, "org.mozilla.firefox", std::nullopt, std::nullopt, 150);
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0], emptyTitle) << "latest end first, NULL and empty titles alike";
        EXPECT_EQ(ScreenCardStore::recentCards(c, "org.mozilla.firefox", "title", std::nullopt, 0).size(), 0u);

        ScreenCardStore::extend(c, *nullTitle.id, 150);
        EXPECT_EQ(ScreenCardStore::linkedCard(c, {}), std::nullopt);
        EXPECT_EQ(ScreenCardStore::linkedCard(c, obs), std::nullopt);
        ScreenCardStore::link(c, {obs[0], obs[1]}, *nullTitle.id);
        ScreenCardStore::link(c, {obs[2]}, *emptyTitle.id);
        EXPECT_EQ(ScreenCardStore::linkedCard(c, obs)->id, nullTitle.id) << "the card most of them point to";
        EXPECT_EQ(ScreenCardStore::linkedCard(c, obs)->tsEnd, 200) << "an earlier end never shrinks a card";
        ScreenCardStore::link(c, {obs[0], obs[1]}, *emptyTitle.id);
        EXPECT_EQ(ScreenCardStore::linkedCard(c, obs)->id, emptyTitle.id);
        c.run("DELETE FROM screen_cards WHERE id = ?", *emptyTitle.id);
        EXPECT_EQ(ScreenCardStore::linkedCard(c, obs), std::nullopt) << "a deleted card is not replaced by another";
    });
    EXPECT_EQ(ScreenCardStore(db).cards(120, 130, 10).size(), 2u);
}

TEST(KeyframeSelector, groupsShotsIntoScreens) {
    std::map<std::int64_t, Shot> shots;
    // Row 1: four shots of one screen, 10 s: 2.5 s each, one group of 10 s.
    const auto r1 = shotRow(1, 1000, 10, 10, 4);
    addShots(shots, r1, 0);
    // Row 2: same window, 8 bits away from the first shot: joins it.
    const auto r2 = shotRow(2, 1100, 6, 20, 2);
    addShots(shots, r2, 0xFF);
    // Row 3: same window, 9 bits away: a group of its own.
    const auto r3 = shotRow(3, 1200, 6, 30, 2);
    addShots(shots, r3, 0x1FF);
    // Row 4: other title, too short a share (one of four shots of 8 s).
    auto r4 = shotRow(4, 1300, 8, 40, 4, "다른 창");
    addShots(shots, r4, 0);
    shots[41].hash = shots[42].hash = shots[43].hash = ~0ULL;
    // Rows that never show: a chat row, the login window, a search page.
    auto chat = shotRow(5, 1400, 60, 50, 2);
    chat.isChat = true;
    auto login = shotRow(6, 1500, 60, 60, 2);
    login.appBundle = *EventStore::contentlessBundles().begin();
    auto search = shotRow(7, 1600, 60, 70, 2);
    search.uri = "https://www.google.com/search?q=x";
    for (const auto* r : {&chat, &login, &search}) addShots(shots, *r, 0);

    const auto groups = KeyframeSelector::select({r4, r3, r2, r1, chat, login, search}, shots, 5);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].seconds, 16);
    EXPECT_EQ(groups[0].rows, (std::vector<int>{1, 2}));
    EXPECT_EQ(groups[0].observationIds, (std::vector<std::int64_t>{10, 11, 12, 13, 20, 21}));
    EXPECT_EQ(groups[0].start, 1000);
    EXPECT_EQ(groups[0].end, 1106);
    EXPECT_EQ(groups[0].representative().observationId, 13);
    EXPECT_EQ(groups[1].seconds, 6);
    EXPECT_EQ(groups[1].rows, (std::vector<int>{3}));
    EXPECT_EQ(groups[2].rows, (std::vector<int>{4})) << "6 seconds: at least the minimum counts";
    EXPECT_EQ(groups[2].observationIds, (std::vector<std::int64_t>{41, 42, 43}));
    EXPECT_TRUE(KeyframeSelector::select({}, shots, 5).empty());
}

TEST(CardMaker, answersAreReadLeniently) {
    struct Case {
        const char* name;
        const char* arguments;
        std::vector<bool> present;  // per loaded group
    };
    const Case cases[] = {
        {"not JSON", "x", {false, false}},
        {"no image numbers map by position", R"({"cards": [{"activity": "a"}, {"activity": "b"}]})", {true, true}},
        {"out of range and blank", R"({"cards": [{"image": 0, "activity": "a"}, {"image": 3, "activity": "a"}, {"image": 2, "activity": " \n "}]})", {false, false}},
        {"an element that is no object spoils all", R"({"cards": [{"activity": "a"}, 3]})", {false, false}},
    };
    for (const auto& c : cases) {
        const auto drafts = CardMaker::readAnswer(c.arguments, 2);
        std::vector<bool> present;
        for (const auto& d : drafts) present.push_back(d.has_value());
        EXPECT_EQ(present, c.present) << c.name;
    }
    const auto drafts = CardMaker::readAnswer(R"({"cards": [
        {"image": 1, "activity": "first", "kind": "web"},
        {"image": 1.7, "activity": " 읽는 중 \n", "content": ["줄", "", " 공백 "], "kind": "Web",
         "entities": {"people": ["  ", "김 "], "links": [], "extra": ["x", 1]}}]})",
                                              1);
    ASSERT_TRUE(drafts[0]);
    EXPECT_EQ(*drafts[0], (CardMaker::Draft{"읽는 중", {"줄", " 공백 "}, "none", {{"extra", {"x"}}, {"people", {"김"}}}}));
    EXPECT_EQ(CardMaker::entitiesJSON({{"links", {"https://a.b/c"}}}), R"({"links":["https:\/\/a.b\/c"]})");
    EXPECT_EQ(CardMaker::entitiesJSON({}), "{}");
}

TEST(CardMaker, sendsTheKeyFramesThatLoadAndScalesThem) {
    TempDir dir;
    Image picture = Image::blank(2560, 1440);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) picture.row(y)[x * 4 + 1] = static_cast<std::uint8_t>(x % 256);
    const auto path = (dir / "a.jpg").string();
    ASSERT_TRUE(ScreenCapturer::saveJPEG(picture, path, 0.8));

    const auto jpeg = CardMaker::loadImage(path, CardMaker::imageWidth);
    ASSERT_TRUE(jpeg);
    tjhandle h = tjInitDecompress();
    int w = 0, hgt = 0, sub = 0, cs = 0;
    ASSERT_EQ(tjDecompressHeader3(h, reinterpret_cast<const unsigned char*>(jpeg->data()), jpeg->size(), &w, &hgt, &sub, &cs), 0);
    tjDestroy(h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(hgt, 720);
    EXPECT_EQ(CardMaker::loadImage((dir / "missing.jpg").string(), 1280), std::nullopt);

    auto group = [&](std::string file, std::optional<std::string> title) {
        Group g;
        g.appBundle = "b";
        g.appName = "App";
        g.title = std::move(title);
        g.shots = {Shot{1, 0, std::move(file), 0}};
        return g;
    };
    const std::vector<Group> groups{group(path, "창"), group("/missing", "x"), group(path, std::nullopt)};
    struct Vision : VisionLLMClient {
        std::string modelName() const override { return "v"; }
        LLMResult callFunction(const std::string&, const std::string&, const ToolSpec&, std::stop_token) override {
            return {};
        }
        LLMResult callFunction(const std::string& system, const std::string& user, const std::vector<LLMImage>& images,
                               const std::string& detail, const ToolSpec& tool, std::stop_token) override {
            seen = {user, detail, tool.name};
            count = images.size();
            EXPECT_EQ(system, CardMaker::systemPrompt());
            return LLMResult{R"({"cards": [{"image": 2, "activity": "셋째"}]})", "v", 1, 2, ""};
        }
        std::vector<std::string> seen;
        std::size_t count = 0;
    } vision;
    const auto made = CardMaker::make(groups, vision, [](const std::string& p) { return CardMaker::loadImage(p, 64); });
    EXPECT_EQ(vision.count, 2u);
    EXPECT_EQ(vision.seen.at(1), "auto");
    EXPECT_EQ(vision.seen.at(2), "write_cards");
    EXPECT_NE(vision.seen.at(0).find("SCREENSHOTS (in order):\nimage 1: app App | window title: 창 | url or file: - | time "),
              std::string::npos);
    EXPECT_NE(vision.seen.at(0).find("\nimage 2: app App | window title: - | url or file: - | time "), std::string::npos);
    ASSERT_EQ(made.drafts.size(), 3u);
    EXPECT_FALSE(made.drafts[0]);
    EXPECT_FALSE(made.drafts[1]);
    ASSERT_TRUE(made.drafts[2]);
    EXPECT_EQ(made.drafts[2]->activity, "셋째");
    EXPECT_EQ(CardMaker::systemPrompt().size(), 2610u);
    // The program runs on Linux: the model hears of the user's computer, no Mac.
    EXPECT_TRUE(CardMaker::systemPrompt().starts_with("You look at screenshots of the user's computer and write"));
}
