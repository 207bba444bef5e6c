#include "TessaloomApp/Views/Kit/BrandButton.hpp"
#include "TessaloomApp/Views/Chat/AnswerView.hpp"
#include "TessaloomApp/Views/Chat/ChatMessageViews.hpp"
#include "TessaloomApp/Views/Chat/ChatScreenState.hpp"
#include "TessaloomApp/Views/Chat/ChatTranscript.hpp"
#include "TessaloomApp/Views/Chat/ChatWidgets.hpp"
#include "TessaloomApp/Views/Chat/ConversationTurns.hpp"
#include "app/WidgetTestSupport.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessaloom;

namespace {

ConversationMessage message(const std::string& id, const std::string& role, const std::string& text,
                            const std::string& status = "complete") {
    ConversationMessage m("c1", role, text, status);
    m.id = id;
    return m;
}

ChatSource source(const std::string& id, const std::string& title) { return {id, title, "/tmp/" + id, "발췌"}; }

}  // namespace

TEST(ConversationTurns, pairEachQuestionWithItsLastAnswer) {
    const std::vector<ConversationMessage> messages = {
        message("a0", "assistant", "앞선 답"), message("q1", "user", "하나"), message("a1", "assistant", "첫 답"),
        message("a2", "assistant", "둘째 답"), message("s", "system", "무시"), message("q2", "user", "둘")};
    const auto turns = ConversationTurns::make(messages);
    ASSERT_EQ(turns.size(), 2u);
    EXPECT_EQ(turns[0].id(), "q1");
    ASSERT_TRUE(turns[0].answer);
    EXPECT_EQ(turns[0].answer->id, "a2");
    EXPECT_FALSE(turns[1].answer);
    EXPECT_TRUE(ConversationTurns::showsQuestionMarks(messages));
    EXPECT_FALSE(ConversationTurns::showsQuestionMarks({messages[0], messages[1], messages[2]}));
}

TEST(ConversationTurns, selectedQuestionFromPositions) {
    struct Case { std::vector<std::pair<std::string, double>> positions; std::optional<std::string> selected; };
    const Case cases[] = {
        {{}, std::nullopt},
        {{{"a", -300}, {"b", 100}, {"c", 400}}, "b"},   // exactly on the line counts as passed
        {{{"a", -300}, {"b", 100.5}, {"c", 400}}, "a"},
        {{{"c", 400}, {"b", 180}}, "b"},                 // none passed: the topmost
        {{{"a", 50}, {"b", 20}, {"a", 300}}, "b"},       // a later report replaces an earlier one
    };
    for (const auto& c : cases) EXPECT_EQ(ConversationTurns::selectedQuestion(c.positions), c.selected);
}

TEST(ConversationTurns, railGeometry) {
    EXPECT_DOUBLE_EQ(ConversationTurns::rail(800, 2).spacing, 28);
    EXPECT_DOUBLE_EQ(ConversationTurns::rail(400, 100).spacing, 10);
    EXPECT_DOUBLE_EQ(ConversationTurns::rail(236, 10).spacing, 20);
    const auto rail = ConversationTurns::rail(236, 10);
    EXPECT_DOUBLE_EQ(rail.cardTop(0, 236), 8);     // never above 8
    EXPECT_DOUBLE_EQ(rail.cardTop(9, 236), 76);    // never below H - 160
    EXPECT_DOUBLE_EQ(rail.cardTop(9, 100), 8);
}

TEST(ConversationTurns, previewAndRetryTexts) {
    ConversationTurn running{message("q", "user", "질문"), message("a", "assistant", "", "running")};
    ConversationTurn none{message("q", "user", "질문"), std::nullopt};
    ConversationTurn empty{message("q", "user", "질문"), message("a", "assistant", "", "complete")};
    EXPECT_EQ(ConversationTurns::previewAnswer(running), "답변 작성 중…");
    EXPECT_EQ(ConversationTurns::previewAnswer(none), "답변 없음");
    EXPECT_EQ(ConversationTurns::previewAnswer(empty), "답변 없음");

    const std::vector<ConversationMessage> messages = {message("f0", "assistant", "", "failed"),
                                                       message("q1", "user", "먼저"), message("q2", "user", "나중"),
                                                       message("f1", "assistant", "", "failed")};
    EXPECT_EQ(ChatAnswers::retryDraft(messages, "f1"), "나중");
    EXPECT_EQ(ChatAnswers::retryDraft(messages, "f0"), std::nullopt);
    EXPECT_EQ(ChatAnswers::retryDraft(messages, "gone"), std::nullopt);
}

