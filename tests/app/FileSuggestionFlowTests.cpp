// The app state's filing flows with a real database, real folders and a
// chat-completions server on this machine standing in for the model.
#include "TessaloomApp/Model/AppSettings.hpp"
#include "TessaloomApp/State/AppState.hpp"
#include "TessaloomApp/State/FileSuggestionState.hpp"
#include "TessaloomCore/Files/FileSuggestionStore.hpp"
#include "TessaloomCore/Platform/SecretVault.hpp"
#include "TessaloomCore/Platform/UserDefaults.hpp"
#include "TessaloomCore/Storage/AppLog.hpp"
#include "TessaloomCore/Storage/EventStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "TessaloomCore/Support/Clock.hpp"
#include "support/LoopbackServer.hpp"
#include "app/AppStateTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tessaloom {
namespace {
namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::LoopRequest;
using testing::LoopResponse;
using testing::settle;
using testing::TempDir;
using json = nlohmann::json;

// Remembers what the app state announced and took back.
class RecordingNotifier : public SuggestionNotifier {
public:
    bool available() const override { return true; }
    void notify(const FileSuggestion& s, const std::string&, bool recording) override {
        notified.push_back(*s.id);
        EXPECT_FALSE(recording);
    }
    void notifyTranscript(const std::string&, const std::string&) override {}
    void notifyReview(std::int64_t, const std::string&) override {}
    void remove(std::int64_t id) override { removed.push_back(id); }
    std::vector<std::int64_t> notified, removed;
};

void touch(const fs::path& p, const std::string& content = "pdf") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << content;
}

struct FilingFixture {
    TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    LoopbackServer server;
    fs::path documents = dir / "Documents";
    fs::path course = documents / "Course";
    fs::path downloads = dir / "Downloads";
    std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
    std::optional<std::string> chosen;  // the folder the user chose in its place
    std::unique_ptr<AppState> state;
    std::vector<std::pair<std::string, std::string>> moves;

    explicit FilingFixture(bool suggest = true) {
        fs::create_directories(course);
        fs::create_directories(documents / "Receipts");
        server.on("/v1/chat/completions", [this](const LoopRequest& request) {
            const json body = json::parse(request.body);
            EXPECT_EQ(body["tools"][0]["function"]["name"], "suggest_folder");
            const json args = {{"folder", course.string()}, {"confidence", 0.83}, {"reason", "강의 자료"}};
            const json reply = {
                {"choices", {{{"message", {{"tool_calls", {{{"function", {{"arguments", args.dump()}}}}}}}}}}},
                {"model", "local-model"}};
            return LoopResponse{200, reply.dump()};
        });
        AppSettings settings;
        settings.llmProvider = "openai";
        settings.llmBaseURL = server.url() + "/v1";
        settings.llmModel = "local-model";
        settings.folderRoots = {documents.string()};
        settings.suggestFolders = suggest;
        settings.save(defaults, nullptr);

        AppStateOptions options = testing::stateOptions(dir, defaults);
        options.notifier = notifier;
        options.downloadSettleSeconds = 0.05;
        state = std::make_unique<AppState>(std::move(options));
        state->files().onSuggestionFileMoved = [this](const std::string& from, const std::string& to) {
            moves.emplace_back(from, to);
        };
    }
    std::size_t modelCalls() const { return server.requests("/v1/chat/completions").size(); }
    // Downloads a file and waits for its suggestion.
    FileSuggestion download(const std::string& name) {
        const fs::path file = downloads / name;
        touch(file);
        state->files().fileDownloaded(file.string(), "https://lms.example.ac.kr/course/12");
        EXPECT_TRUE(settle([&] {
            return std::ranges::any_of(state->files().fileSuggestions, [&](const auto& s) { return s.path == file.string(); });
        })) << name;
        for (const auto& s : state->files().fileSuggestions)
            if (s.path == file.string()) return s;
        return {};
    }
    // A decided suggestion written straight into the store.
    void decided(int n) {
        FileSuggestionStore store(*state->database());
        for (int i = 0; i < n; ++i) {
            FileSuggestion s;
            s.ts = 1000 + i;
            s.path = (downloads / ("old" + std::to_string(i))).string();
            s.fileName = "old";
            s.suggestedFolder = course.string();
            s.status = "ignored";
            s.decidedAt = 2000 + i;
            store.insert(s);
        }
    }
};

