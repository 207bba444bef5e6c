#include "TessaloomCore/Chat/ChatBackend.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ProjectOrganizer.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessaloom {
namespace {

// A model that answers the forced call with a fixed reply and keeps what it was asked.
struct FixedLLM : LLMClient {
    std::function<std::string(const std::string& user)> reply;
    std::vector<std::string> users;
    std::string modelName() const override { return "fixed"; }
    LLMResult callFunction(const std::string&, const std::string& user, const ToolSpec& tool, std::stop_token) override {
        EXPECT_EQ(tool.name, "suggest_projects");
        users.push_back(user);
        return {reply(user), "fixed", 0, 0, ""};
    }
};

std::vector<std::string> addTasks(TLDatabase& db, int count, const std::string& prefix = "t") {
    std::vector<std::string> ids;
    db.write([&](Connection& c) {
        for (int i = 0; i < count; ++i) {
            c.run("INSERT INTO nodes (label, key, title, created_at, updated_at) VALUES ('Task', ?, ?, 1, ?)",
                  prefix + std::to_string(i), "업무 " + std::to_string(i), static_cast<double>(1000 - i));
            ids.push_back("task:" + std::to_string(c.lastInsertRowid()));
        }
    });
    return ids;
}

TEST(ProjectOrganizer, passesWorkThroughEveryNewItem) {
    testing::TempDatabase db;
    FixedLLM llm;
    EXPECT_EQ(ProjectOrganizer::run(db.get(), llm), 0);
    EXPECT_TRUE(llm.users.empty());

    const auto tasks = addTasks(db.get(), 45);
    llm.reply = [](const std::string&) { return R"({"groups":[]})"; };
    EXPECT_EQ(ProjectOrganizer::run(db.get(), llm), 40);
    EXPECT_EQ(ProjectOrganizer::run(db.get(), llm), 5);
    EXPECT_EQ(ProjectOrganizer::run(db.get(), llm), 0);
    ASSERT_EQ(llm.users.size(), 2u);
    // New ids come sorted as text, whatever the item order.
    const auto& first = llm.users[0];
    const auto ids = first.substr(first.find("NEW IDS:\n") + 9, first.find("\nITEMS") - first.find("NEW IDS:\n") - 9);
    EXPECT_EQ(ids.substr(0, ids.find(',')), "task:1");
    EXPECT_TRUE(first.starts_with("DESTINATIONS:\n[]\nNEW IDS:\n"));
}

TEST(ProjectOrganizer, repliesAreCheckedBeforeAnythingIsWritten) {
    testing::TempDatabase db;
    const auto tasks = addTasks(db.get(), 3);
    FixedLLM llm;
    const auto group = [&](std::string target, std::vector<std::string> items) {
        return nlohmann::json{{"target", target}, {"title", "보고서"}, {"goal", "g"}, {"reason", "r"}, {"items", items}};
    };
    struct Case {
        std::string reply;
        const char* message;  // empty: the decoder's error
    };
    const Case cases[] = {
        {R"({})", ""},
        {nlohmann::json{{"groups", {{{"target", ""}, {"title", "t"}, {"goal", "g"}, {"items", {tasks[0], tasks[1]}}}}}}.dump(), ""},
        {nlohmann::json{{"groups", {group("", {tasks[0], tasks[1]}), group("", {tasks[2]})}}}.dump(),
         "프로젝트 후보의 근거가 부족합니다. 다시 확인하세요."},
    };
    for (const auto& c : cases) {
        llm.reply = [&](const std::string&) { return c.reply; };
        try {
            ProjectOrganizer::run(db.get(), llm);
            ADD_FAILURE() << c.reply;
        } catch (const ChatToolError& e) {
            EXPECT_EQ(e.message(), c.message);
        } catch (const nlohmann::json::exception&) {
            EXPECT_STREQ(c.message, "");
        }
        EXPECT_EQ(ProjectStore(db.get()).review(40).newIDs.size(), 3u) << "nothing is written: " << c.reply;
    }
    llm.reply = [&](const std::string&) { return nlohmann::json{{"groups", {group("", {tasks[0], tasks[1]})}}}.dump(); };
    EXPECT_EQ(ProjectOrganizer::run(db.get(), llm), 3);
    const auto proposals = ProjectStore(db.get()).proposals();
    ASSERT_EQ(proposals.size(), 1u);
    // A later pass may append its new items to the pending proposal.
    const auto fresh = addTasks(db.get(), 1, "later").at(0);
    llm.reply = [&](const std::string&) {
        return nlohmann::json{{"groups", {group("proposal:" + proposals[0].id, {fresh})}}}.dump();
    };
    EXPECT_EQ(ProjectOrganizer::run(db.get(), llm), 1);
    const auto grown = ProjectStore(db.get()).proposals();
    ASSERT_EQ(grown.size(), 1u);
    EXPECT_EQ(grown[0].items.size(), 3u);
    EXPECT_EQ(grown[0].reason, "r");
}

// A model that answers with a fixed text, for conversation titles.
struct TitleModel : ChatModelClient {
    std::string text;
    std::vector<std::string> sent;
    std::string modelName() const override { return "m"; }
    ChatModelReply respond(const std::string&, const std::vector<ChatModelMessage>& messages, const std::vector<ToolSpec>&,
                           const ChatTextHandler&, std::stop_token) override {
        sent.push_back(messages.at(0).text);
        return {text, {}, {}};
    }
};

TEST(ChatBackend, conversationTitles) {
    struct Case {
        const char* answer;
        const char* title;  // empty: refused
    };
    const Case cases[] = {{"**분기 보고서 - 초안**.", "분기 보고서 - 초안"},
                          {"\n제목", ""},
                          {"“회의록 정리”\n설명", "회의록 정리"},
                          {"가나다라마바사아자차카타파하가나다라마바사아자차카타파하", "가나다라마바사아자차카타파하가나다라마바사아자차카"}};
    for (const auto& c : cases) {
        auto model = std::make_shared<TitleModel>();
        model->text = c.answer;
        const auto backend = ChatBackend::ofModel(model);
        if (*c.title) {
            EXPECT_EQ(backend.conversationTitle(std::string(5000, 'q')), c.title) << c.answer;
            EXPECT_EQ(model->sent.at(0).size(), 2000u);
        } else {
            try {
                backend.conversationTitle("q");
                ADD_FAILURE() << c.answer;
            } catch (const LLMError& e) {
                EXPECT_EQ(e.description(), "서버가 응답을 만들지 못함: 대화 제목이 비어 있습니다.");
            }
        }
    }
}

}  // namespace
}  // namespace tessaloom
