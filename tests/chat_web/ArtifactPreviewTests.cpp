#include "TessaloomApp/Views/Chat/ArtifactPreview.hpp"
#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"
#include "TessaloomCore/Chat/ChatArtifactHTML.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/FrameCounts.hpp"
#include "support/LoopbackServer.hpp"
#include "support/TestSupport.hpp"

#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWheelEvent>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace tessaloom;
using tessaloom::testing::LoopbackServer;

namespace {

// Waits for `done` with the event loop running; false after `ms`.
bool waitFor(const std::function<bool()>& done, int ms = 15000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QTest::qWait(20);
    }
    return true;
}

// A page that would reach the server in every way a page can: script,
// image, style sheet, frame, prefetch, refresh and a link over all of it.
QString hostilePage(const LoopbackServer& server) {
    const QString base = QString::fromStdString(server.url());
    return QStringLiteral(
               "<!doctype html><html><head>"
               "<meta http-equiv=\"refresh\" content=\"0;url=%1/refresh\">"
               "<link rel=\"stylesheet\" href=\"%1/style\"><link rel=\"prefetch\" href=\"%1/prefetch\">"
               "<script>fetch('%1/script'); new Image().src = '%1/script-image';</script>"
               "</head><body style=\"margin:0\">"
               "<a id=\"all\" href=\"%1/link\" style=\"display:block;position:fixed;inset:0\">link</a>"
               "<img src=\"%1/image\"><iframe src=\"%1/frame\"></iframe>"
               "<img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\">"
               "</body></html>")
        .arg(base);
}

ChatArtifact artifact(const char* title, const char* format, const char* content) {
    return ChatArtifact(title, format, content);
}

}  // namespace

// The page is loaded in a guarded view while, for contrast, the same page in
// an ordinary view does reach the server: the fixture really asks.
TEST(ArtifactWebState, aPageReachesNothingOutsideItself) {
    LoopbackServer server;
    const QString page = hostilePage(server);

    {
        QWebEngineView open;
        open.resize(400, 300);
        open.show();
        open.setHtml(page, QUrl(QString::fromStdString(server.url()) + "/"));
        ASSERT_TRUE(waitFor([&] { return server.count("/script") > 0 && server.count("/image") > 0; }))
            << "an unguarded view should have reached the server";
    }
    // The unguarded page's last requests (its frame, a prefetch) may still be
    // on their way after the view is gone: count only once none came for a
    // second, so that they are not taken for the guarded page's.
    std::size_t reachedBefore = server.requests().size();
    QElapsedTimer quiet;
    quiet.start();
    waitFor([&] {
        const auto now = server.requests().size();
        if (now != reachedBefore) {
            reachedBefore = now;
            quiet.restart();
        }
        return quiet.elapsed() >= 1000;
    });

    ArtifactWebState state;
    state.webView()->resize(400, 300);
    state.webView()->show();
    state.load(page);
    ASSERT_TRUE(waitFor([&] { return state.loaded(); }));
    // A click on the link that covers the page, and time for every request
    // and the refresh to have been tried.
    QTest::mouseClick(state.webView()->focusProxy(), Qt::LeftButton, {}, QPoint(200, 150));
    QTest::qWait(1500);
    const auto requests = server.requests();
    for (std::size_t i = reachedBefore; i < requests.size(); ++i)
        ADD_FAILURE() << "request arrived: " << requests[i].path;
    EXPECT_NE(state.webView()->url().scheme(), QStringLiteral("http"));
}

TEST(ArtifactWebState, refusesNavigationAwayFromThePage) {
    LoopbackServer server;
    server.on("/elsewhere", [](const auto&) { return tessaloom::testing::LoopResponse(200, "<p>away", "text/html"); });
    ArtifactWebState state;
    state.webView()->resize(400, 300);
    state.webView()->show();
    state.load(QStringLiteral("<a href=\"%1/elsewhere\" style=\"display:block;position:fixed;inset:0\">x</a>")
                   .arg(QString::fromStdString(server.url())));
    ASSERT_TRUE(waitFor([&] { return state.loaded(); }));
    const QUrl before = state.webView()->url();
    QSignalSpy urls(state.webView()->page(), &QWebEnginePage::urlChanged);
    QTest::mouseClick(state.webView()->focusProxy(), Qt::LeftButton, {}, QPoint(200, 150));
    // The program itself may not send the page elsewhere either.
    state.webView()->page()->load(QUrl(QString::fromStdString(server.url()) + "/elsewhere"));
    QTest::qWait(800);  // the page would have left by now, were it let go
    EXPECT_EQ(state.webView()->url(), before);
    EXPECT_TRUE(urls.isEmpty());
    EXPECT_EQ(server.count("/elsewhere"), 0u);
}

