#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/Views/Library/LibraryPreview.hpp"
#include "TessaloomApp/Views/Library/LibraryThumbnails.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/WidgetTestSupport.hpp"
#include "core/DocumentFixtures.hpp"
#include "support/FrameCounts.hpp"
#include "support/TestSupport.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <QAbstractButton>
#include <QBuffer>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QGuiApplication>
#include <QPdfView>
#include <QScreen>
#include <QScrollBar>
#include <QWheelEvent>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <set>
#include <sys/stat.h>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;
using testing::pdfOf;
using testing::settle;
using testing::TempDatabase;
using testing::TempDir;
using testing::writeFile;
using testing::writeSharedStreamZip;
using testing::writeZip;

std::string pngOf(QSize size, QColor color = Qt::darkGreen) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// The header of a PNG that claims to be `side` by `side` pixels, and one
// small chunk of image data: a reader must refuse it without allocating
// the picture.
std::string hugePNG(int side) {
    std::string png = pngOf({4, 4});
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>((v >> (24 - 8 * i)) & 0xff);
    };
    // IHDR's width and height follow the 8-byte signature and the chunk's
    // length and type; its checksum covers the type and the 13 data bytes.
    put32(16, static_cast<std::uint32_t>(side));
    put32(20, static_cast<std::uint32_t>(side));
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= static_cast<unsigned char>(png[i]);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put32(29, ~crc);
    return png;
}

// A library with one stored file per case, written where the store keeps it.
class LibraryPreviewTest : public ::testing::Test {
protected:
    TempDatabase db;
    TempDir outside;
    LibraryState state{db.get(), db.folder() / "library", [](const fs::path&, std::stop_token) {
                           return LibraryStore::Extraction{};
                       }};

    ChatLibraryItem stored(const std::string& filename, const std::string& bytes, const std::string& kind = "upload") {
        ChatLibraryItem item(filename, filename, kind);
        writeFile(state.store().url(item), bytes);
        return item;
    }

    fs::path dir(const std::string& name) const { return outside / name; }

    // A file written elsewhere, stored as the library keeps its copy.
    ChatLibraryItem storedCopy(const fs::path& file) {
        ChatLibraryItem item(file.filename().string(), file.filename().string(), "upload");
        fs::create_directories(state.store().url(item).parent_path());
        fs::copy_file(file, state.store().url(item));
        return item;
    }

    std::unique_ptr<LibraryFileView> show(const ChatLibraryItem& item) {
        auto view = std::make_unique<LibraryFileView>(state.store().directory(), state.store().url(item));
        settle([&] { return view->shown() != LibraryFileView::Shown::loading; }, 20000);
        return view;
    }
};