TEST(ChatAnswerView, actionRowFollowsTheStatus) {
    struct Case { const char* status; bool actions, mark, retry, stepsOpen; };
    const Case cases[] = {
        {"running", false, false, false, true},
        {"complete", true, false, false, false},
        {"failed", true, false, true, false},
        {"cancelled", true, true, false, false},
        {"interrupted", true, true, false, false},
    };
    for (const auto& c : cases) {
        ChatScreenState screen;
        ChatAnswerView view(screen, ChatAnswerTextFactory::plain());
        auto answer = message("a", "assistant", "답", c.status);
        answer.steps = {"기록 검색"};
        answer.sources = {source("s1", "회의록")};
        view.apply(answer, {});
        view.resize(600, 400);
        view.show();
        SCOPED_TRACE(c.status);
        EXPECT_EQ(view.actionRow()->isVisible(), c.actions);
        EXPECT_EQ(view.copyButton()->isVisible(), c.actions);
        EXPECT_EQ(view.sourcesToggle()->isVisible(), c.actions);
        EXPECT_EQ(view.interruptedMark()->isVisible(), c.mark);
        EXPECT_EQ(view.retryButton()->isVisible(), c.retry);
        EXPECT_EQ(view.stepsList()->isVisible(), c.stepsOpen);
        EXPECT_EQ(view.failureCard()->isVisible(), std::string(c.status) == "failed");
    }
}

TEST(ChatAnswerView, stepsClosedWhileRunningStayClosedAfterwards) {
    ChatScreenState screen;
    ChatAnswerView view(screen, ChatAnswerTextFactory::plain());
    auto answer = message("a", "assistant", "", "running");
    answer.steps = {"기록 검색"};
    view.apply(answer, {});
    view.show();
    ASSERT_TRUE(view.stepsList()->isVisible());
    view.stepsToggle()->click();
    EXPECT_FALSE(view.stepsList()->isVisible());
    answer.status = "complete";
    answer.text = "끝";
    view.apply(answer, {});
    EXPECT_FALSE(view.stepsList()->isVisible());
    view.stepsToggle()->click();
    EXPECT_TRUE(view.stepsList()->isVisible());
}