TEST(FileSuggestionFlow, aDownloadIsSuggestedAnnouncedMovedFromTheNotificationAndUndone) {
    FilingFixture f;
    const FileSuggestion s = f.download("Course_syllabus.pdf");
    ASSERT_TRUE(s.id);
    EXPECT_EQ(s.status, "pending");
    EXPECT_EQ(s.suggestedFolder, f.course.string());
    EXPECT_EQ(f.notifier->notified, std::vector<std::int64_t>{*s.id});
    EXPECT_EQ(f.state->files().pendingFileSuggestions(), 1);
    EXPECT_EQ(f.state->files().fileBadge, "1");
    EXPECT_TRUE(f.state->files().folderIndexCached());

    f.notifier->onAction(SuggestionNotifier::Action::move, *s.id);
    ASSERT_TRUE(settle([&] { return f.state->files().pendingFileSuggestions() == 0; }));
    const fs::path moved = f.course / "Course_syllabus.pdf";
    EXPECT_TRUE(fs::exists(moved));
    EXPECT_FALSE(fs::exists(s.path));
    ASSERT_EQ(f.state->files().fileSuggestions.size(), 1u);
    EXPECT_EQ(f.state->files().fileSuggestions[0].status, "moved");
    EXPECT_EQ(f.state->files().fileBadge, "");
    EXPECT_EQ(f.notifier->removed, std::vector<std::int64_t>{*s.id});
    ASSERT_EQ(f.moves.size(), 1u);
    EXPECT_EQ(f.moves[0], std::make_pair(s.path, moved.string()));
    EXPECT_EQ(FileSuggestionState::revealPath(f.state->files().fileSuggestions[0]), moved.string());

    // The same notification answered again, or opened: a decided suggestion
    // is left alone and the window stays where it is.
    f.state->files().handleNotificationAction(SuggestionNotifier::Action::move, *s.id);
    f.state->files().handleNotificationAction(SuggestionNotifier::Action::open, *s.id);
    EXPECT_EQ(f.notifier->removed.size(), 1u);
    EXPECT_NE(f.state->selectedTab, MainTab::records);

    f.state->files().undoSuggestion(f.state->files().fileSuggestions[0]);
    EXPECT_TRUE(fs::exists(s.path));
    EXPECT_FALSE(f.state->files().fileError);
    EXPECT_EQ(f.state->files().fileSuggestions[0].status, "undone");
    EXPECT_EQ(f.moves.back(), std::make_pair(moved.string(), s.path));
    EXPECT_EQ(FileSuggestionState::revealPath(f.state->files().fileSuggestions[0]), s.path);
}

// A downloaded file's name is anyone's: its line in the log stays one line
// that shows what the name holds, and forges no line of the program's own.
TEST(FileSuggestionFlow, aNameCannotForgeOrTurnTheLogsLine) {
    struct Case { std::string name; std::string shown; };
    const Case cases[] = {
        {"강의.pdf\n2026-12-18 13:40:00  앱 종료", R"(강의.pdf\n2026-12-18 13:40:00  앱 종료)"},
        {"보고\u202Efdp.exe", R"(보고\u202Efdp.exe)"},
        {"표\t\u200F\u2067שלום\u2069.pdf", R"(표\t\u200F\u2067שלום\u2069.pdf)"},
    };
    FilingFixture f;
    testing::ScopedEnv beside("TESSALOOM_DB", (f.dir / "data" / "tessaloom.sqlite").c_str());
    AppLog::setTesting(false);
    for (const Case& c : cases) f.download(c.name);
    AppLog::flush();
    AppLog::setTesting(true);

    std::ifstream in(f.dir / "data" / "app.log");
    std::vector<std::string> filed;
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(line.find("\u202E"), std::string::npos) << line;
        // Every line is the program's own: a time, two spaces, a message.
        EXPECT_TRUE(line.size() > 21 && line[4] == '-' && line[13] == ':' && line.substr(19, 2) == "  ") << line;
        if (line.find("파일 제안: ") != std::string::npos) filed.push_back(line.substr(21));
    }
    std::vector<std::string> expected;
    for (const Case& c : cases) expected.push_back("파일 제안: " + c.shown + " → " + f.course.string() + " (llm, 83%)");
    EXPECT_EQ(filed, expected);
}

