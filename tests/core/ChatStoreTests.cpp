#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/LLM/ChatToolError.hpp"
#include "TessaloomCore/Chat/ProjectStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "support/TestSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <thread>

#include <sys/wait.h>

namespace tessaloom {
namespace {

using testing::TempDatabase;
namespace fs = std::filesystem;

TEST(ChatRecords, scopeReadsOlderAndNewerShapes) {
    struct Case {
        const char* json;
        bool useGitHub;
        std::size_t focusCount;
    };
    const Case cases[] = {
        {R"({})", false, 0},
        {R"({"useWeb":true})", true, 0},
        {R"({"useWeb":true,"useGitHub":false})", false, 0},
        {R"({"focuses":[],"focus":{"kind":"task","key":"a","title":"A"}})", false, 0},
        {R"({"focus":{"kind":"task","key":"a","title":"A"}})", false, 1},
        {R"({"focuses":null,"focus":{"kind":"theme","key":"t","title":"T"}})", false, 1},
    };
    for (const auto& c : cases) {
        const auto scope = ChatScope::fromJSON(c.json);
        EXPECT_TRUE(scope.useActivity) << c.json;
        EXPECT_EQ(scope.useGitHub, c.useGitHub) << c.json;
        EXPECT_EQ(scope.focus.size(), c.focusCount) << c.json;
    }
    EXPECT_THROW(ChatScope::fromJSON(R"({"useWeb":"yes"})"), nlohmann::json::exception);
    EXPECT_THROW(ChatScope::fromJSON(R"({"focuses":[{"kind":"app","key":"a","title":"A"}]})"), nlohmann::json::exception);
}

TEST(ChatRecords, writtenFormKeepsSchemaKeys) {
    ChatScope scope;
    scope.connectors = {"gmail"};
    scope.conversationID = "C";
    const auto json = nlohmann::json::parse(scope.toJSON());
    EXPECT_TRUE(json.contains("plugins"));
    EXPECT_FALSE(json.contains("connectors"));
    EXPECT_FALSE(json.contains("conversationID"));
    EXPECT_TRUE(json.contains("focuses"));
    EXPECT_NE(ChatScope::fromJSON(scope.toJSON()), scope);

    ChatConversation conversation;
    EXPECT_FALSE(nlohmann::json::parse(conversation.toJSON()).contains("pinnedAt"));
    EXPECT_EQ(conversation.id.size(), 36u);
    EXPECT_NE(ChatConversation::fromJSON("{}").id, ChatConversation::fromJSON("{}").id);
    EXPECT_EQ(ChatConversation::fromJSON("{}").title, "새 대화");
    EXPECT_EQ(ChatConversation::fromJSON(R"({"skillID":"general"})").skillIDs.size(), 0u);
    EXPECT_EQ(ChatConversation::fromJSON(R"({"skillID":"weekly"})").skillIDs, std::vector<std::string>{"weekly"});
    EXPECT_TRUE(ChatConversation::fromJSON(R"({"skillIDs":[],"skillID":"weekly"})").skillIDs.empty());
}

TEST(ChatRecords, messagesAndAutomationsAreStrict) {
    ConversationMessage message("C", "assistant", "hi", "complete");
    auto json = nlohmann::json::parse(message.toJSON());
    EXPECT_EQ(ConversationMessage::fromJSON(json.dump()).text, "hi");
    for (const char* key : {"steps", "sources", "artifacts"}) {
        auto broken = json;
        broken.erase(key);
        EXPECT_THROW(ConversationMessage::fromJSON(broken.dump()), nlohmann::json::exception) << key;
    }
    ChatAutomation automation({"매일 요약", "요약해줘", 24}, ChatConversation(), 1000);
    auto fractional = nlohmann::json::parse(automation.toJSON());
    fractional["intervalHours"] = 1.5;
    EXPECT_THROW(ChatAutomation::fromJSON(fractional.dump()), nlohmann::json::exception);
}

TEST(ChatRecords, automationFromProposal) {
    ChatConversation conversation;
    conversation.skillIDs = {"a", "b"};
    conversation.scope.projectID = "P";
    const ChatAutomation fromScopeOnly({"t", "p", 24}, conversation, 1000);
    EXPECT_EQ(fromScopeOnly.skillID, "a,b");
    EXPECT_EQ(fromScopeOnly.nextRun, 1000 + 86400);
    EXPECT_FALSE(fromScopeOnly.scope.projectID);
    conversation.projectID = "Q";
    EXPECT_EQ(ChatAutomation({"t", "p", 1}, conversation, 0).scope.projectID, "Q");

    struct Case {
        const char* skillID;
        std::vector<std::string> ids;
    };
    const Case cases[] = {{"general", {}}, {"", {}}, {"a,b", {"a", "b"}}, {"a,,b", {"a", "b"}}, {"a, b", {"a", " b"}}};
    for (const auto& c : cases) {
        ChatAutomation a;
        a.skillID = c.skillID;
        EXPECT_EQ(a.skillIDs(), c.ids) << c.skillID;
    }
}

struct Conversation {
    ChatConversation record;
    ConversationMessage question, answer;
};

Conversation storeTurn(ChatStore& store, const std::string& title, const std::string& question,
                       const std::string& answer, double at, const std::string& status = "complete") {
    Conversation c;
    c.record.title = title;
    c.record.updatedAt = at;
    c.question = ConversationMessage(c.record.id, "user", question, "complete");
    c.question.createdAt = at;
    c.answer = ConversationMessage(c.record.id, "assistant", answer, status);
    c.answer.createdAt = at + 1;
    store.startTurn(c.record, c.question, c.answer);
    return c;
}

TEST(ChatStore, searchFindsLiteralTextWithSnippetsAroundTheMatch) {
    TempDatabase db;
    ChatStore store(db.get());
    const std::string longText = std::string(300, 'x') + "needle" + std::string(200, 'y');
    const auto far = storeTurn(store, "먼 대화", "q", longText, 100);
    const auto near = storeTurn(store, "가까운 대화", "q", "abcdeNEEDLE rest\r\nline two\nthree", 200);
    const auto literal = storeTurn(store, "100% 완료_보고", "q", "", 300);
    storeTurn(store, "진행 중", "q", "needle still streaming", 400, "running");

    EXPECT_TRUE(store.searchConversations("   \n", 30).empty());
    const auto hits = store.searchConversations("needle", 30);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].conversationID, near.record.id);  // newest first; the running answer is not found
    EXPECT_EQ(hits[0].snippet, "abcdeNEEDLE rest line two three");
    EXPECT_EQ(hits[1].snippet, std::string(20, 'x') + "needle" + std::string(94, 'y'));
    EXPECT_EQ(store.searchConversations("nE", 30).size(), 2u);  // too short for trigrams: LIKE alone