TEST_F(LibraryPreviewTest, realFilesShowAsPagesPicturesAndText) {
    using Shown = LibraryFileView::Shown;
    const auto planned = stored("계획.pdf", pdfOf({"Page one", "Page two"}));
    const auto pdf = show(planned);
    EXPECT_EQ(pdf->shown(), Shown::pdf);
    {
        ChatLibraryItem noted = planned;
        noted.extractionNote = "원본은 보관했습니다. 본문 추출 실패: 예시";
        LibraryPreview sheet(state, noted);
        testing::keep(testing::render(sheet, {800, 600}), "library-preview-pdf");
    }

    const auto png = show(stored("사진.PNG", pngOf({640, 480})));
    ASSERT_EQ(png->shown(), Shown::image);
    EXPECT_EQ(png->imageSize(), QSize(640, 480));

    const auto text = show(stored("메모.md", "# 제목\n본문"));
    EXPECT_EQ(text->shown(), Shown::text);
    EXPECT_EQ(text->shownText(), "# 제목\n본문");

    // Office documents show the text read from them, a Word document from
    // its first paragraph: the archive's part names are no text of it.
    const auto docx = dir("보고서.docx");
    const std::string w = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"";
    writeZip(docx, {{"[Content_Types].xml", "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                                            "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
                    {"_rels/.rels", "<Relationships/>"},
                    {"docProps/core.xml", "<cp:coreProperties><dc:title>분기 보고서</dc:title></cp:coreProperties>"},
                    {"word/document.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document " + w +
                         "><w:body><w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr><w:bookmarkStart w:id=\"0\"/>"
                         "<w:r><w:rPr><w:b/></w:rPr><w:t>첫 문단</w:t></w:r><w:proofErr w:type=\"spellStart\"/>"
                         "<w:r><w:t xml:space=\"preserve\"> 이어서</w:t></w:r><w:bookmarkEnd w:id=\"0\"/></w:p>"
                         "<w:p><w:r><w:t>둘째 문단</w:t></w:r></w:p><w:sectPr><w:pgSz w:w=\"11906\"/></w:sectPr>"
                         "</w:body></w:document>"},
                    {"word/styles.xml", "<w:styles " + w + "><w:style><w:name w:val=\"Title\"/></w:style></w:styles>"},
                    {"word/footnotes.xml", "<w:footnotes " + w + "><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p>"
                                           "<w:r><w:separator/></w:r></w:p></w:footnote><w:footnote w:id=\"1\"><w:p><w:r>"
                                           "<w:t>각주 내용</w:t></w:r></w:p></w:footnote></w:footnotes>"}});
    const auto word = show(storedCopy(docx));
    EXPECT_EQ(word->shown(), Shown::text);
    EXPECT_TRUE(word->shownText().startsWith("첫 문단 이어서\n둘째 문단\n")) << word->shownText().toStdString();
    EXPECT_NE(word->shownText().indexOf("각주 내용"), -1) << word->shownText().toStdString();
    EXPECT_EQ(word->shownText().indexOf(".xml"), -1) << word->shownText().toStdString();

    // Text past the limit is cut at a character, never mid-way through one.
    const auto big = show(stored("긴 글.txt", std::string(LibraryFileView::kTextLimit - 1, 'a') + "가나"));
    ASSERT_EQ(big->shown(), Shown::text);
    EXPECT_EQ(big->shownText().size(), LibraryFileView::kTextLimit - 1);
}

// 파일 내보내기 asks where in a save dialog over the preview, modal to it,
// that paints its content as it shows; the copy is written off the screen's
// thread and is the user's own, with their usual mode.
TEST_F(LibraryPreviewTest, exportAsksOverThePreviewAndWritesTheUsersOwnCopy) {
    const auto item = stored("보고서.txt", "보고서 본문");
    LibraryPreview preview(state, item);
    preview.show();
    QAbstractButton* exportButton = nullptr;
    for (auto* b : preview.findChildren<QAbstractButton*>())
        if (b->accessibleName() == QStringLiteral("파일 내보내기")) exportButton = b;
    ASSERT_TRUE(exportButton);

    testing::PaintWatch paints;
    QTest::mouseClick(exportButton, Qt::LeftButton);
    auto* dialog = testing::fileDialogOver(preview, paints);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QStringLiteral("보고서.txt"));

    const mode_t usual = ::umask(027);
    const fs::path target = outside / "내보낸 보고서.txt";
    testing::chooseIn(*dialog, QString::fromStdString(target.string()));
    EXPECT_TRUE(settle([&] { return fs::exists(target); }));
    ::umask(usual);
    EXPECT_EQ(testing::readFile(target), "보고서 본문");
    struct stat info{};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u) << "the user's usual mode, not the program's private one";
    EXPECT_FALSE(state.error());
}

