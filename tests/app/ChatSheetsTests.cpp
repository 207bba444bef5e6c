#include "TessaloomApp/Views/Chat/ChatAutomationViews.hpp"
#include "TessaloomApp/Views/Chat/ChatSourceSheet.hpp"
#include "TessaloomApp/Views/Chat/ChatStartBackground.hpp"
#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"
#include "TessaloomApp/Views/Kit/BrandAlert.hpp"
#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "app/WidgetTestSupport.hpp"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessaloom;

namespace {

ConversationMessage proposalAnswer() {
    ConversationMessage m("c1", "assistant", "매일 정리해 드릴까요?", "complete");
    m.id = "a1";
    m.automation = ChatAutomationProposal{"아침 요약", "어제 한 일을 세 줄로 요약해 줘", 24};
    return m;
}

ChatAutomation automation(const std::string& id, const std::string& title, bool enabled = true) {
    ChatAutomation a;
    a.id = id;
    a.title = title;
    a.prompt = title + " 해 줘";
    a.intervalHours = 1000;
    a.enabled = enabled;
    a.nextRun = 1'800'000'000;
    return a;
}

}  // namespace

TEST(ChatSourceSheet, offersToOpenOnlyWebAddressesAndAbsolutePaths) {
    struct Case { const char* location; const char* open; bool locationLine; };
    const Case cases[] = {
        {"", nullptr, false},
        {"https://example.com/a?b=1", "원문 열기", true},
        {"http://example.com", "원문 열기", true},
        {"ftp://example.com/file", nullptr, true},
        {"mailto:me@example.com", nullptr, true},
        {"/home/me/보고서 초안.pdf", "파일 관리자에서 보기", true},
        {"records/notes.txt", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.location);
        ChatSourceSheet sheet({"s1", "회의록", c.location, "발췌한 문단"});
        EXPECT_EQ(sheet.locationLabel() != nullptr, c.locationLine);
        ASSERT_EQ(sheet.openButton() != nullptr, c.open != nullptr);
        if (!c.open) continue;
        EXPECT_EQ(sheet.openButton()->accessibleName(), QString::fromUtf8(c.open));
        QSignalSpy urls(&sheet, &ChatSourceSheet::openURLRequested);
        QSignalSpy reveals(&sheet, &ChatSourceSheet::revealRequested);
        sheet.show();
        sheet.openButton()->click();
        EXPECT_TRUE(sheet.isVisible()) << "opening leaves the sheet open";
        if (urls.size() == 1) EXPECT_EQ(urls[0][0].toUrl(), QUrl(QString::fromUtf8(c.location)));
        else {
            ASSERT_EQ(reveals.size(), 1);
            EXPECT_EQ(reveals[0][0].toString(), QString::fromUtf8(c.location));
        }
    }
}

TEST(ChatSourceSheet, showsTheExcerptAsPlainText) {
    ChatSourceSheet sheet({"s1", "<b>제목</b>", "/tmp/a", "<img src=x> & 본문"});
    EXPECT_EQ(ChatText::plain(sheet.excerptLabel()), QStringLiteral("<img src=x> & 본문"));
    EXPECT_EQ(sheet.frame()->titleLabel()->textFormat(), Qt::PlainText);
    sheet.closeButton()->click();
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
    tessaloom::testing::keep(tessaloom::testing::render(sheet), QStringLiteral("chat-source-sheet"));
}

TEST(ChatAutomationApproval, showsTheScopeItWillRunWith) {
    ChatScope scope;
    scope.useWeb = true;
    scope.useGitHub = true;
    scope.connectors = {"gmail", "notion"};
    scope.paths = {"/home/me/a", "/home/me/b", "/home/me/c"};
    ChatAutomationApproval card(proposalAnswer(), scope, QStringLiteral("모든 기록"),
                                {QStringLiteral("계약서"), QStringLiteral("견적서")});
    const std::vector<std::pair<QString, QString>> expected = {
        {"기록 범위", "모든 기록"},
        {"웹 검색", "허용"},
        {"커넥터", "GitHub, gmail, notion"},
        {"연결한 파일", "/home/me/a\n/home/me/b\n/home/me/c"},
        {"보관 자료", "계약서"},
        {"보관 자료", "견적서"},
    };
    EXPECT_EQ(card.infoRows(), expected);
    tessaloom::testing::keep(tessaloom::testing::render(card), QStringLiteral("chat-automation-approval"));

    ChatAutomationApproval bare(proposalAnswer(), ChatScope{}, QStringLiteral("모든 기록"), {});
    const std::vector<std::pair<QString, QString>> bareRows = {
        {"기록 범위", "모든 기록"}, {"웹 검색", "미허용"}, {"커넥터", "없음"}};
    EXPECT_EQ(bare.infoRows(), bareRows);
}