    // Wildcards of LIKE match only themselves.
    EXPECT_EQ(store.searchConversations("0% 완료_", 30).size(), 1u);
    EXPECT_TRUE(store.searchConversations("0%완", 30).empty());
    const auto titleOnly = store.searchConversations("완료_보고", 30);
    ASSERT_EQ(titleOnly.size(), 1u);
    EXPECT_EQ(titleOnly[0].conversationID, literal.record.id);
    EXPECT_EQ(titleOnly[0].snippet, "q");  // the newest complete non-empty message
}

// The snippet quotes the answer as it reads on screen, not its markdown or
// its citations' ids, and finds the words the user typed in that text.
TEST(ChatStore, searchSnippetsArePlainText) {
    TempDatabase db;
    ChatStore store(db.get());
    storeTurn(store, "주간 회의", "q",
              "## 정리\n지난주 회의가 길었어요 [node:71]. 다음은 할 일이에요.\n1. **보고서** 초안 쓰기 [card:4]\n"
              "2. `slides_v2` 고치기",
              100);
    const auto hits = store.searchConversations("보고서", 30);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].snippet, "가 길었어요. 다음은 할 일이에요. 보고서 초안 쓰기 slides_v2 고치기");
    const auto titled = store.searchConversations("주간", 30);
    ASSERT_EQ(titled.size(), 1u);
    EXPECT_EQ(titled[0].snippet, "정리 지난주 회의가 길었어요. 다음은 할 일이에요. 보고서 초안 쓰기 slides_v2 고치기");
}

