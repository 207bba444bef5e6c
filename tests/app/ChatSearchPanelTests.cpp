#include "TessaloomApp/State/ChatState.hpp"
#include "TessaloomApp/Views/Chat/SearchPanel.hpp"
#include "TessaloomCore/Chat/ChatStore.hpp"
#include "TessaloomCore/Storage/Connection.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/TestSupport.hpp"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessaloom;

namespace {

// Three stored conversations, newest first: a report, a meeting and a
// plain note; each with an answered and an unanswered message.
class SearchPanelTest : public ::testing::Test {
protected:
    tessaloom::testing::TempDatabase db;
    std::unique_ptr<ChatState> chat;

    void SetUp() override {
        ChatStore store(db.get());
        const struct {
            const char* id;
            const char* title;
            const char* answer;
            double at;
        } rows[] = {
            {"r", "분기 정리", "이번 분기 보고서는 표 세 개로\n정리했어요. 보고서 초안은 공유 폴더에 있어요.", 1'765'000'300},
            {"m", "회의록", "회의에서 ABC 일정과 abc 예산을 정했어요.", 1'765'000'200},
            {"n", "메모", "장 보기 목록", 1'765'000'100},
        };
        for (const auto& r : rows) {
            ChatConversation c;
            c.id = r.id;
            c.title = r.title;
            c.updatedAt = r.at;
            store.save(c);
            ConversationMessage answer(c.id, "assistant", r.answer, "complete");
            answer.createdAt = r.at;
            store.save(answer);
            ConversationMessage cut(c.id, "assistant", "휴가 계획", "failed");  // never searched
            cut.createdAt = r.at + 1;
            store.save(cut);
        }
        chat = std::make_unique<ChatState>(db.get(), [] { return ChatBackend{}; },
                                           [] { return std::shared_ptr<LLMClient>(); });
    }

    // The panel over a light backdrop, as the chat screen shows it (its
    // shadow is drawn only by a parent).
    static void keep(ChatSearchPanel& panel, const QString& name) {
        QWidget backdrop;
        backdrop.setAutoFillBackground(true);
        backdrop.setPalette(QPalette(QColor(246, 245, 244)));
        const QWidget* oldParent = panel.parentWidget();
        panel.setParent(&backdrop);
        panel.adjustSize();
        panel.move(24, 24);
        panel.show();
        backdrop.resize(panel.width() + 48, panel.height() + 48);
        tessaloom::testing::keep(tessaloom::testing::render(backdrop, backdrop.size()), name);
        panel.setParent(const_cast<QWidget*>(oldParent));
        panel.show();
    }

    std::vector<std::string> ids(const ChatSearchPanel& panel) {
        std::vector<std::string> out;
        for (const auto& hit : panel.rows()) out.push_back(hit.conversationID);
        return out;
    }
};

}  // namespace

TEST(SearchText, particleFollowsTheLastSyllable) {
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("사과"), QStringLiteral("‘사과’와 맞는 대화가 없어요.")},
        {QStringLiteral("검색"), QStringLiteral("‘검색’과 맞는 대화가 없어요.")},
        {QStringLiteral("report"), QStringLiteral("‘report’와 맞는 대화가 없어요.")},
        {QStringLiteral("Zoom"), QStringLiteral("‘Zoom’과 맞는 대화가 없어요.")},
        {QStringLiteral("2024"), QStringLiteral("‘2024’와 맞는 대화가 없어요.")},
        {QStringLiteral("2026"), QStringLiteral("‘2026’과 맞는 대화가 없어요.")},
        {QStringLiteral("메모 😀"), QStringLiteral("‘메모 😀’과(와) 맞는 대화가 없어요.")},
    };
    for (const auto& [query, line] : cases) EXPECT_EQ(SearchText::noResult(query), line) << query.toStdString();
}

TEST(SearchText, marksEveryOccurrenceWithoutCaseAndWithoutOverlap) {
    using M = std::vector<std::pair<qsizetype, qsizetype>>;
    EXPECT_EQ(SearchText::matches(QStringLiteral("ABC와 abc, aBc"), QStringLiteral("abc")), (M{{0, 3}, {5, 3}, {10, 3}}));
    EXPECT_EQ(SearchText::matches(QStringLiteral("aaaa"), QStringLiteral("aa")), (M{{0, 2}, {2, 2}}));
    EXPECT_EQ(SearchText::matches(QStringLiteral("보고서 보고"), QStringLiteral("보고서")), (M{{0, 3}}));
    EXPECT_TRUE(SearchText::matches(QStringLiteral("café"), QStringLiteral("cafe")).empty());  // accents must match
    EXPECT_TRUE(SearchText::matches(QStringLiteral("abc"), QString()).empty());
}

TEST_F(SearchPanelTest, aBlankQueryListsTheRecentConversationsAndReturnOpensTheSelectedOne) {
    ChatSearchPanel panel(*chat);
    panel.show();
    QSignalSpy opened(&panel, &ChatSearchPanel::opened);
    EXPECT_EQ(panel.resultHeader()->text(), QStringLiteral("최근"));
    EXPECT_EQ(ids(panel), (std::vector<std::string>{"r", "m", "n"}));
    for (auto* row : panel.rowWidgets()) EXPECT_EQ(row->snippet(), nullptr);

    // Down stops at the last row, Up at the first.
    for (int i = 0; i < 5; ++i) QTest::keyClick(panel.field(), Qt::Key_Down);
    EXPECT_EQ(panel.index(), 2);
    QTest::keyClick(panel.field(), Qt::Key_Up);
    EXPECT_EQ(panel.index(), 1);
    EXPECT_TRUE(panel.rowWidgets()[1]->selectedLook());
    QTest::keyClick(panel.field(), Qt::Key_Return);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened[0][0].value<ChatConversation>().id, "m");