TEST(ChatAutomationApproval, registerAsksOnceAndEveryWayOutCloses) {
    ChatAutomationApproval card(proposalAnswer(), ChatScope{}, QStringLiteral("모든 기록"), {});
    QSignalSpy approvals(&card, &ChatAutomationApproval::approveRequested);
    card.show();
    card.registerButton()->click();
    EXPECT_EQ(approvals.size(), 1);
    EXPECT_FALSE(card.isVisible());

    ChatAutomationApproval cancelled(proposalAnswer(), ChatScope{}, QStringLiteral("모든 기록"), {});
    QSignalSpy none(&cancelled, &ChatAutomationApproval::approveRequested);
    cancelled.show();
    cancelled.cancelButton()->click();
    EXPECT_TRUE(none.isEmpty());
    EXPECT_FALSE(cancelled.isVisible());
}

TEST(ChatSchedulesView, selectionFollowsClicksAndFallsBackToTheFirst) {
    ChatSchedulesView view;
    view.apply({}, {}, {}, {});
    EXPECT_EQ(view.frame()->width(), 600);
    ASSERT_TRUE(view.emptyStateButton());
    tessaloom::testing::keep(tessaloom::testing::render(view), QStringLiteral("chat-schedules-empty"));

    ChatConversation last;
    last.id = "conv-9";
    last.title = "지난 실행";
    auto first = automation("a", "아침 요약");
    first.lastConversationID = "conv-9";
    auto second = automation("b", "주간 정리", false);
    second.scope.useGitHub = true;
    second.scope.connectors = {"gmail"};
    second.scope.libraryIDs = {"lib-1", "gone"};
    ChatLibraryItem item;
    item.id = "lib-1";
    item.title = "계약서";
    view.apply({first, second}, {last}, {}, {item});
    EXPECT_EQ(view.frame()->width(), 760);
    ASSERT_TRUE(view.selected());
    EXPECT_EQ(view.selected()->id, "a");
    ASSERT_TRUE(view.lastRunButton());
    EXPECT_EQ(view.toggleButton(0)->accessibleName(), QStringLiteral("일시 중지"));
    EXPECT_EQ(view.toggleButton(1)->accessibleName(), QStringLiteral("다시 시작"));
    tessaloom::testing::keep(tessaloom::testing::render(view), QStringLiteral("chat-schedules"));

    // The pause button does not select; the row does.
    QSignalSpy toggles(&view, &ChatSchedulesView::toggleRequested);
    view.toggleButton(1)->click();
    EXPECT_EQ(toggles.size(), 1);
    EXPECT_EQ(view.selected()->id, "a");
    view.listRows()[1]->click();
    EXPECT_EQ(view.selected()->id, "b");
    const auto rows = view.detailRows();
    const std::vector<std::pair<QString, QString>> expected = {
        {"실행 간격", "1000시간마다"}, {"기록 범위", rows[1].second}, {"웹 검색", "사용 안 함"},
        {"커넥터", "GitHub, gmail"},   {"보관 자료", "계약서"},       {"최근 상태", "실행 대기"}};
    EXPECT_EQ(rows, expected) << "a paused automation has no next run";
    EXPECT_FALSE(view.lastRunButton());

    // Deleting the selected one asks first and falls back to the first.
    QSignalSpy deletes(&view, &ChatSchedulesView::deleteRequested);
    view.deleteButton(1)->click();
    ASSERT_TRUE(view.deleteConfirmation());
    EXPECT_EQ(view.deleteConfirmation()->message(), QStringLiteral("예약을 삭제합니다. 이미 생성된 대화는 그대로 남습니다."));
    view.deleteConfirmation()->button(QStringLiteral("취소"))->click();
    EXPECT_TRUE(deletes.isEmpty());
    view.deleteButton(1)->click();
    view.deleteConfirmation()->button(QStringLiteral("삭제"))->click();
    ASSERT_EQ(deletes.size(), 1);
    EXPECT_EQ(deletes[0][0].value<ChatAutomation>().id, "b");
    view.apply({first}, {last}, {}, {});
    EXPECT_EQ(view.selected()->id, "a");
}

TEST(ChatStartBackground, glowsScaleWithTheArea) {
    ChatStartBackground background;
    const QImage wide = tessaloom::testing::render(background, {1000, 600});
    // The blue glow sits at the left edge, the amber one at the top.
    const QColor left = wide.pixelColor(10, 252);
    EXPECT_GT(left.blue(), left.red());
    const QColor top = wide.pixelColor(420, 2);
    EXPECT_GT(top.red(), top.blue());
    tessaloom::testing::keep(wide, QStringLiteral("chat-start-background"));
}