// Text files in the encodings Korean users have: a stray byte deep in a
// long file shows as a mark with everything after it, and a CP949 (or
// EUC-KR) file shows its words, read once in a pass however long it is.
TEST_F(LibraryPreviewTest, textInLegacyEncodingsOrWithAStrayByteShowsWhole) {
    const std::string before(400 * 1024, 'a');
    struct Case {
        const char* filename;
        std::string bytes;
        QString shown;
    };
    const Case cases[] = {
        {"깨진 바이트.txt", before + "\xff" + "끝", QString::fromStdString(before) + QChar(0xFFFD) + "끝"},
        {"cp949.txt", "\xc7\xd1\xb1\xb9\xbe\xee \xb8\xde\xb8\xf0, \x8c" "c\xb9\xe6\xb0\xa2\xc7\xcf",
         "한국어 메모, 똠방각하"},
        {"euc-kr.log", "\xc7\xd1\xb1\xb9\xbe\xee\n", "한국어\n"},
    };
    for (const auto& c : cases) {
        const auto view = show(stored(c.filename, c.bytes));
        ASSERT_EQ(view->shown(), LibraryFileView::Shown::text) << c.filename;
        EXPECT_EQ(view->shownText(), c.shown) << c.filename;
    }
}

// A PDF page is drawn whole: a page twenty times longer than wide, in a
// wide window, is drawn smaller than the window's width rather than taking
// hundreds of megabytes; a page longer than that gets a note.
TEST_F(LibraryPreviewTest, pdfPagesAreDrawnWithinAPixelBudget) {
    const auto strip = show(stored("띠.pdf", pdfOf({"strip"}, "0 0 30 14400")));
    EXPECT_EQ(strip->shown(), LibraryFileView::Shown::note);
    EXPECT_NE(strip->shownText().indexOf("너무 길거나 좁아서"), -1) << strip->shownText().toStdString();

    const auto scroll = show(stored("두루마리.pdf", pdfOf({"scroll"}, "0 0 612 12240")));
    ASSERT_EQ(scroll->shown(), LibraryFileView::Shown::pdf);
    scroll->resize(3000, 1000);
    scroll->show();
    auto* view = scroll->findChild<QPdfView*>();
    ASSERT_NE(view, nullptr);
    settle([&] { return view->viewport()->width() > 2000; }, 5000);
    const double perPoint = QGuiApplication::primaryScreen()->logicalDotsPerInch() / 72.0;
    const double scale = perPoint * view->zoomFactor() * view->devicePixelRatioF();
    const double pixels = 612 * scale * 12240 * scale;
    EXPECT_LE(pixels, LibraryFileView::kPagePixels * 1.001);
    EXPECT_GT(pixels, LibraryFileView::kPagePixels / 2);
}

// A PDF's pages are drawn while they come and when the user scrolls, and
// then the preview rests: nothing is painted while nothing changes.
TEST_F(LibraryPreviewTest, aPdfPreviewDrawsOnlyWhileWhatItShowsChanges) {
    const auto file = show(stored("여섯 쪽.pdf", pdfOf({"one", "two", "three", "four", "five", "six"})));
    ASSERT_EQ(file->shown(), LibraryFileView::Shown::pdf);
    auto* view = file->findChild<QPdfView*>();
    ASSERT_NE(view, nullptr);
    testing::PaintCount paints(view->viewport());
    file->resize(600, 400);
    file->show();
    ASSERT_TRUE(settle([&] { return paints.count() > 0; }, 10000));
    ASSERT_TRUE(testing::comesToRest([&] { return paints.count(); })) << paints.count() << " paints";

    const int before = view->verticalScrollBar()->value();
    const int painted = paints.count();
    const QPointF at(view->viewport()->width() / 2.0, view->viewport()->height() / 2.0);
    QWheelEvent wheel(at, view->viewport()->mapToGlobal(at), {}, {0, -240}, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view->viewport(), &wheel);
    EXPECT_GT(view->verticalScrollBar()->value(), before) << "the wheel did not scroll the pages";
    EXPECT_TRUE(settle([&] { return paints.count() > painted; }, 10000)) << "the scrolled pages were not drawn";
    EXPECT_TRUE(testing::comesToRest([&] { return paints.count(); })) << paints.count() << " paints";
}

