#include "TessaloomCollectors/ChatLogWatcher.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "support/TestSupport.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using namespace tessaloom;
using tessaloom::testing::ScopedEnv;
using tessaloom::testing::TempDatabase;
using tessaloom::testing::TempDir;
namespace fs = std::filesystem;

namespace {

std::string isoTime(double seconds) {
    const auto whole = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&whole, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &tm);
    return fmt::format("{}.{:03d}Z", buffer, static_cast<int>((seconds - static_cast<double>(whole)) * 1000));
}

std::string claudePrompt(double ts, const std::string& text, const std::string& session = "c-1") {
    return fmt::format(R"({{"type":"user","sessionId":"{}","timestamp":"{}","cwd":"/home/u/app","message":{{"role":"user","content":"{}"}}}})",
                       session, isoTime(ts), text) +
           "\n";
}

std::string claudeReply(double ts, std::size_t padding = 40) {
    return fmt::format(R"({{"type":"assistant","sessionId":"c-1","timestamp":"{}","message":{{"content":"{}"}}}})",
                       isoTime(ts), std::string(padding, 'r')) +
           "\n";
}

std::string codexHistory(const std::string& session, double ts, const std::string& text) {
    return fmt::format(R"({{"session_id":"{}","ts":{},"text":"{}"}})", session, ts, text) + "\n";
}

void append(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::app | std::ios::binary) << bytes;
}

void overwrite(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::trunc | std::ios::binary) << bytes;
}

std::vector<std::string> texts(const std::vector<ChatMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.text);
    return out;
}

class ChatLogWatcherTest : public ::testing::Test {
protected:
    TempDir home;
    TempDatabase db;
    EventStore store{db.get()};
    double now = systemNow();
    fs::path claudeLog = home / ".claude/projects/-home-u-app/6f1e.jsonl";
    fs::path history = home / ".codex/history.jsonl";

    std::vector<std::string> stored() const { return texts(store.chatMessages(0, 1e12)); }