TEST(FileSuggestionFlow, nothingIsAskedWhenSwitchedOffOrTheFileIsGoneBeforeItSettles) {
    {
        FilingFixture off(false);
        const fs::path file = off.downloads / "Course_notes.pdf";
        touch(file);
        off.state->files().fileDownloaded(file.string(), std::nullopt);
        settle([] { return false; }, 300);
        EXPECT_EQ(off.modelCalls(), 0u);
        EXPECT_FALSE(off.state->files().folderIndexCached());
    }
    FilingFixture f;
    const fs::path file = f.downloads / "Course_notes.pdf";
    touch(file);
    f.state->files().fileDownloaded(file.string(), std::nullopt);
    fs::remove(file);
    settle([] { return false; }, 300);
    EXPECT_EQ(f.modelCalls(), 0u);
    EXPECT_TRUE(f.state->files().fileSuggestions.empty());
    EXPECT_TRUE(f.notifier->notified.empty());
}

TEST(FileSuggestionFlow, concurrentRequestsShareOneIndexBuildAndNewSettingsDropIt) {
    FilingFixture f;
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 3; ++i) f.state->files().currentFolderIndex([&](const FolderIndex& index) { sizes.push_back(index.folders().size()); });
    ASSERT_TRUE(settle([&] { return sizes.size() == 3; }));
    EXPECT_EQ(sizes, (std::vector<std::size_t>(3, sizes[0])));
    EXPECT_GE(sizes[0], 2u);  // Course and Receipts

    // A folder made since is not in the cached index until the settings change.
    fs::create_directories(f.documents / "Taxes");
    std::size_t cached = 0;
    f.state->files().currentFolderIndex([&](const FolderIndex& index) { cached = index.folders().size(); });
    EXPECT_EQ(cached, sizes[0]);  // answered at once from the cache
    f.state->applySettings();
    EXPECT_FALSE(f.state->files().folderIndexCached());
    std::size_t rebuilt = 0;
    f.state->files().currentFolderIndex([&](const FolderIndex& index) { rebuilt = index.folders().size(); });
    ASSERT_TRUE(settle([&] { return rebuilt > 0; }));
    EXPECT_EQ(rebuilt, sizes[0] + 1);
}

TEST(FileSuggestionFlow, theHistoryPageIsKeptWithinTheDecidedOnes) {
    struct Case {
        int decided;
        int askedPage;
        int page;
        std::size_t rows;
    };
    for (const auto& c : {Case{41, 5, 2, 1}, Case{40, 5, 1, 20}, Case{0, 3, 0, 0}, Case{41, 1, 1, 20}}) {
        FilingFixture f;
        f.decided(c.decided);
        f.state->files().setFileHistoryPage(c.askedPage);
        EXPECT_EQ(f.state->files().fileHistoryPage, c.page) << c.decided << " decided, page " << c.askedPage;
        EXPECT_EQ(f.state->files().fileHistoryTotal, c.decided);
        EXPECT_EQ(f.state->files().fileSuggestions.size(), c.rows);
    }
}

TEST(FileSuggestionFlow, failedOrCancelledDecisionsKeepTheSuggestionAndSayWhy) {
    FilingFixture f;
    const FileSuggestion s = f.download("Course_plan.pdf");
    ASSERT_TRUE(s.id);

    // The folder chooser cancelled: nothing moves, the announcement stays.
    f.chosen.reset();
    f.state->files().moveToFolder(s, f.chosen);
    EXPECT_EQ(f.state->files().pendingFileSuggestions(), 1);
    EXPECT_TRUE(f.notifier->removed.empty());

    // The suggested folder went away and a file of that name now stands
    // there: the move fails and the message says so.
    fs::remove_all(f.course);
    touch(f.course, "not a folder");
    f.state->files().acceptSuggestion(s);
    ASSERT_TRUE(f.state->files().fileError);
    EXPECT_EQ(f.state->files().fileError->rfind("옮기지 못했습니다. ", 0), 0u) << *f.state->files().fileError;
    EXPECT_TRUE(fs::exists(s.path));
    EXPECT_TRUE(f.moves.empty());
    f.state->files().clearFileError();
    EXPECT_FALSE(f.state->files().fileError);

    // The user picks a folder of their own instead.
    const fs::path mine = f.dir / "Mine";
    fs::create_directories(mine);
    f.chosen = mine.string();
    f.state->files().moveToFolder(s, f.chosen);
    EXPECT_TRUE(fs::exists(mine / "Course_plan.pdf"));
    EXPECT_FALSE(f.state->files().fileError);
    EXPECT_EQ(f.state->files().pendingFileSuggestions(), 0);

    // Undo of a file changed since its move refuses.
    touch(mine / "Course_plan.pdf", "edited afterwards, longer than before");
    f.state->files().undoSuggestion(f.state->files().fileSuggestions[0]);
    ASSERT_TRUE(f.state->files().fileError);
    EXPECT_EQ(f.state->files().fileError->rfind("되돌리지 못했습니다. ", 0), 0u) << *f.state->files().fileError;
}