TEST(ChatStore, previewsPinsAndRenamesKeepTheListOrder) {
    TempDatabase db;
    ChatStore store(db.get());
    const auto older = storeTurn(store, "old", "첫 질문", "첫 답", 100);
    const auto newer = storeTurn(store, "new", "둘째 질문", "둘째 답", 200, "running");
    store.setPinned(older.record.id, true, 999);
    store.renameConversation(older.record.id, "renamed");
    const auto list = store.conversations();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].id, newer.record.id);
    EXPECT_EQ(list[1].title, "renamed");
    EXPECT_EQ(list[1].pinnedAt, 999);
    const auto previews = store.conversationPreviews();
    EXPECT_EQ(previews.at(older.record.id), "첫 답");
    EXPECT_EQ(previews.at(newer.record.id), "둘째 질문");  // the running answer is no preview
}

// Pages of conversations and of project items, read one after another,
// give the whole lists newest first, each item once, ties of time included;
// one project's items are the items of that project.
TEST(ChatStore, pagesGiveTheWholeListNewestFirst) {
    TempDatabase db;
    ChatStore store(db.get());
    ProjectStore projects(db.get());
    ChatProject project("프로젝트", "목표");
    projects.save(project);
    std::vector<std::string> ids;
    for (int i = 0; i < 7; ++i) {
        // Pairs share a time, so that ties are broken by id.
        auto c = storeTurn(store, "대화 " + std::to_string(i), "질문 " + std::to_string(i), "답 " + std::to_string(i),
                           100.0 + 10 * (i / 2));
        ids.push_back(c.record.id);
    }
    storeTurn(store, "답 없는 대화", "질문", "", 300, "running");  // its question is complete
    db.get().write([](Connection& c) {
        // A conversation without a message is in the list but no item.
        c.run("INSERT INTO app_conversations(id, updated_at, payload) VALUES ('bare', 400, json_object('id', 'bare', 'title', '빈 대화', 'updatedAt', 400))");
        for (int i = 0; i < 5; ++i)
            c.run("INSERT INTO nodes(label, key, title, props, created_at, updated_at) VALUES ('Task', ?, ?, '{}', ?, ?)",
                  "task:" + std::to_string(i), "업무 " + std::to_string(i), 105.0 + 10 * i, 105.0 + 10 * i);
    });
    projects.move(std::vector<std::string>{"conversation:" + ids[2], "task:" + std::to_string(db.get().read([](Connection& c) {
                                                 return *c.scalarInt("SELECT id FROM nodes WHERE key = 'task:1'");
                                             }))},
                  project.id);
    store.setPinned(ids[0], true, 50);
    store.setPinned(ids[5], true, 60);

    const auto all = store.conversations();
    ASSERT_EQ(all.size(), 9u);
    std::vector<std::string> paged;
    std::optional<ChatStore::ConversationPageEnd> after;
    for (;;) {
        const auto page = store.conversationsPage(after, 3);
        for (const auto& c : page) paged.push_back(c.id);
        if (page.size() < 3) break;
        after = ChatStore::ConversationPageEnd{page.back().updatedAt, page.back().id};
    }
    ASSERT_EQ(paged.size(), all.size());
    EXPECT_EQ(std::set<std::string>(paged.begin(), paged.end()).size(), all.size());
    for (std::size_t i = 1; i < paged.size(); ++i) {
        const auto at = [&](std::size_t k) {
            return std::find_if(all.begin(), all.end(), [&](const auto& c) { return c.id == paged[k]; })->updatedAt;
        };
        EXPECT_GE(at(i - 1), at(i));
    }
    const auto pinned = store.pinnedConversations();
    ASSERT_EQ(pinned.size(), 2u);
    EXPECT_EQ(pinned[0].id, ids[5]);
    const auto previews = store.conversationPreviews({ids[3], "없는 대화"});
    EXPECT_EQ(previews, (std::map<std::string, std::string>{{ids[3], "답 3"}}));

    // Items: every task and every conversation with a complete message.
    const auto items = projects.items();
    std::vector<std::string> pagedItems;
    std::optional<ProjectStore::ItemsPageEnd> end;
    do {
        const auto page = projects.itemsPage(end, 4);
        EXPECT_LE(page.items.size(), 4u);
        for (const auto& item : page.items) pagedItems.push_back(item.id);
        end = page.next;
    } while (end);
    std::set<std::string> everyItem;
    for (const auto& item : items) everyItem.insert(item.id);
    EXPECT_EQ(std::set<std::string>(pagedItems.begin(), pagedItems.end()), everyItem);
    EXPECT_EQ(pagedItems.size(), items.size());
    EXPECT_EQ(pagedItems.front(), "conversation:" + std::find_if(all.begin(), all.end(), [](const auto& c) {
                                      return c.title == "답 없는 대화";
                                  })->id);  // the newest item
    EXPECT_EQ(pagedItems.back(), "conversation:" + (ids[0] < ids[1] ? ids[0] : ids[1]));

    std::vector<ProjectItem> own;
    for (const auto& item : items)
        if (item.projectID == project.id) own.push_back(item);
    EXPECT_EQ(own.size(), 2u);
    EXPECT_EQ(projects.items(project.id), own);
}