TEST_F(LibraryPreviewTest, badFilesBecomeANoteAndNothingOutsideTheLibraryIsRead) {
    using Shown = LibraryFileView::Shown;
    writeFile(outside / "secret.txt", "바깥의 비밀");
    const auto link = ChatLibraryItem("link.txt", "link.txt", "upload");
    fs::create_directories(state.store().url(link).parent_path());
    fs::create_symlink(outside / "secret.txt", state.store().url(link));
    const auto gone = ChatLibraryItem("gone.pdf", "gone.pdf", "upload");

    std::string truncated = pngOf({300, 300});
    truncated.resize(truncated.size() / 2);
    const auto bomb = dir("bomb.docx");
    writeSharedStreamZip(bomb, std::string(8 * 1024 * 1024, '<'),
                         {"word/document.xml", "word/a.xml", "word/b.xml", "word/c.xml", "word/d.xml", "word/e.xml",
                          "word/f.xml", "word/g.xml", "word/h.xml", "word/i.xml", "word/j.xml", "word/k.xml"});

    struct Case {
        ChatLibraryItem item;
        const char* note;
    };
    const Case cases[] = {
        {stored("broken.pdf", "%PDF-1.4\nnot really"), "PDF를 열 수 없습니다"},
        {stored("truncated.png", truncated), "이미지를 열 수 없습니다"},
        {stored("huge.png", hugePNG(20000)), "이미지를 열 수 없습니다"},
        {storedCopy(bomb), "이 파일은 미리 볼 수 없습니다"},
        {link, "보관함 밖의 파일"},
        {gone, "파일을 찾을 수 없습니다"},
    };
    for (const auto& c : cases) {
        const auto view = show(c.item);
        EXPECT_EQ(view->shown(), Shown::note) << c.item.filename;
        EXPECT_NE(view->shownText().indexOf(QString::fromUtf8(c.note)), -1)
            << c.item.filename << ": " << view->shownText().toStdString();
        EXPECT_EQ(view->shownText().indexOf("바깥의 비밀"), -1);
    }
    EXPECT_FALSE(LibraryPreview::pageText(state.store(), ChatLibraryItem("link.html", "link.txt", "generated")));
}

TEST_F(LibraryPreviewTest, pagesAreAnswersResultsAndUploadedWebPages) {
    struct Case {
        const char* filename;
        const char* kind;
        bool page;
        const char* format;
    };
    const Case cases[] = {
        {"note.md", "note", true, "markdown"},      {"표.csv", "generated", true, "csv"},
        {"결과", "generated", true, ""},            {"page.Htm", "upload", true, "html"},
        {"PAGE.HTML", "upload", true, "html"},      {"읽기.md", "upload", false, "markdown"},
        {"사진.png", "upload", false, "png"},
    };
    for (const auto& c : cases) {
        const auto item = stored(c.filename, "<p>내용</p>", c.kind);
        EXPECT_EQ(LibraryPreview::pageText(state.store(), item).has_value(), c.page) << c.filename;
        EXPECT_EQ(LibraryPreview::pageFormat(item), c.format) << c.filename;
    }
    EXPECT_FALSE(LibraryPreview::pageText(state.store(), stored("bad.md", "\xff\xfe", "note")));
}

