#include "TessaloomApp/State/LibraryState.hpp"
#include "TessaloomApp/Views/Chat/ResultCard.hpp"
#include "TessaloomCore/Storage/TLDatabase.hpp"
#include "app/WidgetTestSupport.hpp"
#include "app/AppStateTestSupport.hpp"
#include "core/DocumentFixtures.hpp"
#include "support/TestSupport.hpp"

#include <QDateTime>
#include <QTest>
#include <gtest/gtest.h>

namespace tessaloom {
namespace {

namespace fs = std::filesystem;

double at(QDate day, int hour, int minute) {
    return static_cast<double>(QDateTime(day, QTime(hour, minute)).toSecsSinceEpoch());
}

}  // namespace

TEST(ChatDateText, countsCalendarDaysNotHours) {
    const QDate today = QDate::currentDate();
    struct Case { double time, now; QString text; };
    const Case cases[] = {
        {at(today, 0, 1), at(today, 23, 59), QStringLiteral("오늘")},
        {at(today.addDays(-1), 23, 59), at(today, 0, 1), QStringLiteral("어제")},
        {at(today.addDays(-2), 12, 0), at(today, 12, 0), QStringLiteral("그저께")},
        {at(QDate(today.year(), 3, 5), 9, 0), at(QDate(today.year(), 3, 8), 9, 0), QStringLiteral("3월 5일")},
        {at(QDate(today.year(), 3, 6), 9, 0), at(QDate(today.year(), 3, 5), 23, 0), QStringLiteral("3월 6일")},
        {at(QDate(today.year(), 11, 20), 9, 0), at(QDate(today.year() + 1, 1, 2), 9, 0), QStringLiteral("11월 20일")},
    };
    for (const auto& c : cases) EXPECT_EQ(ChatDateText::relative(c.time, c.now), c.text) << c.text.toStdString();
}

TEST(ChatResultCard, showsTheFirstRealLineAndOpensItsItem) {
    testing::TempDatabase db;
    LibraryState library(db.get(), db.folder() / "library",
                         [](const fs::path&, std::stop_token) { return LibraryStore::Extraction{}; });
    ChatLibraryItem item("주간 보고", "report.md", "generated");
    item.createdAt = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    testing::writeFile(library.store().url(item), "\n# \n---\n## 이번 주 요약 ##\n본문\n");

    ChatResultCard card(library, item);
    std::vector<std::string> opened;
    QObject::connect(&card, &ChatResultCard::opened, [&](const ChatLibraryItem& i) { opened.push_back(i.id); });
    card.show();
    testing::settle([&] { return !card.first().isEmpty(); }, 30000);
    EXPECT_EQ(card.first(), QStringLiteral("이번 주 요약"));
    testing::keep(testing::render(card), QStringLiteral("result-card"));

    // A click inside the rounded corner's curve is outside the card.
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseClick(&card, Qt::LeftButton, {}, QPoint(96, 140));
    EXPECT_EQ(opened, std::vector<std::string>{item.id});

    // A stored name that leads out of the library folder is not read.
    ChatLibraryItem escaping = item;
    escaping.id = "x";
    escaping.filename = "../../outside.md";
    testing::writeFile(db.folder() / "outside.md", "비밀\n");
    card.setItem(escaping);
    QTest::qWait(20);
    EXPECT_TRUE(card.first().isEmpty());
}

}  // namespace tessaloom