TEST(ChatAnswerView, sourcesArtifactsAndProposalOpenTheirSheets) {
    ChatScreenState screen;
    ChatAnswerView view(screen, ChatAnswerTextFactory::plain());
    auto answer = message("a", "assistant", "본문 [1]", "running");
    // A window seen twice, its title spelling out the file's folders.
    const ChatSource window{"observation:3", "Mousepad · /home/u/Documents/회의록.txt - Mousepad",
                            "/home/u/Documents/회의록.txt", "발췌"};
    ChatSource again = window;
    again.id = "observation:4";
    again.title = "Mousepad · *" + window.title.substr(std::string("Mousepad · ").size());
    answer.sources = {source("s1", "회의록"), source("s2", "주간 보고"), window, again};
    answer.artifacts = {ChatArtifact("요약", "markdown", "# 요약")};
    answer.automation = ChatAutomationProposal{"매일 요약", "어제 한 일을 요약해 줘", 24};
    view.apply(answer, {QStringLiteral("글쓰기")});
    view.resize(600, 600);
    view.show();
    EXPECT_FALSE(view.proposalButton()->isEnabled()) << "not while the answer runs";

    answer.status = "complete";
    view.apply(answer, {QStringLiteral("글쓰기")});
    EXPECT_TRUE(view.proposalButton()->isEnabled());
    EXPECT_EQ(view.sourcesToggle()->accessibleName(), QStringLiteral("출처 3개"));
    EXPECT_TRUE(view.sourceRows().isEmpty());
    view.sourcesToggle()->click();
    const auto rows = view.sourceRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1]->toolTip(), QStringLiteral("주간 보고"));
    EXPECT_EQ(rows[2]->accessibleName(), QStringLiteral("Mousepad · 회의록.txt"));
    rows[1]->click();
    ASSERT_TRUE(screen.source());
    EXPECT_EQ(screen.source()->id, "s2");

    ASSERT_EQ(view.artifactRows().size(), 1);
    view.artifactRows()[0]->click();
    ASSERT_TRUE(screen.artifact());
    EXPECT_EQ(screen.artifact()->title, "요약");

    view.proposalButton()->click();
    ASSERT_TRUE(screen.pendingAutomation());
    EXPECT_EQ(screen.pendingAutomation()->id, "a");
    answer.approvedAutomationID = "auto-1";
    view.apply(answer, {QStringLiteral("글쓰기")});
    EXPECT_EQ(view.proposalButton()->text(), QStringLiteral("등록됨"));
    EXPECT_FALSE(view.proposalButton()->isEnabled());

    QApplication::clipboard()->setText(QStringLiteral("이전"));
    view.copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("본문 [1]"));
    tessaloom::testing::keep(tessaloom::testing::render(view, {600, view.sizeHint().height()}),
                             QStringLiteral("chat-answer"));
}

TEST(ChatTranscript, streamingUpdatesTheRunningRowInPlace) {
    ChatScreenState screen;
    ChatTranscript transcript(screen, ChatAnswerTextFactory::plain());
    transcript.resize(800, 600);
    transcript.show();
    std::vector<ConversationMessage> messages = {message("q1", "user", "어제 뭐 했지?"),
                                                 message("a1", "assistant", "", "running")};
    transcript.apply("c1", messages, {}, true);
    QWidget* question = transcript.row("q1");
    QWidget* answer = transcript.row("a1");
    ASSERT_TRUE(question && answer);
    EXPECT_TRUE(transcript.jumpButton()->isVisible());
    EXPECT_FALSE(transcript.rail()->isVisible());

    messages[1].text = "어제는 ";
    transcript.apply("c1", messages, {}, true);
    messages[1].text = "어제는 보고서를 썼어요.";
    messages[1].status = "complete";
    transcript.apply("c1", messages, {}, false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !transcript.jumpButton()->isVisible(); }, 30000));
    EXPECT_EQ(transcript.row("q1"), question);
    EXPECT_EQ(transcript.row("a1"), answer);
    auto* view = static_cast<ChatAnswerView*>(answer);
    EXPECT_EQ(ChatText::plain(static_cast<QLabel*>(view->textView())), QStringLiteral("어제는 보고서를 썼어요."));
    EXPECT_TRUE(view->actionRow()->isVisible());
    EXPECT_FALSE(transcript.jumpButton()->isVisible());

    // A second question brings the rail with one bar per question.
    messages.push_back(message("q2", "user", "오늘은?"));
    messages.push_back(message("a2", "assistant", "", "running"));
    transcript.apply("c1", messages, {}, true);
    EXPECT_EQ(transcript.row("a1"), answer);
    ASSERT_TRUE(transcript.rail()->isVisible());
    const auto bars = transcript.rail()->bars();
    ASSERT_EQ(bars.size(), 2);
    EXPECT_EQ(bars[1]->accessibleName(), QStringLiteral("질문 2: 오늘은?"));
    bars[0]->click();
    EXPECT_EQ(screen.selectedQuestionID(), "q1");
}