TEST(ChatStore, projectColumnIsTheAuthority) {
    TempDatabase db;
    ChatStore store(db.get());
    ProjectStore projects(db.get());
    ChatProject p("P", "g"), q("Q", "g");
    projects.save(p);
    projects.save(q);
    ChatConversation c;
    c.projectID = p.id;
    store.save(c);
    c.projectID = q.id;
    store.save(c);
    EXPECT_EQ(store.conversations().at(0).projectID, p.id);
}

TEST(ChatStore, deletingConversationsCleansEveryTrace) {
    TempDatabase db;
    ChatStore store(db.get());
    const auto gone = storeTurn(store, "gone", "q", "a", 100);
    const auto kept = storeTurn(store, "kept", "q", "a", 200);
    ChatAutomation automation({"t", "p", 1}, gone.record, 0);
    automation.lastConversationID = gone.record.id;
    ChatAutomation other({"t", "p", 1}, kept.record, 0);
    other.lastConversationID = kept.record.id;
    store.save(automation);
    store.save(other);
    db.get().write([&](Connection& c) {
        ProjectProposal alone{"P1", std::nullopt, "a", "g", "r", {{"conversation:" + gone.record.id, "t", "s", {}, {}}}};
        ProjectProposal shared{"P2", std::nullopt, "b", "g", "r",
                               {{"conversation:" + gone.record.id, "t", "s", {}, {}},
                                {"conversation:" + kept.record.id, "t", "s", {}, {}}}};
        ProjectStore::save(alone, c);
        ProjectStore::save(shared, c);
    });

    store.deleteConversation(gone.record.id);
    EXPECT_TRUE(store.messages(gone.record.id).empty());
    EXPECT_EQ(store.messages(kept.record.id).size(), 2u);
    for (const auto& a : store.automations())
        EXPECT_EQ(a.lastConversationID.has_value(), a.id == other.id) << a.id;
    const auto proposals = ProjectStore(db.get()).proposals();
    ASSERT_EQ(proposals.size(), 1u);
    EXPECT_EQ(proposals[0].id, "P2");
    ASSERT_EQ(proposals[0].items.size(), 1u);
    EXPECT_EQ(proposals[0].items[0].id, "conversation:" + kept.record.id);
}

// What a user deletes leaves the disk at once: overwritten in the database
// file, out of the search indexes' segments (which only mark a deleted entry
// until they are merged), and not kept in the write-ahead log until some
// later checkpoint.
TEST(ChatStore, aDeletedConversationLeavesNoTextInTheFileOrItsLog) {
    TempDatabase db;
    ChatStore store(db.get());
    const std::string secret = "zebra-7731-passphrase-of-the-deleted-talk";
    // Syllables no other text of the store holds, in the title and the turn.
    const std::string title = "뷁똠 쀍퓽", words = "놂뷁 똠쀍퓽";
    const auto gone = storeTurn(store, title, "remember " + secret + " " + words, "noted: " + secret + " " + words, 100);
    storeTurn(store, "남은 대화", "q", "a", 200);
    store.deleteConversation(gone.record.id);
    for (const auto& file : {db.filePath(), db.filePath() + "-wal"}) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find(secret), std::string::npos) << file;
    }
    EXPECT_EQ(tessaloom::testing::piecesOnDisk(db.filePath(), title + " " + words), std::vector<std::string>{});
    // Every connection, readers too, deletes that way.
    EXPECT_EQ(db.get().read([](Connection& c) { return c.scalarInt("PRAGMA secure_delete"); }), 1);
}

