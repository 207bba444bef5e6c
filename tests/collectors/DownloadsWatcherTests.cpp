#include "TessaloomCollectors/DownloadsWatcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include <sys/xattr.h>

using namespace tessaloom;
namespace fs = std::filesystem;

namespace {

struct Report {
    std::string path;
    std::optional<std::string> origin;
    bool operator==(const Report&) const = default;
};

void PrintTo(const Report& r, std::ostream* os) { *os << r.path << " <- " << r.origin.value_or("(none)"); }

// A folder on the build tree's disk, removed afterwards.
class ScratchDir {
public:
    ScratchDir() {
        fs::create_directories(TESSALOOM_TEST_SCRATCH_DIR);
        std::string tmpl = std::string(TESSALOOM_TEST_SCRATCH_DIR) + "/downloads-XXXXXX";
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

void write(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

class DownloadsWatcherTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    fs::path downloads = scratch.path() / "Downloads";
    fs::path elsewhere = scratch.path() / "elsewhere";
    std::atomic<double> now{1'000'000};
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Report> reports;
    std::function<void(const std::string&)> beforeReport;  // runs on the watcher's thread
    DownloadsWatcher watcher{{downloads.string()},
                             [this](const std::string& path, const std::optional<std::string>& origin) {
                                 if (beforeReport) beforeReport(path);
                                 std::lock_guard lock(mutex);
                                 reports.push_back({path, origin});
                                 arrived.notify_all();
                             },
                             [this] { return now.load(); }};

    void SetUp() override {
        fs::create_directories(downloads);
        fs::create_directories(elsewhere);
    }

    // A complete file moved in, as a browser finishing a download does.
    fs::path moveIn(const std::string& name, const std::string& bytes = "data") {
        write(elsewhere / name, bytes);
        fs::rename(elsewhere / name, downloads / name);
        return downloads / name;
    }

    // Waits for the report of `path`; the watcher handles events in order, so
    // every event before it has been handled too.
    bool waitFor(const fs::path& path) {
        std::unique_lock lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(10), [&] {
            return std::ranges::any_of(reports, [&](const Report& r) { return r.path == path.string(); });
        });
    }

    std::vector<std::string> reportedNames() {
        std::lock_guard lock(mutex);
        std::vector<std::string> names;
        for (const auto& r : reports) names.push_back(fs::relative(r.path, downloads).string());
        return names;
    }
};

TEST_F(DownloadsWatcherTest, unfinishedDownloadsAreReportedOnceUnderTheirFinalName) {
    watcher.start();

    // Chromium: the download grows under ".crdownload" and is renamed when done.
    write(downloads / "report.pdf.crdownload", "partial");
    std::ofstream(downloads / "report.pdf.crdownload", std::ios::app) << " and the rest";
    fs::rename(downloads / "report.pdf.crdownload", downloads / "report.pdf");

    // Firefox: an empty placeholder under the final name, the data under
    // ".part", renamed over the placeholder at the end, well after it.
    write(downloads / "paper.pdf", "");
    write(downloads / "paper.pdf.part", "pdf bytes");
    ASSERT_TRUE(waitFor(moveIn("placeholder-marker")));
    now = now + 60;
    fs::rename(downloads / "paper.pdf.part", downloads / "paper.pdf");

    write(downloads / "Photo.PART", "never finished");
    write(downloads / ".hidden-state", "x");
    fs::create_directories(downloads / "unpacked");
    ASSERT_TRUE(waitFor(moveIn("first-marker")));

    // A file written straight into a folder that appeared after the start.
    write(downloads / "unpacked" / "notes.txt", "notes");
    ASSERT_TRUE(waitFor(moveIn("second-marker")));

    EXPECT_EQ(reportedNames(), (std::vector<std::string>{"report.pdf", "placeholder-marker", "paper.pdf", "first-marker",
                                                         "unpacked/notes.txt", "second-marker"}));
}

TEST_F(DownloadsWatcherTest, filesMovedOutOrRewrittenAreNotNew) {
    write(downloads / "old.txt", "before the start");
    write(downloads / "leaving.txt", "before the start");
    // A file that arrives and is deleted while the watcher is still busy with
    // an earlier one: by the time it looks, there is nothing to report.
    beforeReport = [this](const std::string& path) {
        if (fs::path(path).filename() == "first") fs::remove(moveIn("gone.zip"));
    };
    watcher.start();

    std::ofstream(downloads / "old.txt", std::ios::app) << " edited";
    fs::rename(downloads / "leaving.txt", elsewhere / "leaving.txt");
    ASSERT_TRUE(waitFor(moveIn("first")));
    ASSERT_TRUE(waitFor(moveIn("marker")));

    EXPECT_EQ(reportedNames(), (std::vector<std::string>{"first", "marker"}));
}

TEST_F(DownloadsWatcherTest, theSamePathIsReportedAgainOnlyAfterTheRepeatWindow) {
    watcher.start();
    ASSERT_TRUE(waitFor(moveIn("a.zip")));

    now = now + DownloadsWatcher::kRepeatWindow - 0.1;
    fs::rename(downloads / "a.zip", elsewhere / "a.zip");
    fs::rename(elsewhere / "a.zip", downloads / "a.zip");
    ASSERT_TRUE(waitFor(moveIn("marker")));

    now = now + 0.1;
    fs::rename(downloads / "a.zip", elsewhere / "a.zip");
    fs::rename(elsewhere / "a.zip", downloads / "a.zip");
    ASSERT_TRUE(waitFor(moveIn("marker-2")));

    EXPECT_EQ(reportedNames(), (std::vector<std::string>{"a.zip", "marker", "a.zip", "marker-2"}));
}

TEST_F(DownloadsWatcherTest, theOriginIsTheFirstWebAddressTheBrowserRecorded) {
    auto tag = [&](const std::string& name, const char* attribute, const std::string& value) {
        const auto file = elsewhere / name;
        if (!fs::exists(file)) write(file, "data");
        return ::setxattr(file.c_str(), attribute, value.data(), value.size(), 0) == 0;
    };
    if (!tag("direct.pdf", "user.xdg.origin.url", "https://dl.example.com/direct.pdf") && errno == ENOTSUP)
        GTEST_SKIP() << "the build tree's file system keeps no user extended attributes";
    ASSERT_TRUE(tag("direct.pdf", "user.xdg.referrer.url", "https://example.com/page"));
    ASSERT_TRUE(tag("blob.png", "user.xdg.origin.url", "blob:https://example.com/1f2e"));
    ASSERT_TRUE(tag("blob.png", "user.xdg.referrer.url", "https://example.com/editor"));
    write(elsewhere / "plain.txt", "no attributes");

    watcher.start();
    for (const char* name : {"direct.pdf", "blob.png", "plain.txt"}) fs::rename(elsewhere / name, downloads / name);
    ASSERT_TRUE(waitFor(downloads / "plain.txt"));

    std::lock_guard lock(mutex);
    EXPECT_EQ(reports, (std::vector<Report>{
                           {(downloads / "direct.pdf").string(), "https://dl.example.com/direct.pdf"},
                           {(downloads / "blob.png").string(), "https://example.com/editor"},
                           {(downloads / "plain.txt").string(), std::nullopt},
                       }));
}

TEST_F(DownloadsWatcherTest, downloadsWhoseEventsWereLostAreFoundAfterwards) {
    std::promise<void> release;
    auto released = release.get_future().share();
    beforeReport = [&](const std::string& path) {
        if (path.ends_with("/blocker")) released.wait();
    };
    watcher.start();
    moveIn("blocker");

    // While the watcher is held up, more events than the kernel keeps: the
    // move of the real download among them is lost.
    std::ifstream limitFile("/proc/sys/fs/inotify/max_queued_events");
    long limit = 16384;
    limitFile >> limit;
    for (long i = 0; i < limit / 2 + 100; ++i) write(downloads / ("flood-" + std::to_string(i) + ".part"), "");
    const auto lost = moveIn("lost.pdf");
    release.set_value();

    ASSERT_TRUE(waitFor(lost));
    EXPECT_EQ(reportedNames(), (std::vector<std::string>{"blocker", "lost.pdf"}));
}

TEST_F(DownloadsWatcherTest, startAndStop) {
    DownloadsWatcher none({}, {});
    none.start();
    EXPECT_FALSE(none.isRunning());

    watcher.start();
    watcher.start();
    ASSERT_TRUE(waitFor(moveIn("while-running")));

    watcher.stop();
    EXPECT_FALSE(watcher.isRunning());
    moveIn("while-stopped");

    watcher.start();
    ASSERT_TRUE(waitFor(moveIn("after-restart")));
    EXPECT_EQ(reportedNames(), (std::vector<std::string>{"while-running", "after-restart"}));
}

}  // namespace