TEST(ChatTranscript, aLongConversationBuildsFromTheEndAsTheReaderScrollsUp) {
    ChatScreenState screen;
    ChatTranscript transcript(screen, ChatAnswerTextFactory::plain());
    transcript.resize(800, 600);
    transcript.show();
    std::vector<ConversationMessage> messages;
    for (int i = 0; i < 250; ++i) {
        messages.push_back(message("q" + std::to_string(i), "user", "질문 " + std::to_string(i)));
        messages.push_back(message("a" + std::to_string(i), "assistant", "답 " + std::to_string(i)));
    }
    transcript.apply("c1", messages, {}, false);
    // At its end once laid out: before, with nothing to scroll, every place
    // would count as the end.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return transcript.row("a249") != nullptr && transcript.scrollArea()->verticalScrollBar()->maximum() > 0 &&
                   transcript.isAtBottom();
        },
        30000));
    EXPECT_LT(transcript.builtRows(), 100);
    EXPECT_TRUE(transcript.row("a249"));
    EXPECT_FALSE(transcript.row("q0"));
    EXPECT_TRUE(transcript.isAtBottom());

    const int before = transcript.builtRows();
    transcript.scrollArea()->verticalScrollBar()->setValue(0);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return transcript.builtRows() > before && transcript.scrollArea()->verticalScrollBar()->value() > 0; },
        30000));
    EXPECT_GT(transcript.builtRows(), before);
    EXPECT_GT(transcript.scrollArea()->verticalScrollBar()->value(), 0) << "the rows in view stay in view";

    // A bar of a question not yet built still scrolls to it.
    transcript.scrollToQuestion("q0");
    EXPECT_TRUE(transcript.row("q0"));

    // Another conversation clears the rail's selection and opens at its end.
    screen.setSelectedQuestionID("q3");
    transcript.apply("c2", {message("x", "user", "새 질문"), message("y", "assistant", "새 답")}, {}, false);
    EXPECT_FALSE(transcript.row("q0"));
    EXPECT_EQ(screen.selectedQuestionID(), std::nullopt);
}

TEST(ChatTranscript, aStreamedAnswerEndsAsTallAsItsWholeText) {
    // The answer's texts remember their heights between layouts: a row that
    // grew delta by delta must match one laid out from the final text at
    // once, at the width it streamed at and at the next one.
    ChatScreenState screen;
    ChatTranscript streamed(screen, ChatAnswerTextFactory::rendered());
    streamed.resize(800, 600);
    streamed.show();
    std::vector<ConversationMessage> messages = {message("q1", "user", "이번 주를 정리해 줘"),
                                                 message("a1", "assistant", "", "running")};
    streamed.apply("c1", messages, {}, true);
    std::string text;
    int previous = 0;
    for (int i = 0; i < 16; ++i) {
        text += i % 5 == 4 ? "일정을 맞춥니다.\n\n" : "보고서 표를 정리하고 다음 주 일정을 맞춥니다. ";
        messages[1].text = text;
        streamed.apply("c1", messages, {}, true);
        QApplication::processEvents();
        const int height = streamed.row("a1")->height();
        EXPECT_GE(height, previous) << "after delta " << i;
        previous = height;
    }
    // A growing answer is shown at most every so often; the last deltas show
    // once that is due.
    auto* shown = qobject_cast<AnswerView*>(static_cast<ChatAnswerView*>(streamed.row("a1"))->textView());
    ASSERT_TRUE(shown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->shownText() == shown->text(); }, 30000));

    ChatScreenState otherScreen;
    ChatTranscript whole(otherScreen, ChatAnswerTextFactory::rendered());
    whole.resize(800, 600);
    whole.show();
    whole.apply("c1", messages, {}, true);
    for (const int width : {800, 420}) {
        streamed.resize(width, 600);
        whole.resize(width, 600);
        QApplication::processEvents();
        auto* streamedText = static_cast<ChatAnswerView*>(streamed.row("a1"))->textView();
        auto* wholeText = static_cast<ChatAnswerView*>(whole.row("a1"))->textView();
        EXPECT_EQ(streamedText->width(), wholeText->width()) << width;
        EXPECT_EQ(streamedText->height(), wholeText->height()) << width;
        EXPECT_EQ(streamedText->height(), streamedText->heightForWidth(streamedText->width())) << width;
        EXPECT_EQ(streamed.row("a1")->height(), whole.row("a1")->height()) << width;
    }
}
