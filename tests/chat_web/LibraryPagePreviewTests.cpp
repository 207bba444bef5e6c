#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/Views/Chat/ArtifactPreview.hpp"
#include "TessaloomApp/Views/Library/LibraryPreview.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <fstream>

namespace tessaloom {
namespace {

using testing::LoopbackServer;

bool waitFor(const std::function<bool()>& done, int ms = 15000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

// An uploaded web page opens as a page of its own: its script does not run
// and its remote picture is not fetched.
TEST(LibraryPagePreview, anUploadedWebPageRunsNoScriptAndFetchesNothing) {
    LoopbackServer server;
    testing::TempDatabase db;
    LibraryState library(db.get(), db.folder() / "library",
                         [](const std::filesystem::path&, std::stop_token) { return LibraryStore::Extraction{}; });
    const std::string base = server.url();
    ChatLibraryItem item("안내문.HTML", "안내문.HTML", "upload");
    const auto file = library.store().url(item);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        << "<!doctype html><html><body><h1 id=\"t\">안내문</h1><img src=\"" << base << "/image\">"
        << "<script>document.getElementById('t').textContent = 'ran'; fetch('" << base << "/script');</script>"
        << "</body></html>";

    QDialog* sheet = LibraryPreview::make(library, item, nullptr);
    auto* page = qobject_cast<ArtifactPreview*>(sheet);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->artifact().format, "html");
    EXPECT_EQ(page->artifact().title, "안내문.HTML");
    sheet->show();
    ASSERT_TRUE(waitFor([&] { return page->preview()->loaded(); }));
    QTest::qWait(1000);  // time for its script and its picture, were they let go
    QString heading;
    page->preview()->webView()->page()->runJavaScript(QStringLiteral("document.getElementById('t').textContent"),
                                                     [&](const QVariant& v) { heading = v.toString(); });
    // The probe itself runs in an isolated world; when the page's scripts are
    // off it may not answer at all, and then only the server's log speaks.
    waitFor([&] { return !heading.isEmpty(); }, 30000);
    if (!heading.isEmpty()) {
        EXPECT_EQ(heading, "안내문");
    }
    for (const auto& request : server.requests()) ADD_FAILURE() << "request arrived: " << request.path;
    QPointer<QDialog> gone(sheet);
    sheet->close();
    waitFor([&] { return gone.isNull(); }, 30000);
}

}  // namespace
}  // namespace tessaloom