// The text of a conversation found in the database file or its log: the
// secret whole, or any of its syllables and their pairs.
std::vector<std::string> textOnDisk(const std::string& path, const std::string& secret, const std::string& syllables) {
    auto found = tessaloom::testing::piecesOnDisk(path, syllables);
    for (const auto& file : {path, path + "-wal"}) {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        if (bytes.find(secret) != std::string::npos) found.push_back(secret + " in " + file);
    }
    return found;
}

// A reader that began before a delete still needs the old pages, so the old
// text stays while it reads; but the delete never waits for it with the
// writer held (another write goes through while it reads, and the writer is
// never asked to wait for a lock), and once it ends the words leave the file
// and its log without any later write: a reader of the program's own pool
// says when it ends, one of another program is looked for again.
TEST(ChatStore, aReaderAcrossADeleteHoldsNoWriterAndTheWordsGoWhenItEnds) {
    for (const bool pooled : {true, false}) {
        SCOPED_TRACE(pooled ? "a reader of the program's pool" : "a reader of another program");
        TempDatabase db;
        ChatStore store(db.get());
        const std::string secret = "walrus-5521-words-of-the-deleted-talk";
        const std::string syllables = "뷁똠 쀍퓽 놂뷁";
        const auto gone = storeTurn(store, "뷁똠 쀍퓽", "remember " + secret + " " + syllables, "noted " + secret, 100);
        storeTurn(store, "남은 대화", "q", "a", 200);
        int waits = 0;
        db.get().outsideTransaction([&](Connection& c) {
            sqlite3_busy_handler(c.handle(), [](void* n, int) { return ++*static_cast<int*>(n), 0; }, &waits);
        });
        std::promise<void> opened, written;
        std::jthread reader([&, written = written.get_future()] {
            const auto read = [&](Connection& c) {
                EXPECT_EQ(c.scalarInt("SELECT count(*) FROM app_messages"), 4);
                opened.set_value();
                written.wait();
            };
            if (pooled) return db.get().read(read);
            Connection own(db.filePath(), Connection::Mode::readOnly);
            own.exec("BEGIN");
            read(own);
            own.exec("COMMIT");
        });
        opened.get_future().wait();
        store.deleteConversation(gone.record.id);
        storeTurn(store, "그 뒤의 대화", "q", "a", 300);
        EXPECT_EQ(waits, 0) << "the writer was asked to wait for the reader";
        EXPECT_FALSE(textOnDisk(db.filePath(), secret, syllables).empty()) << "the reader's old pages are kept for it";
        written.set_value();
        reader.join();
        EXPECT_TRUE(testing::eventually(15, [&] { return textOnDisk(db.filePath(), secret, syllables).empty(); }))
            << ::testing::PrintToString(textOnDisk(db.filePath(), secret, syllables));
        EXPECT_EQ(store.messages(gone.record.id).size(), 0u);
    }
}

// With no reader the words go before the delete returns, also when the
// delete's own commit filled the log far enough to set the background
// checkpoint going: the log is emptied after that copy, not given up on.
TEST(ChatStore, aDeleteEmptiesTheLogWhileTheBackgroundCheckpointRuns) {
    TempDatabase db;
    ChatStore store(db.get());
    // Words enough that a conversation's rows and index entries fill more of
    // the log than the background checkpoint lets it grow.
    std::string filler;
    std::uint32_t seed = 7;
    while (filler.size() < 600'000) {
        seed = seed * 1664525u + 1013904223u;
        filler += "w" + std::to_string(seed % 1'000'000) + " ";
    }
    for (int round = 0; round < 6; ++round) {
        const std::string secret = "walrus-" + std::to_string(round) + "-words-of-the-deleted-talk";
        const std::string syllables = "뷁똠 쀍퓽 놂뷁";
        const auto gone = storeTurn(store, "뷁똠", secret + " " + syllables + " " + filler, "noted " + filler, 100);
        store.deleteConversation(gone.record.id);
        EXPECT_EQ(textOnDisk(db.filePath(), secret, syllables), std::vector<std::string>{}) << "round " << round;
        EXPECT_EQ(fs::file_size(db.filePath() + "-wal"), 0u) << "round " << round;
    }
}

