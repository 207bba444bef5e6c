#include "TessaloomApp/Snapshots/SnapshotLibrary.hpp"

#include "TessaloomCore/Recording/RecordingStore.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>

namespace tessaloom::SnapshotCatalog {
namespace {

constexpr double kDay = 86400;

double now() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// A one-page PDF with a heading band and lines of text, as a document
// from a word processor looks.
std::string samplePDF() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter p(&writer);
        const QRect page = p.viewport();
        p.fillRect(QRect(0, 0, page.width(), page.height() / 8), QColor(94, 151, 200));
        p.setPen(QColor(36, 21, 15));
        for (int line = 0; line < 14; ++line)
            p.fillRect(QRect(page.width() / 10, page.height() / 5 + line * page.height() / 22,
                             page.width() * (line % 4 == 3 ? 5 : 8) / 10, page.height() / 80),
                       QColor(115, 109, 104));
    }
    return bytes.toStdString();
}

// A slide-like picture.
std::string samplePicture() {
    QImage picture(960, 540, QImage::Format_RGB32);
    picture.fill(QColor(246, 245, 244));
    {
        QPainter p(&picture);
        p.fillRect(QRect(0, 0, 960, 120), QColor(138, 117, 102));
        p.fillRect(QRect(80, 200, 360, 260), QColor(180, 208, 228));
        p.fillRect(QRect(520, 200, 360, 40), QColor(74, 69, 65));
        p.fillRect(QRect(520, 280, 300, 40), QColor(170, 170, 170));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes.toStdString();
}

ChatLibraryItem made(std::string title, std::string filename, std::string kind, double createdAt) {
    ChatLibraryItem item(std::move(title), std::move(filename), std::move(kind));
    item.createdAt = createdAt;
    return item;
}

// A fixed-seed linear congruential generator: the same fields and date
// offsets in every run.
class Draws {
public:
    double next() {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state_ >> 33) / 2147483648.0;
    }

private:
    std::uint64_t state_ = 7;
};

// Dates for the recordings and items of one generated library, in the order
// they are made.
class Dates {
public:
    Dates(bool fixed, double spanDays, Draws& draws) : fixed_(fixed), spanDays_(spanDays), draws_(draws) {}
    double next() {
        const int c = counter_++;
        if (!fixed_) return now_ - (1 + spanDays_ * (1 - std::sqrt(draws_.next()))) * kDay;
        const QDateTime at = c < 9 ? QDateTime(QDate(2026, 10, 3 * c + 3), QTime(10, 0))
                                   : QDateTime(QDate(2026, 10, 30), QTime(14, 0)).addSecs((7 * c - 73) * 60);
        return at.isValid() ? static_cast<double>(at.toMSecsSinceEpoch()) / 1000.0 : now_;
    }

private:
    bool fixed_;
    double spanDays_;
    Draws& draws_;
    double now_ = now();
    int counter_ = 0;
};

Recording generatedRecording(int k, double start, int field, bool fixed) {
    Recording r;
    r.startedAt = start;
    r.endedAt = start + 20;
    r.title = fmt::format("녹음 {}", k + 1);
    r.taskId = field + 1;
    bool failed = false, empty = false;
    if (fixed) {
        static constexpr int kSeconds[] = {30, 24, 20, 20, 0, 0, 0};
        r.duration = kSeconds[k % 7];
        empty = k >= 2;
        failed = k >= 4;
    } else {
        r.duration = k % 9 == 0 ? 0 : 10 + k % 50;
        empty = k % 14 == 0 || k % 25 == 0;
        failed = k % 25 == 0;
    }
    r.transcript = empty ? "" : "내용";
    r.status = failed ? Recording::Status::failed : Recording::Status::ready;
    return r;
}

}  // namespace