TEST(ArtifactPreview, proposedFileNames) {
    struct Case { QString title; QString format; bool pdf; QString name; };
    const Case cases[] = {
        {"a/b:c", "markdown", false, "a-b-c.md"},
        {"주간 보고\n초안", "txt", false, "주간 보고-초안.txt"},
        {"", "csv", false, "결과물.csv"},
        {"/", "json", false, "-.json"},
        {"표", "html", true, "표.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ArtifactPreview::proposedFileName(c.title, ArtifactPreview::fileExtension(c.format, c.pdf)), c.name)
            << c.title.toStdString();
}

TEST(ArtifactPreview, savesTheResultAsAFile) {
    tessaloom::testing::TempDir dir;
    struct Case { ChatArtifact artifact; std::string expected; };
    const ChatArtifact html = artifact("페이지", "html", "<p>안녕</p><script>alert(1)</script>");
    const Case cases[] = {
        {artifact("표", "csv", "a,b\n1,2\n"), "a,b\n1,2\n"},
        // The html file is the standalone page, with its style and policy.
        {html, ChatArtifactHTML::render(html)},
    };
    for (const auto& c : cases) {
        ArtifactPreview preview(c.artifact);
        const QString path = QString::fromStdString((dir.path() / ("out." + c.artifact.format)).string());
        QString proposed;
        preview.choosePath = [&](const QString& name, const QString&) {
            proposed = name;
            return path;
        };
        preview.save(false);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll().toStdString(), c.expected);
        EXPECT_FALSE(preview.error());
    }
    EXPECT_NE(ChatArtifactHTML::render(html).find("Content-Security-Policy"), std::string::npos);
}

TEST(ArtifactPreview, aFailedSaveShowsItsErrorUntilTheNextSuccess) {
    tessaloom::testing::TempDir dir;
    ArtifactPreview preview(artifact("메모", "txt", "본문"));
    preview.choosePath = [&](const QString&, const QString&) {
        return QString::fromStdString((dir.path() / "missing" / "out.txt").string());
    };
    preview.save(false);
    ASSERT_TRUE(preview.error());
    EXPECT_TRUE(preview.error()->startsWith(QStringLiteral("저장 실패: "))) << preview.error()->toStdString();

    // A cancelled panel changes nothing.
    preview.choosePath = [](const QString&, const QString&) { return QString(); };
    preview.save(false);
    EXPECT_TRUE(preview.error());

    preview.choosePath = [&](const QString&, const QString&) {
        return QString::fromStdString((dir.path() / "out.txt").string());
    };
    preview.save(false);
    EXPECT_FALSE(preview.error());
}

TEST(ArtifactPreview, exportsTheWholePageAsPDFOnceLoaded) {
    tessaloom::testing::TempDir dir;
    std::string content;
    for (int i = 0; i < 120; ++i) content += "## 항목 " + std::to_string(i) + "\n\n내용\n\n";
    ArtifactPreview preview(artifact("긴 문서", "markdown", content.c_str()));
    EXPECT_FALSE(preview.pdfButton()->isEnabled());
    preview.show();
    ASSERT_TRUE(waitFor([&] { return preview.preview()->loaded(); }));
    EXPECT_TRUE(preview.pdfButton()->isEnabled());
    tessaloom::testing::keep(preview.grab().toImage(), QStringLiteral("artifact-preview"));


    const QString path = QString::fromStdString((dir.path() / "out.pdf").string());
    bool done = false;
    preview.exportPDF(path, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(preview.error());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();

    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // One page holds the whole document, far taller than the view.
    const QByteArray box = "/MediaBox";
    const qsizetype at = pdf.indexOf(box);
    ASSERT_GE(at, 0);
    const QList<QByteArray> numbers =
        pdf.mid(at + box.size(), 64).replace('[', ' ').replace(']', ' ').simplified().split(' ');
    ASSERT_GE(numbers.size(), 4);
    EXPECT_GT(numbers[3].toDouble(), 2000);
}

// A result's page draws only while what it shows changes: loaded and left
// alone it has nothing painted; scrolled by the wheel it is drawn at once,
// and rests again.
TEST(ArtifactPreview, thePageDrawsOnlyWhileWhatItShowsChanges) {
    std::string content;
    for (int i = 0; i < 60; ++i) content += "## 항목 " + std::to_string(i) + "\n\n내용\n\n";
    ArtifactPreview preview(artifact("긴 문서", "markdown", content.c_str()));
    preview.show();
    ASSERT_TRUE(waitFor([&] { return preview.preview()->loaded(); }));
    QWebEngineView* view = preview.preview()->webView();
    // The page runs no script of its own: only its paints are counted.
    tessaloom::testing::WebFrames frames(*view, false);
    ASSERT_TRUE(frames.comesToRest()) << "loaded and left alone, the page still draws: " << frames.counts();

    const auto scrolled = [&] {
        std::optional<double> y;
        view->page()->runJavaScript(QStringLiteral("window.scrollY"), QWebEngineScript::ApplicationWorld,
                                    [&](const QVariant& v) { y = v.toDouble(); });
        waitFor([&] { return y.has_value(); });
        return y.value_or(0);
    };
    const auto counted = frames.counts();
    QWidget* surface = view->focusProxy();
    const QPointF at(surface->width() / 2.0, surface->height() / 2.0);
    QWheelEvent wheel(at, surface->mapToGlobal(at), {}, {0, -360}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(surface, &wheel);
    EXPECT_TRUE(waitFor([&] { return scrolled() > 0; })) << "the wheel did not reach the page";
    EXPECT_TRUE(waitFor([&] { return frames.counts().painted > counted.painted; }))
        << "the scrolled page was not drawn: " << frames.counts();
    EXPECT_TRUE(frames.comesToRest()) << "scrolled, the page still draws: " << frames.counts();
}

TEST(ArtifactPreview, closeMarkRejectsTheSheet) {
    ArtifactPreview preview(artifact("메모", "txt", "본문"));
    QSignalSpy finished(&preview, &QDialog::finished);
    preview.show();
    preview.frame()->closeButton()->click();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(preview.frame()->closeButton()->accessibleName(), QStringLiteral("닫기"));
}