// Run as a child: the program dies in the middle of a delete, or just after
// one while a reader still holds the old text and the log is still to be
// emptied. Either way the conversation is whole or gone, the store is sound,
// and the next start empties the log of the deleted words.
TEST(ChatStoreCrash, aKilledDeleteLeavesAllOrNothingAndNoWordsAfterTheNextStart) {
    const std::string secret = "walrus-9090-words-of-the-deleted-talk", syllables = "뷁똠 쀍퓽 놂뷁";
    if (const char* path = std::getenv("OMBRIK_TEST_KILL_DB")) {
        TLDatabase db(path);
        ChatStore store(db);
        const auto gone = storeTurn(store, "뷁똠 쀍퓽", "remember " + secret + " " + syllables, "noted", 100);
        storeTurn(store, "남은 대화", "q", "a", 200);
        if (std::string(std::getenv("OMBRIK_TEST_KILL_AT")) == "during") {
            db.write([](Connection& c) {
                sqlite3_create_function(
                    c.handle(), "die_now", 0, SQLITE_UTF8, nullptr,
                    [](sqlite3_context*, int, sqlite3_value**) { std::raise(SIGKILL); }, nullptr, nullptr);
                c.exec("CREATE TEMP TRIGGER die_on_delete AFTER DELETE ON app_messages BEGIN SELECT die_now(); END");
            });
            store.deleteConversation(gone.record.id);
        } else {
            std::promise<void> opened;
            std::jthread reader([&] {
                db.read([&](Connection& c) {
                    c.scalarInt("SELECT count(*) FROM app_messages");
                    opened.set_value();
                    std::this_thread::sleep_for(std::chrono::hours(1));
                });
            });
            opened.get_future().wait();
            store.deleteConversation(gone.record.id);
            std::raise(SIGKILL);
        }
        std::_Exit(3);
    }
    for (const std::string at : {"during", "after"}) {
        SCOPED_TRACE("killed " + at + " the delete");
        testing::TempDir dir;
        const std::string path = (dir / "tessaloom.sqlite").string();
        const int status = testing::runThisProgram("ChatStoreCrash.*", {"OMBRIK_TEST_KILL_DB=" + path, "OMBRIK_TEST_KILL_AT=" + at});
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        TLDatabase db(path);
        ChatStore store(db);
        const auto count = [&](const char* sql) { return db.read([&](Connection& c) { return c.scalarInt(sql); }); };
        EXPECT_EQ(count("SELECT count(*) FROM app_conversations"), at == "during" ? 2 : 1);
        EXPECT_EQ(count("SELECT count(*) FROM app_messages"), at == "during" ? 4 : 2);
        EXPECT_EQ(db.read([](Connection& c) {
                      auto q = c.prepare("PRAGMA integrity_check");
                      return q.step() ? q.text(0) : std::string();
                  }),
                  "ok");
        if (at == "after") {
            EXPECT_EQ(textOnDisk(path, secret, syllables), std::vector<std::string>{});
        }
    }
}

TEST(ChatStore, turnsAndApprovalsAreAllOrNothing) {
    TempDatabase db;
    ChatStore store(db.get());
    auto first = storeTurn(store, "title", "q", "a", 100);
    first.record.title = "changed";
    ConversationMessage fresh(first.record.id, "assistant", "", "running");
    EXPECT_ANY_THROW(store.startTurn(first.record, first.question, fresh));  // the question id is stored already
    EXPECT_EQ(store.conversations().at(0).title, "title");
    EXPECT_EQ(store.messages(first.record.id).size(), 2u);

    ChatAutomation automation({"t", "p", 1}, first.record, 0);
    auto approved = first.answer;
    approved.approvedAutomationID = automation.id;
    store.approve(automation, approved);
    EXPECT_ANY_THROW(store.approve(automation, approved));
    EXPECT_EQ(store.automations().size(), 1u);
    store.deleteAutomation(automation.id);
    EXPECT_FALSE(store.messages(first.record.id).at(1).approvedAutomationID);
}