TEST_F(LibraryPreviewTest, thumbnailsAreMadeOffTheGUIThreadAndKeptPrivately) {
    const TempDir cache;
    LibraryThumbnails thumbnails(cache / "thumbnails");
    const auto pdf = stored("계획.pdf", pdfOf({"Page one"}));
    const auto png = stored("넓은 사진.png", pngOf({800, 200}));
    const auto huge = stored("huge.png", hugePNG(20000));
    const auto text = stored("메모.txt", "글");
    const auto dir = state.store().directory();
    const QSize box(52, 56);

    for (const auto& item : {pdf, png, huge, text}) EXPECT_TRUE(thumbnails.image(dir, state.store().url(item), box).isNull());
    thumbnails.waitForDone();
    const QImage page = thumbnails.image(dir, state.store().url(pdf), box);
    const QImage picture = thumbnails.image(dir, state.store().url(png), box);
    ASSERT_FALSE(page.isNull());
    ASSERT_FALSE(picture.isNull());
    EXPECT_LE(page.width(), box.width());
    EXPECT_LE(page.height(), box.height());
    EXPECT_EQ(picture.size(), QSize(52, 13));
    EXPECT_TRUE(thumbnails.image(dir, state.store().url(huge), box).isNull());
    EXPECT_TRUE(thumbnails.image(dir, state.store().url(text), box).isNull());

    struct stat folder{};
    ASSERT_EQ(::stat((cache / "thumbnails").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    const auto cachedFiles = [&] {
        int files = 0;
        for (const auto& entry : fs::recursive_directory_iterator(cache / "thumbnails")) {
            if (entry.is_directory()) {
                EXPECT_EQ(fs::status(entry).permissions(), fs::perms::owner_all);
                continue;
            }
            ++files;
            EXPECT_EQ(fs::status(entry).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        }
        return files;
    };
    EXPECT_EQ(cachedFiles(), 2);

    // The picture of an item the library no longer holds goes, from disk and
    // from memory, and so does a file of no item at all.
    writeFile(cache / "thumbnails" / "stray.png", pngOf({4, 4}));
    fs::permissions(cache / "thumbnails" / "stray.png", fs::perms::owner_read | fs::perms::owner_write);
    thumbnails.keepOnly({state.store().url(png), state.store().url(text)});
    thumbnails.waitForDone();
    EXPECT_EQ(cachedFiles(), 1);
    EXPECT_TRUE(thumbnails.image(dir, state.store().url(pdf), box).isNull());
    EXPECT_FALSE(thumbnails.image(dir, state.store().url(png), box).isNull());
    thumbnails.waitForDone();

    // A stored file replaced by a link to a picture elsewhere gets none.
    writeFile(outside / "elsewhere.png", pngOf({40, 40}));
    const auto linked = ChatLibraryItem("linked.png", "linked.png", "upload");
    fs::create_directories(state.store().url(linked).parent_path());
    fs::create_symlink(outside / "elsewhere.png", state.store().url(linked));
    thumbnails.image(dir, state.store().url(linked), box);
    thumbnails.waitForDone();
    EXPECT_TRUE(thumbnails.image(dir, state.store().url(linked), box).isNull());
}

TEST(LibraryImport, aPictureGetsTheTextInIt) {
    TempDatabase db;
    TempDir files;
    LibraryState state(db.get());
    QImage picture(900, 220, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        p.setFont(BrandFonts::face(QStringLiteral("SUIT-Medium"), 20));
        p.setPen(Qt::black);
        p.drawText(picture.rect().adjusted(30, 30, -30, -30), Qt::AlignLeft | Qt::AlignTop,
                   QStringLiteral("보관함 문서를 정리합니다\n회의록과 요약을 모아 둡니다\nOMBRIK 2026"));
    }
    const auto file = files / "스캔.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "PNG"));
    state.importFiles({file}, std::nullopt, std::nullopt);
    ASSERT_TRUE(settle([&] { return !state.busy(); }, 60000));
    ASSERT_EQ(state.items().size(), 1u) << state.error().value_or("").toStdString();
    const auto& item = state.items()[0];
    EXPECT_EQ(item.extractionNote, "");
    const auto page = state.store().read(item.id, {item.id}, 0);
    std::string compact;
    for (char c : page.excerpt)
        if (c != ' ') compact += c;
    EXPECT_NE(compact.find("보관함문서를정리합니다"), std::string::npos) << page.excerpt;
    EXPECT_NE(page.excerpt.find("OMBRIK 2026"), std::string::npos) << page.excerpt;
}

}  // namespace
}  // namespace tessaloom