    template <class Pred>
    bool eventually(Pred pred, double seconds = 10) const {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < until) {
            if (pred()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return pred();
    }
};

TEST_F(ChatLogWatcherTest, aLineIsReadOnlyOnceItsLineFeedIsWrittenAndOnlyOnce) {
    ChatLogWatcher watcher(store, home.path().string());
    append(claudeLog, claudePrompt(now - 60, "first") + claudeReply(now - 59));
    const std::string partial = claudePrompt(now - 30, "second");
    append(claudeLog, partial.substr(0, partial.size() - 1));
    watcher.scanAll();
    EXPECT_EQ(stored(), (std::vector<std::string>{"first"}));
    const auto firstCursor = store.chatCursor(claudeLog.string());
    ASSERT_TRUE(firstCursor);
    EXPECT_EQ(*firstCursor, static_cast<std::int64_t>(fs::file_size(claudeLog) - (partial.size() - 1)));

    append(claudeLog, "\n");
    watcher.scanAll();
    watcher.scanAll();
    EXPECT_EQ(stored(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(store.chatCursor(claudeLog.string()), static_cast<std::int64_t>(fs::file_size(claudeLog)));
}

TEST_F(ChatLogWatcherTest, truncatedEmptiedAndReplacedLogs) {
    ChatLogWatcher watcher(store, home.path().string());
    append(claudeLog, claudePrompt(now - 90, "one") + claudePrompt(now - 80, "two"));
    watcher.scanAll();
    const auto fullCursor = *store.chatCursor(claudeLog.string());

    // Emptied: nothing to read, the offset stays where it was.
    overwrite(claudeLog, "");
    watcher.scanAll();
    EXPECT_EQ(store.chatCursor(claudeLog.string()), fullCursor);

    // Rewritten shorter: read again from its start.
    overwrite(claudeLog, claudePrompt(now - 70, "three"));
    watcher.scanAll();
    EXPECT_EQ(stored(), (std::vector<std::string>{"one", "two", "three"}));

    // Replaced by a file at least as long as the offset: read on from the
    // offset, so the new file's head, which lies before it, is never seen.
    const auto cursor = *store.chatCursor(claudeLog.string());
    overwrite(claudeLog, claudePrompt(now - 66, "hidden") + claudeReply(now - 65, static_cast<std::size_t>(cursor)) +
                             claudePrompt(now - 60, "four"));
    watcher.scanAll();
    EXPECT_EQ(stored(), (std::vector<std::string>{"one", "two", "three", "four"}));
}

TEST_F(ChatLogWatcherTest, linesLongerThanOneReadPieceAreParsedWhole) {
    ChatLogWatcher watcher(store, home.path().string());
    // A three-megabyte reply between two prompts spans several pieces of a read.
    append(claudeLog, claudePrompt(now - 60, "before") + claudeReply(now - 59, 3'000'000) +
                          claudePrompt(now - 58, "after"));
    watcher.scanAll();
    EXPECT_EQ(stored(), (std::vector<std::string>{"before", "after"}));
    EXPECT_EQ(store.chatCursor(claudeLog.string()), static_cast<std::int64_t>(fs::file_size(claudeLog)));
}

TEST_F(ChatLogWatcherTest, onlyTheLastDayIsTakenButTheOffsetMovesPastOlderPrompts) {
    ChatLogWatcher watcher(store, home.path().string());
    append(claudeLog, claudePrompt(now - 2 * 86400, "two days ago") + claudePrompt(now - 100, "today"));

    // A log untouched for two days is not opened at all.
    const fs::path stale = home / ".claude/projects/-home-u-old/aa.jsonl";
    append(stale, claudePrompt(now - 3 * 86400, "old session"));
    fs::last_write_time(stale, fs::file_time_type::clock::now() - std::chrono::hours(48));

    watcher.scanAll();
    EXPECT_EQ(stored(), (std::vector<std::string>{"today"}));
    EXPECT_EQ(store.chatCursor(claudeLog.string()), static_cast<std::int64_t>(fs::file_size(claudeLog)));
    EXPECT_FALSE(store.chatCursor(stale.string()));
}

TEST_F(ChatLogWatcherTest, codexPromptsGetTheWorkingFolderOfTheirSessionFile) {
    ChatLogWatcher watcher(store, home.path().string());
    append(home / ".codex/sessions/2025/03/05/rollout-a.jsonl",
           R"({"type":"session_meta","payload":{"id":"sa","cwd":"/home/u/api"}})" "\n"
           R"({"type":"response_item","payload":{}})" "\n");
    append(home / ".codex/sessions/2025/03/05/rollout-b.jsonl",
           "\n" R"({"type":"session_meta","payload":{"session_id":"sb","cwd":"/home/u/web"}})" "\n");
    append(history, codexHistory("sa", now - 30, "add an index") + codexHistory("sb", now - 20, "fix css") +
                        codexHistory("sc", now - 10, "no session file") +
                        codexHistory("sa", now - 2 * 86400, "too old"));
    watcher.scanAll();

    const auto messages = store.chatMessages(0, 1e12);
    ASSERT_EQ(texts(messages), (std::vector<std::string>{"add an index", "fix css", "no session file"}));
    EXPECT_EQ(messages[0].cwd, "/home/u/api");
    EXPECT_EQ(messages[1].cwd, "/home/u/web");
    EXPECT_FALSE(messages[2].cwd);
    EXPECT_EQ(messages[2].tool, "codex-cli");
}

TEST_F(ChatLogWatcherTest, aFailedScanStoresNothingLogsAndIsRetried) {
    AppLog::setTesting(false);
    const ScopedEnv dbEnv("TESSALOOM_DB", (home / "logdb/tessaloom.sqlite").c_str());
    append(claudeLog, claudePrompt(now - 60, "one"));
    append(history, codexHistory("s", now - 50, "two"));

    db.get().write([](Connection& c) { c.exec("ALTER TABLE chat_cursors RENAME TO chat_cursors_away"); });
    ChatLogWatcher watcher(store, home.path().string(), systemClock(), 0.2);
    watcher.start();
    ASSERT_TRUE(eventually([&] {
        AppLog::flush();
        std::ifstream log(AppLog::fileURL());
        return std::string(std::istreambuf_iterator<char>(log), {}).find("AI 대화 저장 실패: ") != std::string::npos;
    }));
    EXPECT_TRUE(stored().empty());

    db.get().write([](Connection& c) { c.exec("ALTER TABLE chat_cursors_away RENAME TO chat_cursors"); });
    EXPECT_TRUE(eventually([&] { return stored().size() == 2; }));
    watcher.stop();
    AppLog::flush();
    std::ifstream log(AppLog::fileURL());
    const std::string text(std::istreambuf_iterator<char>(log), {});
    EXPECT_NE(text.find("  AI 대화 2건 읽음 (Claude Code / Codex CLI)\n"), std::string::npos) << text;
    AppLog::setTesting(true);
}

TEST_F(ChatLogWatcherTest, changesBelowTheWatchedFoldersAreReadAfterAQuietMoment) {
    fs::create_directories(home / ".claude/projects");
    ChatLogWatcher watcher(store, home.path().string(), systemClock(), 0.1);
    watcher.start();
    watcher.start();

    // A project folder made after the start is watched too.
    const fs::path later = home / ".claude/projects/-home-u-new/b2.jsonl";
    append(later, claudePrompt(now - 5, "in a new project"));
    EXPECT_TRUE(eventually([&] { return stored() == std::vector<std::string>{"in a new project"}; }));

    append(later, claudePrompt(now - 4, "appended"));
    EXPECT_TRUE(eventually([&] { return stored().size() == 2; }));

    watcher.stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // a scan already scheduled still runs
    append(later, claudePrompt(now - 3, "after stop"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(stored().size(), 2u);
}

}  // namespace