TEST(ChatStore, recoveryClosesCutOffRunsWithTheirText) {
    TempDatabase db;
    ChatStore store(db.get());
    auto turn = storeTurn(store, "t", "q", "", 100, "running");
    turn.answer.text = "절반까지 쓴 답";
    store.save(turn.answer);
    ChatAutomation running({"t", "p", 1}, turn.record, 0);
    running.lastStatus = "실행 중";
    ChatAutomation idle({"t", "p", 1}, turn.record, 0);
    store.save(running);
    store.save(idle);

    store.recoverInterruptedRuns();
    const auto answer = store.messages(turn.record.id).at(1);
    EXPECT_EQ(answer.status, "interrupted");
    EXPECT_EQ(answer.text, "절반까지 쓴 답");
    for (const auto& a : store.automations())
        EXPECT_EQ(a.lastStatus, a.id == running.id ? "앱 종료로 중단됨" : "실행 대기");
}

// The program recovers off its GUI thread: an answer it began meanwhile is
// running, not cut off.
TEST(ChatStore, recoveryLeavesAnswersBegunSinceTheStart) {
    TempDatabase db;
    ChatStore store(db.get());
    const auto before = storeTurn(store, "이전", "q", "", 100, "running");
    const auto since = storeTurn(store, "시작 뒤", "q", "", 300, "running");

    store.recoverInterruptedRuns(200.0);
    EXPECT_EQ(store.messages(before.record.id).at(1).status, "interrupted");
    EXPECT_EQ(store.messages(since.record.id).at(1).status, "running");
}