TEST(FileSuggestionFlow, aVanishedFileClosesItsSuggestionAndTheOpenActionShowsTheFiles) {
    FilingFixture f;
    const FileSuggestion first = f.download("Course_a.pdf");
    const FileSuggestion second = f.download("Course_b.pdf");
    ASSERT_TRUE(first.id && second.id);
    fs::remove(first.path);
    f.state->files().handleNotificationAction(SuggestionNotifier::Action::open, *first.id);
    EXPECT_NE(f.state->selectedTab, MainTab::records);
    EXPECT_EQ(f.notifier->removed, std::vector<std::int64_t>{*first.id});
    EXPECT_EQ(f.state->files().pendingFileSuggestions(), 1);

    f.state->recordsSection = RecordsSection::history;
    f.state->files().handleNotificationAction(SuggestionNotifier::Action::open, *second.id);
    EXPECT_EQ(f.state->selectedTab, MainTab::records);
    EXPECT_EQ(f.state->recordsSection, RecordsSection::files);

    f.state->files().handleNotificationAction(SuggestionNotifier::Action::ignore, *second.id);
    EXPECT_EQ(f.state->files().pendingFileSuggestions(), 0);
    EXPECT_TRUE(fs::exists(second.path));
}

// What the user was doing reaches the model: the window titles of the last
// ten minutes and at most 800 characters of the newest sample's screen text;
// older samples' text never.
TEST(FileSuggestionFlow, theModelSeesRecentTitlesAndACutOfTheNewestScreenText) {
    struct Case {
        double age;
        bool textShown;
    };
    for (const auto& c : {Case{60, true}, Case{900, false}}) {
        FilingFixture f;
        EventStore store(*f.state->database());
        const double at = systemNow() - c.age;
        Observation o;
        o.ts = at;
        o.appBundle = "libreoffice-writer";
        o.appName = "Writer";
        o.windowTitle = "강의 계획서 정리";
        const auto id = store.insert(o);
        store.attach(id, store.upsertText(std::string(799, 'x') + "YZ", "ax", at), std::nullopt);
        f.download("Course_syllabus.pdf");
        const auto requests = f.server.requests("/v1/chat/completions");
        ASSERT_EQ(requests.size(), 1u);
        const std::string user = json::parse(requests[0].body)["messages"].back()["content"];
        EXPECT_EQ(user.find("강의 계획서 정리") != std::string::npos, c.textShown) << c.age;
        EXPECT_EQ(user.find(std::string(799, 'x') + "Y") != std::string::npos, c.textShown) << c.age;
        EXPECT_EQ(user.find("YZ"), std::string::npos);
    }
}

TEST(FileSuggestionFlow, recentContextTakesTitlesPagesAndDocumentsOnce) {
    auto obs = [](double ts, std::optional<std::string> title, std::optional<std::string> url,
                  std::optional<std::string> doc) {
        Observation o;
        o.ts = ts;
        o.windowTitle = std::move(title);
        o.url = std::move(url);
        o.docPath = std::move(doc);
        return o;
    };
    const std::string longPath = "/" + std::string(60, 'a') + "?q=1#top";
    const auto lines = FileSuggestionState::recentContext(
        {obs(100, "강의 계획서", "https://lms.example.ac.kr/course/%EA%B0%95%EC%9D%98?x=1", "/home/u/docs/plan.docx"),
         obs(99, "강의 계획서", "not a url", std::nullopt),
         obs(98, "", "https://example.com" + longPath, std::nullopt),
         obs(50, "too old", std::nullopt, std::nullopt)},
        90);
    EXPECT_EQ(lines, (std::vector<std::string>{"강의 계획서", "lms.example.ac.kr/course/강의", "plan.docx",
                                                "example.com/" + std::string(39, 'a')}));

    // The collection stops once it holds fourteen lines or more.
    std::vector<Observation> many;
    for (int i = 0; i < 10; ++i)
        many.push_back(obs(100, "t" + std::to_string(i), "https://h" + std::to_string(i) + ".example/", "d" + std::to_string(i)));
    EXPECT_EQ(FileSuggestionState::recentContext(many, 0).size(), 15u);
}

}  // namespace
}  // namespace tessaloom