    QSignalSpy closed(&panel, &ChatSearchPanel::closed);
    QTest::keyClick(panel.field(), Qt::Key_Escape);
    EXPECT_EQ(closed.count(), 1);
}

TEST_F(SearchPanelTest, typingSearchesTheStoreAfterThePauseAndMarksTheQueryInSnippets) {
    ChatSearchPanel panel(*chat);
    panel.show();
    panel.field()->insert(QStringLiteral("보고"));
    panel.field()->setText(QStringLiteral(" 보고서 "));
    // Nothing is searched before the pause: the recent rows are gone, the
    // no-result block keeps its place but shows nothing yet.
    EXPECT_TRUE(panel.searched().isEmpty());
    EXPECT_FALSE(panel.noResultShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.searched() == QStringLiteral("보고서"); }, 30000));
    EXPECT_EQ(ids(panel), std::vector<std::string>{"r"});
    EXPECT_EQ(panel.resultHeader()->text(), QStringLiteral("대화 1개"));
    SearchSnippet* snippet = panel.rowWidgets()[0]->snippet();
    ASSERT_TRUE(snippet);
    EXPECT_FALSE(snippet->text().contains(QLatin1Char('\n')));
    EXPECT_EQ(SearchText::matches(snippet->text(), QStringLiteral("보고서")).size(), 2u);
    keep(panel, QStringLiteral("chat-search-results"));

    // Spaces around the same query start no new search and keep the rows.
    const auto before = panel.rowWidgets()[0];
    panel.field()->setText(QStringLiteral("보고서   "));
    EXPECT_EQ(panel.rowWidgets()[0], before);
    EXPECT_EQ(panel.searched(), QStringLiteral("보고서"));

    // Title matches bring the latest answered message as snippet; case is ignored.
    panel.field()->setText(QStringLiteral("abc"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.searched() == QStringLiteral("abc"); }, 30000));
    EXPECT_EQ(ids(panel), std::vector<std::string>{"m"});
    EXPECT_EQ(SearchText::matches(panel.rowWidgets()[0]->snippet()->text(), QStringLiteral("abc")).size(), 2u);
}

TEST_F(SearchPanelTest, aQueryWithoutHitsShowsTheNoResultLinesOnceItsSearchEnded) {
    ChatSearchPanel panel(*chat);
    panel.show();
    panel.field()->setText(QStringLiteral("휴가 계획"));  // only in a failed answer
    EXPECT_FALSE(panel.noResultShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.searched() == QStringLiteral("휴가 계획"); }, 30000));
    EXPECT_TRUE(panel.rows().empty());
    EXPECT_TRUE(panel.noResultShown());
    EXPECT_EQ(panel.noResultLine()->text(), QStringLiteral("‘휴가 계획’과 맞는 대화가 없어요."));
    EXPECT_EQ(panel.noResultHint()->text(), QStringLiteral("대화 제목과 메시지 내용에서 찾아요."));
    keep(panel, QStringLiteral("chat-search-empty"));
    // With no rows the arrow keys and Return do nothing.
    QSignalSpy opened(&panel, &ChatSearchPanel::opened);
    QTest::keyClick(panel.field(), Qt::Key_Down);
    QTest::keyClick(panel.field(), Qt::Key_Return);
    EXPECT_EQ(panel.index(), 0);
    EXPECT_EQ(opened.count(), 0);
}

TEST_F(SearchPanelTest, aFailedStoreSearchShowsNoResultAndPutsTheReasonIntoTheChatsError) {
    ChatSearchPanel panel(*chat);
    panel.show();
    db.get().write([](Connection& c) { c.exec("DROP TABLE app_messages"); });
    panel.field()->setText(QStringLiteral("보고서"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.searched() == QStringLiteral("보고서"); }, 30000));
    EXPECT_TRUE(panel.noResultShown());
    ASSERT_TRUE(chat->error());
    EXPECT_FALSE(chat->error()->empty());
}

TEST_F(SearchPanelTest, aRenamedConversationIsSearchedAgainAtOnce) {
    ChatSearchPanel panel(*chat);
    panel.show();
    panel.field()->setText(QStringLiteral("장보기"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.searched() == QStringLiteral("장보기"); }, 30000));
    EXPECT_TRUE(panel.rows().empty());
    chat->rename(chat->conversations().back(), "장보기 목록");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel.rows().empty(); }, 30000));
    EXPECT_EQ(ids(panel), std::vector<std::string>{"n"});
}

TEST_F(SearchPanelTest, openingAHitWhoseConversationWasDeletedDropsItAndKeepsThePanel) {
    ChatSearchPanel panel(*chat);
    panel.show();
    QSignalSpy opened(&panel, &ChatSearchPanel::opened);
    panel.field()->setText(QStringLiteral("보고서"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel.searched() == QStringLiteral("보고서"); }, 30000));
    const ChatSearchHit hit = panel.rows().front();
    bool deleted = false;
    chat->deleteConversations({hit.conversationID}, [&](const std::optional<std::string>& failure) {
        EXPECT_FALSE(failure) << *failure;
        panel.open(hit);  // before the search that the deletion started comes back
        deleted = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return deleted; }, 30000));
    EXPECT_EQ(opened.count(), 0);
    EXPECT_TRUE(panel.rows().empty());
    EXPECT_TRUE(panel.noResultShown());
    EXPECT_EQ(panel.noResultLine()->text(), QStringLiteral("‘보고서’와 맞는 대화가 없어요."));
}