std::vector<Recording> libraryRecordings() {
    struct Row { std::int64_t id; double ago, length, duration; const char* title; bool failed; };
    const Row rows[] = {
        {7, 3600, 3, 3, nullptr, true},          {6, 3700, 0, 0, nullptr, true},
        {5, 3800, 0, 0, nullptr, true},          {4, 86400, 6, 6, "마켓 산업 전반의 베이스라인 모델", false},
        {3, 90000, 61, 61, "여러 개에 관한 짧은 메모", false}, {2, 259200, 11, 11, "녹음 연습", false},
        {1, 345600, 13, 13, nullptr, false},
    };
    const double at = now();
    std::vector<Recording> out;
    for (const Row& row : rows) {
        Recording r;
        r.id = row.id;
        r.startedAt = at - row.ago;
        r.endedAt = r.startedAt + row.length;
        r.duration = row.duration;
        if (row.title) r.title = row.title;
        r.transcript = row.title ? "내용" : "";
        r.status = row.failed ? Recording::Status::failed : Recording::Status::ready;
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<ChatLibraryItem> generatedLibrary() {
    const double created = now() - 2'332'800;
    return {made("옴브릭 정리본", "옴브릭 정리본.html", "generated", created),
            made("옴브릭 — 2026.09.28", "옴브릭 — 2026.09.28.html", "generated", created)};
}

std::vector<SampleItem> uploadsAndNotes() {
    const double at = now();
    return {
        {made("경제사 기말 범위.pdf", "경제사 기말 범위.pdf", "upload", at - 345'600), samplePDF()},
        {made("강의 슬라이드.png", "강의 슬라이드.png", "upload", at - 518'400), samplePicture()},
        {made("기획 회의록.docx", "기획 회의록.docx", "upload", at - 950'400), "x"},
        {made("경제사 기말 범위 정리", "정리.md", "note", at - 172'800),
         "# 경제사 기말 범위 정리\n산업혁명과 대공황의 원인을 정리한 답변입니다."},
        {made("AI리터러시 오답 정리", "오답.md", "note", at - 432'000), "프롬프트 작성 오답을 모은 답변입니다."},
    };
}

LibraryHome libraryHome(std::array<int, 4> counts, const std::vector<int>& fieldShares, double spanDays,
                        bool fixedDates) {
    std::vector<int> fields;
    for (std::size_t f = 0; f < fieldShares.size(); ++f) fields.insert(fields.end(), fieldShares[f], static_cast<int>(f));
    Draws draws;
    for (std::size_t i = fields.size() > 1 ? fields.size() - 1 : 0; i >= 1; --i) {
        const auto j = static_cast<std::size_t>(draws.next() * static_cast<double>(i + 1));
        if (j != i) std::swap(fields[i], fields[j]);
    }
    auto take = [&fields] {
        if (fields.empty()) return 0;
        const int f = fields.back();
        fields.pop_back();
        return f;
    };
    Dates dates(fixedDates, spanDays, draws);

    LibraryHome home;
    try {
        home.database = TLDatabase::inMemory();
    } catch (const std::exception&) {
        return home;
    }
    RecordingStore recordings(*home.database);
    for (int k = 0; k < counts[0]; ++k) {
        const double start = dates.next();
        try {
            recordings.insert(generatedRecording(k, start, take(), fixedDates));
        } catch (const std::exception&) {
            // The library shows the recordings that were stored.
        }
    }
    struct Kind { const char* kind; int count; const char* prefix; };
    const Kind kinds[] = {{"upload", counts[1], "업로드"}, {"generated", counts[2], "생성한 결과물"},
                          {"note", counts[3], "저장한 답변"}};
    for (const Kind& k : kinds) {
        for (int j = 1; j <= k.count; ++j) {
            const std::string kind = k.kind;
            const std::string file = kind == "note" ? fmt::format("답변{}.md", j - 1)
                                                    : fmt::format("자료{}.{}", j - 1, kind == "upload" ? "pdf" : "html");
            auto item = made(fmt::format("{} {}", k.prefix, j), file, kind, dates.next());
            home.itemFocuses[item.id] = {{ChatFocus::Kind::task, fmt::format("t{}", take() + 1), ""}};
            home.items.push_back(std::move(item));
        }
    }
    return home;
}

}  // namespace tessaloom::SnapshotCatalog
