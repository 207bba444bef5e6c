// Pictures imported into the library are read as documents: a few rendered
// Korean and English pictures of the kinds people import (a memo, a list, a
// table, a window screenshot) go through the library's own reader, and what it
// keeps is compared with their true text.
#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomCollectors/OCRReader.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/AppStateTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;

QFont face(int pixels, bool bold = false) {
    QFont font(QStringLiteral("Noto Sans CJK KR"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

struct Picture {
    std::string name;
    QImage image;
    std::string truth;  // lines in reading order
};

// Lines of text at the given sizes, top to bottom, on a plain ground.
Picture page(const std::string& name, const std::vector<std::pair<QString, int>>& lines) {
    QImage image(900, 60 + 50 * static_cast<int>(lines.size()), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(Qt::black);
    std::string truth;
    int y = 20;
    for (const auto& [text, size] : lines) {
        y += size + 20;
        p.setFont(face(size, size >= 26));
        p.drawText(40, y, text);
        truth += text.toStdString() + "\n";
    }
    return {name, image, truth};
}

Picture table() {
    const QString cells[4][3] = {{"항목", "담당", "마감"},
                                 {"예산안 정리", "김지은", "3월 5일"},
                                 {"Release notes", "Alex Kim", "3월 7일"},
                                 {"고객 인터뷰", "박준호", "3월 12일"}};
    const int columns[4] = {40, 360, 600, 860};
    QImage image(900, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QPen(Qt::black, 1));
    std::string truth;
    for (int r = 0; r < 4; ++r) {
        p.setFont(face(22, r == 0));
        for (int c = 0; c < 3; ++c) {
            p.drawText(columns[c] + 14, 40 + r * 55 + 36, cells[r][c]);
            truth += cells[r][c].toStdString() + (c < 2 ? " " : "\n");
        }
    }
    for (int r = 0; r <= 4; ++r) p.drawLine(40, 40 + r * 55, 860, 40 + r * 55);
    for (int c : columns) p.drawLine(c, 40, c, 40 + 4 * 55);
    return {"table", image, truth};
}

// A window as a screenshot shows it: light letters on a dark title bar over
// a page of text and a row of buttons.
Picture screenshot() {
    QImage image(1000, 420, QImage::Format_RGB32);
    image.fill(QColor(0xf4, 0xf4, 0xf6));
    QPainter p(&image);
    p.fillRect(0, 0, 1000, 46, QColor(0x2b, 0x2d, 0x31));
    p.setPen(Qt::white);
    p.setFont(face(18));
    const QString title = QStringLiteral("주간 보고서 - 문서 편집기");
    p.drawText(24, 30, title);
    p.fillRect(20, 66, 960, 334, Qt::white);
    p.setPen(QColor(0x22, 0x22, 0x22));
    p.setFont(face(28, true));
    const QString heading = QStringLiteral("주간 보고서");
    p.drawText(50, 120, heading);
    const QString body[] = {QStringLiteral("이번 주에는 결제 화면의 오류를 고쳤습니다."),
                            QStringLiteral("Next: review the pull request #482 with the team."),
                            QStringLiteral("다음 회의는 목요일 오후 2시입니다.")};
    p.setFont(face(20));
    std::string truth = title.toStdString() + "\n" + heading.toStdString() + "\n";
    for (int i = 0; i < 3; ++i) {
        p.drawText(50, 180 + i * 46, body[i]);
        truth += body[i].toStdString() + "\n";
    }
    p.setFont(face(18));
    p.drawRoundedRect(50, 330, 120, 40, 6, 6);
    p.drawText(84, 357, QStringLiteral("저장"));
    p.drawRoundedRect(190, 330, 120, 40, 6, 6);
    p.drawText(224, 357, QStringLiteral("취소"));
    truth += "저장 취소\n";
    return {"screenshot", image, truth};
}

// Characters without white space: spacing is not what is measured, and
// recognisers space Korean their own way.
std::u32string letters(const std::string& text) {
    std::u32string out;
    for (char32_t c : QString::fromStdString(text).toStdU32String())
        if (!QChar::isSpace(c)) out += c;
    return out;
}

std::size_t editDistance(const std::u32string& a, const std::u32string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

TEST(ImportedPictures, theLibraryKeepsTheirTextWithFewCharacterErrors) {
    const std::vector<Picture> pictures = {
        page("memo", {{QStringLiteral("회의 메모"), 30},
                      {QStringLiteral("다음 주 화요일까지 예산안을 정리합니다."), 22},
                      {QStringLiteral("담당: 김지은, 검토: 박준호 (3월 5일 마감)"), 22}}),
        page("checklist", {{QStringLiteral("Release checklist"), 28},
                           {QStringLiteral("1. Update the changelog and version number to 2.4.1"), 20},
                           {QStringLiteral("2. Run the test suite on the build server"), 20},
                           {QStringLiteral("3. Send the announcement to the team by Friday"), 20}}),
        table(),
        screenshot(),
    };
    testing::TempDatabase db;
    testing::TempDir files;
    std::vector<fs::path> chosen;
    for (const auto& picture : pictures) {
        const fs::path file = files / (picture.name + ".png");
        ASSERT_TRUE(picture.image.save(QString::fromStdString(file.string())));
        chosen.push_back(file);
    }
    LibraryState library(db.get());
    library.importFiles(chosen, std::nullopt, std::nullopt);
    // Recognition takes seconds a picture, far more on a busy machine.
    ASSERT_TRUE(testing::settle([&] { return !library.busy(); }, 600000));
    ASSERT_FALSE(library.error()) << library.error()->toStdString();

    std::size_t errors = 0, total = 0;
    for (const auto& picture : pictures) {
        SCOPED_TRACE(picture.name);
        const auto kept = db.get().read([&](Connection& c) {
            auto q = c.prepare("SELECT text FROM app_library WHERE payload LIKE ?");
            q.bind(1, "%" + picture.name + ".png%");
            return q.step() ? std::optional(q.text(0)) : std::nullopt;
        });
        ASSERT_TRUE(kept);
        const auto truth = letters(picture.truth);
        const std::size_t distance = editDistance(letters(*kept), truth);
        // No picture is lost even in part, as a table was read in fragments.
        EXPECT_LE(static_cast<double>(distance) / truth.size(), 0.15) << *kept;
        errors += distance;
        total += truth.size();
        std::cout << picture.name << ": " << distance << " of " << truth.size() << " characters wrong\n";
    }
    EXPECT_LE(static_cast<double>(errors) / total, 0.05) << errors << " of " << total;
}

// Pictures are read straight to grey, whatever their stored format: what
// the library keeps is what the recogniser reads in the picture's colour
// copy. A dark side bar's light letters share their lines with dark letters
// on the light page beside it, which the recogniser reads only once the bar
// is turned light.
TEST(ImportedPictures, everyStoredFormatReadsAsItsColourCopyDoes) {
    QImage drawn(760, 170, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    {
        QPainter p(&drawn);
        p.fillRect(0, 0, 220, 170, Qt::black);
        p.setFont(face(24));
        p.setPen(Qt::white);
        p.drawText(24, 60, QStringLiteral("받은 편지함"));
        p.drawText(24, 120, QStringLiteral("보낸 편지함"));
        p.setPen(Qt::black);
        p.drawText(250, 60, QStringLiteral("주간 보고서를 보내 주세요."));
        p.drawText(250, 120, QStringLiteral("다음 회의는 목요일 오후 2시입니다."));
    }
    struct Stored {
        std::string name;
        QImage::Format format;
        fs::path file;
    };
    std::vector<Stored> stored = {{"one-bit", QImage::Format_Mono, {}},
                                  {"grey", QImage::Format_Grayscale8, {}},
                                  {"palette", QImage::Format_Indexed8, {}}};
    testing::TempDatabase db;
    testing::TempDir files;
    std::vector<fs::path> chosen;
    for (auto& picture : stored) {
        picture.file = files / (picture.name + ".png");
        const QImage image = drawn.convertToFormat(picture.format, Qt::ThresholdDither);
        ASSERT_EQ(image.format(), picture.format) << picture.name;
        ASSERT_TRUE(image.save(QString::fromStdString(picture.file.string())));
        chosen.push_back(picture.file);
    }
    LibraryState library(db.get());
    library.importFiles(chosen, std::nullopt, std::nullopt);
    ASSERT_TRUE(testing::settle([&] { return !library.busy(); }, 600000));
    ASSERT_FALSE(library.error()) << library.error()->toStdString();

    OCRReader reader;
    for (const auto& picture : stored) {
        SCOPED_TRACE(picture.name);
        const QImage colour =
            QImage(QString::fromStdString(picture.file.string())).convertToFormat(QImage::Format_RGB32);
        Image image = Image::blank(colour.width(), colour.height());
        for (int y = 0; y < colour.height(); ++y) std::memcpy(image.row(y), colour.constScanLine(y), image.stride());
        const std::string expected = reader.recognize(image);
        ASSERT_NE(expected.find("회의"), std::string::npos) << expected;
        const auto kept = db.get().read([&](Connection& c) {
            auto q = c.prepare("SELECT text FROM app_library WHERE payload LIKE ?");
            q.bind(1, "%" + picture.name + ".png%");
            return q.step() ? std::optional(q.text(0)) : std::nullopt;
        });
        ASSERT_TRUE(kept);
        EXPECT_EQ(*kept, expected);
    }
}

}  // namespace
}  // namespace tessaloom