TEST(ChatStore, recordIndexesFollowTheirTables) {
    TempDatabase db;
    db.get().write([](Connection& c) {
        c.run("INSERT INTO nodes (label, key, title, created_at, updated_at) VALUES ('Task', 'k', '분기 보고서', 1, 1)");
        c.run("INSERT INTO text_snapshots (hash, source, text, created_at) VALUES ('h', 'ax', '회의록 초안', 1)");
        c.run("INSERT INTO chat_messages (ts, tool, session_id, text, ingested_at) VALUES (1, 'claude', 's', '빌드 오류', 1)");
    });
    const auto count = [&](const char* sql) { return db.get().read([&](Connection& c) { return *c.scalarInt(sql); }); };
    EXPECT_EQ(count("SELECT COUNT(*) FROM nodes_chat_fts WHERE nodes_chat_fts MATCH '\"보고서\"'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM text_snapshots_chat_fts WHERE text_snapshots_chat_fts MATCH '\"회의록\"'"), 1);
    db.get().write([](Connection& c) {
        c.run("UPDATE nodes SET title = '월간 계획'");
        c.run("DELETE FROM chat_messages");
    });
    EXPECT_EQ(count("SELECT COUNT(*) FROM nodes_chat_fts WHERE nodes_chat_fts MATCH '\"보고서\"'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM nodes_chat_fts WHERE nodes_chat_fts MATCH '\"월간 계\"'"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM chat_messages_chat_fts WHERE chat_messages_chat_fts MATCH '\"빌드 오\"'"), 0);
}

TEST(ChatStore, messageIndexHoldsOnlyCompleteMessages) {
    TempDatabase db;
    ChatStore store(db.get());
    auto turn = storeTurn(store, "t", "q", "", 100, "running");
    const auto indexed = [&] {
        return db.get().read([&](Connection& c) {
            return *c.scalarInt("SELECT COUNT(*) FROM app_messages_fts WHERE message_id = ?", turn.answer.id);
        });
    };
    EXPECT_EQ(indexed(), 0);
    turn.answer.status = "complete";
    turn.answer.text = "답변 본문";
    turn.answer.artifacts.push_back(ChatArtifact("표", "csv", "a,b"));
    store.save(turn.answer);
    store.save(turn.answer);
    EXPECT_EQ(indexed(), 1);
    const auto text = db.get().read([&](Connection& c) {
        auto q = c.prepare("SELECT text FROM app_messages_fts WHERE message_id = ?");
        q.bind(1, turn.answer.id);
        q.step();
        return q.text(0);
    });
    EXPECT_EQ(text, "답변 본문\n표\na,b");
}

TEST(ChatStore, focusFollowsMergedTasks) {
    TempDatabase db;
    ChatStore store(db.get());
    const auto withFocus = [&](std::vector<ChatFocus> focus) {
        ChatConversation c;
        c.scope.focus = std::move(focus);
        store.save(c);
        return c;
    };
    using K = ChatFocus::Kind;
    const auto both = withFocus({{K::task, "a", "A"}, {K::task, "b", "B"}});
    const auto renamed = withFocus({{K::task, "c", "old"}});
    const auto untouched = withFocus({{K::task, "c", "C"}, {K::theme, "a", "theme"}});
    ChatAutomation automation;
    automation.id = "AUTO";
    automation.scope.focus = {{K::task, "a", "A"}};
    store.save(automation);
    const auto updatedBefore = db.get().read([&](Connection& c) {
        return *c.scalarReal("SELECT updated_at FROM app_conversations WHERE id = ?", both.id);
    });

    db.get().write([](Connection& c) { ChatStore::moveFocus({"a", "b"}, "c", "C", c); });

    std::map<std::string, std::vector<ChatFocus>> focus;
    for (const auto& c : store.conversations()) focus[c.id] = c.scope.focus;
    EXPECT_EQ(focus[both.id], (std::vector<ChatFocus>{{K::task, "c", "C"}}));
    EXPECT_EQ(focus[renamed.id], (std::vector<ChatFocus>{{K::task, "c", "C"}}));
    EXPECT_EQ(focus[untouched.id], (std::vector<ChatFocus>{{K::task, "c", "C"}, {K::theme, "a", "theme"}}));
    EXPECT_EQ(store.automations().at(0).scope.focus, (std::vector<ChatFocus>{{K::task, "c", "C"}}));
    EXPECT_EQ(updatedBefore, db.get().read([&](Connection& c) {
        return *c.scalarReal("SELECT updated_at FROM app_conversations WHERE id = ?", both.id);
    }));
}

TEST(ChatStore, skillsPinsAndEdits) {
    TempDatabase db;
    ChatStore store(db.get());
    const auto catalogue = store.skills();
    ASSERT_GE(catalogue.size(), 7u);
    EXPECT_EQ(store.pinnedSkillIDs().size(), 6u);
    EXPECT_EQ(store.pinnedSkillIDs().front(), catalogue.front().id);

    const auto edited = store.updateSkill(catalogue[0], "  새 이름 ", "내 지침", "");
    EXPECT_FALSE(edited.isCustom());
    EXPECT_EQ(store.skills()[0].title, "새 이름");
    EXPECT_EQ(store.skills()[0].instructions(), "내 지침");

    const auto own = store.addSkill("내 스킬", "지침", "요약");
    EXPECT_TRUE(own.isCustom());
    EXPECT_EQ(store.skills().back().id, own.id);
    EXPECT_THROW(store.addSkill(std::string(81, 'a'), "x", ""), ChatToolError);
    EXPECT_THROW(store.addSkill("   ", "x", ""), ChatToolError);
    EXPECT_NO_THROW(store.addSkill(std::string(80, 'a'), std::string(12000, 'b'), ""));

    const auto pins = store.pinnedSkillIDs();
    EXPECT_THROW(store.setPinnedSkills({own.id, own.id}), ChatToolError);
    std::vector<std::string> seven;
    for (std::size_t i = 0; i < 7; ++i) seven.push_back(store.skills()[i].id);
    EXPECT_THROW(store.setPinnedSkills(seven), ChatToolError);
    EXPECT_EQ(store.pinnedSkillIDs(), pins);

    store.deleteSkill(store.skills()[0]);
    EXPECT_NE(store.skills()[0].id, catalogue[0].id);
    const auto remaining = store.pinnedSkillIDs();
    EXPECT_EQ(std::count(remaining.begin(), remaining.end(), catalogue[0].id), 0);
    EXPECT_THROW(store.updateSkill(edited, "x", "y", ""), ChatToolError);
}

TEST(ChatSkill, instructionFilesAreBareNamesOfTheCatalogue) {
    for (const char* name : {"../catalog.json", "/etc/passwd", "sub/file.md", ".."}) {
        ChatSkill skill;
        skill.title = "s";
        skill.instructionFile = name;
        EXPECT_THROW(skill.instructions(), ChatToolError) << name;
    }
    ChatSkill own("t", "mine", "");
    own.instructionFile = "look-back.md";
    EXPECT_EQ(own.instructions(), "mine");
}

}  // namespace
}  // namespace tessaloom
