#include "TessaloomApp/Views/Chat/AnswerView.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/MathTypesetter.hpp"
#include "TessaloomApp/Views/Chat/MathBlock.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"

#include "TessaloomApp/Views/Chat/AnswerBlocks.hpp"
#include "TessaloomApp/Views/Chat/AnswerText.hpp"
#include "TessaloomApp/Views/Chat/AnswerTextFactory.hpp"
#include "TessaloomApp/Views/Chat/ChatMessageViews.hpp"
#include "TessaloomApp/Views/Chat/ChatScreenState.hpp"
#include "TessaloomApp/Views/Chat/CitationChip.hpp"
#include "TessaloomApp/Views/Kit/ThinScrollLight.hpp"
#include "TessaloomCore/Platform/Paths.hpp"
#include "app/AppStateTestSupport.hpp"
#include "app/WidgetTestSupport.hpp"
#include "support/FrameCounts.hpp"

#include <QAbstractButton>
#include <QDateTime>
#include <QTextDocument>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <QApplication>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

QImage shown(AnswerView& view, int width = 640) {
    const int height = view.heightForWidth(width);
    return render(view, QSize(width, height));
}

// How many formulas the engine has set once it has set every formula queued
// so far: views of earlier tests may have left hundreds in its queue, and
// the engine sets them in turn before any asked for after them.
int typesetSoFar() {
    static int asked = 0;
    EXPECT_TRUE(ChatMath::render(QStringLiteral("\\mathrm{queued}_{%1}").arg(++asked), false, 14.5, Brand::tabText));
    return ChatMath::typesetCount();
}

}  // namespace

TEST(AnswerView, drawsEveryKindOfBlock) {
    AnswerView view;
    view.apply(QString::fromUtf8("## 정리\n\n오늘 한 일은 **세 가지**입니다. `make` 로 빌드하고 ~~지운~~ 것도 있어요. 10~20분.\n\n"
                                 "- 첫째\n  - 둘째\n1. 셋째\n\n> 인용문은 회색입니다.\n\n---\n\n"
                                 "| 이름 | 값 |\n|---|---|\n| a | 1 |\n| b | 2 |\n\n"
                                 "```cpp\nint main() { return 0; }\n```\n\n끝."),
               {});
    const QImage image = shown(view);
    keep(image, QStringLiteral("answer-blocks"));
    EXPECT_GT(view.pieceCount(), 5);
}

// A table wider than the answer's column scrolls sideways under the
// program's thin line laid over its bottom edge: no bar of the platform's
// style takes room under it or covers its last row, a sideways wheel (or
// the wheel with Shift) moves it, and the plain wheel is left to the
// conversation. A table that fits stands whole, with no line.
TEST(AnswerView, aTableWiderThanTheColumnScrollsSidewaysUnderTheThinLine) {
    AnswerView view;
    view.apply(QString::fromUtf8("| 항목 | 상태 | 담당 |\n|---|---|---|\n| 보고서 | 완료 | 나 |\n\n"
                                 "| 이름 | 값 |\n|---|---|\n| a | 1 |\n"),
               {});
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.resize(600, view.heightForWidth(600));
    view.show();
    std::vector<QScrollArea*> tables;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        tables.clear();
        for (auto* area : view.findChildren<QScrollArea*>())
            if (area->widget() && area->isVisible() && area->viewport()->width() > 0) tables.push_back(area);
        return tables.size() == 2;
    }, 30000));
    std::ranges::sort(tables, [](QScrollArea* a, QScrollArea* b) { return a->widget()->width() > b->widget()->width(); });
    QScrollArea* wide = tables[0];
    QScrollArea* narrow = tables[1];
    keep(view.grab().toImage(), QStringLiteral("answer-wide-table"));

    ASSERT_GT(wide->widget()->width(), wide->viewport()->width()) << "three columns are wider than the column";
    EXPECT_FALSE(wide->horizontalScrollBar()->isVisible()) << "no bar of the platform's style";
    EXPECT_EQ(wide->height(), wide->widget()->height()) << "no room is kept under the table for a bar";
    EXPECT_EQ(wide->viewport()->height(), wide->widget()->height()) << "the last row is not covered";
    auto* light = wide->findChild<ThinScrollLight*>();
    ASSERT_TRUE(light) << "the thin line shows where the table stands sideways";
    EXPECT_EQ(light->orientation(), Qt::Horizontal);
    EXPECT_EQ(light->geometry().bottom(), wide->height() - 1 - 3) << "3 points inside the bottom edge";

    const auto wheel = [](QWidget* on, QPoint angle, Qt::KeyboardModifiers modifiers) {
        const QPointF at(10, 10);
        QWheelEvent event(at, on->mapToGlobal(at), QPoint(), angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(on, &event);
        return event.isAccepted();
    };
    EXPECT_FALSE(wheel(wide->viewport(), {0, -120}, Qt::NoModifier)) << "the plain wheel goes on to the conversation";
    EXPECT_EQ(wide->horizontalScrollBar()->value(), 0);
    EXPECT_TRUE(wheel(wide->viewport(), {-120, 0}, Qt::NoModifier));
    const int sideways = wide->horizontalScrollBar()->value();
    EXPECT_GT(sideways, 0) << "a sideways wheel scrolls the table";
    EXPECT_TRUE(wheel(wide->viewport(), {0, -120}, Qt::ShiftModifier));
    EXPECT_GT(wide->horizontalScrollBar()->value(), sideways) << "the wheel with Shift scrolls it sideways too";
    EXPECT_TRUE(light->isLineVisible());
    const QRectF line = light->lineRect();
    EXPECT_GT(line.left(), 0);
    EXPECT_NEAR(line.width(), light->width() * double(wide->viewport()->width()) / wide->widget()->width(), 1);

    EXPECT_LE(narrow->widget()->width(), narrow->viewport()->width()) << "a table that fits shows whole";
    EXPECT_EQ(narrow->height(), narrow->widget()->height());
    EXPECT_FALSE(narrow->horizontalScrollBar()->isVisible());
    ASSERT_TRUE(narrow->findChild<ThinScrollLight*>());
    EXPECT_TRUE(narrow->findChild<ThinScrollLight*>()->lineRect().isEmpty()) << "nothing to scroll, no line";
}

TEST(ChatMathRender, typesetsWithDescentAndCachesFailures) {
    const auto sum = ChatMath::render(QStringLiteral("\\sum_{k=1}^{n} k"), true, 17, Brand::tabText);
    ASSERT_TRUE(sum);
    keep(sum->image, QStringLiteral("formula-sum"));
    // The sum's lower limit hangs well below the baseline; x^2 hardly.
    EXPECT_GT(sum->descent, 8);
    EXPECT_LT(sum->descent, sum->image.deviceIndependentSize().height() / 2);
    const auto square = ChatMath::render(QStringLiteral("x^2"), false, 14.5, Brand::tabText);
    ASSERT_TRUE(square);
    EXPECT_LT(square->descent, 2);
    EXPECT_TRUE(contains(square->image.scaled(square->image.size()), Brand::tabText, {}, 40));

    // What does not parse, asks to load code, or is too long fails, and a
    // failure is remembered: asking again typesets nothing. The formulas are
    // this run's own: the cache is the process's, and other answers (or
    // this test, repeated) may have asked for a broken fraction before.
    static int runs = 0;
    const QString run = QString::number(++runs);
    const QString fraction = QStringLiteral("\\frac{") + run;
    const int before = typesetSoFar();
    for (const QString& bad : {fraction, QStringLiteral("\\require{nosuchthing%1}x").arg(run)}) {
        EXPECT_FALSE(ChatMath::render(bad, false, 14.5, Brand::tabText)) << bad.toStdString();
        EXPECT_FALSE(ChatMath::render(bad, false, 14.5, Brand::tabText)) << bad.toStdString();
    }
    EXPECT_EQ(ChatMath::typesetCount(), before + 2);
    EXPECT_FALSE(ChatMath::render(QString(ChatMath::kMaxSourceLength + 1, u'x'), false, 14.5, Brand::tabText));
    EXPECT_EQ(ChatMath::typesetCount(), before + 2);
    EXPECT_EQ(ChatMath::lookup(fraction, false, 14.5, Brand::tabText).state, ChatMath::State::failed);
    EXPECT_EQ(ChatMath::cacheKey(QStringLiteral("x"), true, 17), QStringLiteral("true|17.0|x"));
    EXPECT_EQ(ChatMath::cacheKey(QStringLiteral("x"), false, 14.5), QStringLiteral("false|14.5|x"));
}

TEST(ChatMathRender, aFormulaThatRunsTooLongShowsItsSource) {
    // A one-row matrix of 1,900 cells keeps MathJax busy for seconds of
    // processor time, far past the limit, however busy the machine is.
    // Its last cell and the formulas after it are this run's own: a
    // failure is remembered for the process, and a repeated run would find
    // the matrix in the cache and never start the engine.
    static int runs = 0;
    const QString run = QString::number(++runs);
    QString deep = QStringLiteral("\\begin{matrix}");
    for (int i = 0; i < 1900; ++i) deep += QStringLiteral("x&");
    deep += QStringLiteral("x_{%1}\\end{matrix}").arg(run);
    ASSERT_LE(deep.size(), ChatMath::kMaxSourceLength);
    const int before = typesetSoFar();
    EXPECT_FALSE(ChatMath::render(deep, false, 14.5, Brand::tabText));
    EXPECT_EQ(ChatMath::typesetCount(), before + 1) << "the engine started on it";
    for (const QString& next : {QStringLiteral("y_{%1}").arg(run), QStringLiteral("\\frac{a}{b_{%1}}").arg(run)})
        EXPECT_TRUE(ChatMath::render(next, false, 14.5, Brand::tabText)) << "the engine works after an interruption";
}

// Formulas that would run past the time limit or make an image past the
// pixel budget show their source, as formulas that do not parse do; the
// engine goes on to set the formulas after them.
TEST(AnswerView, formulasPastTheirLimitsShowTheirSource) {
    const QString tag = QString::number(QDateTime::currentMSecsSinceEpoch());
    QString deep = QStringLiteral("\\begin{matrix}");
    for (int i = 0; i < 1900; ++i) deep += QStringLiteral("x&");
    deep += QStringLiteral("x\\end{matrix}");
    const QString wide = QStringLiteral("\\hspace{1000000em}x");
    const QString tall = QStringLiteral("\\left(\\rule{0em}{100000em}\\right)");
    const QString fine = QStringLiteral("z^{%1}").arg(tag);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long peakBefore = usage.ru_maxrss;

    AnswerView view;
    view.apply(QStringLiteral("넓은 식 $%1$ 뒤에 $y_{%2}$\n\n$$%3$$\n\n$$%4$$\n\n$$%5$$").arg(wide, tag, deep, tall, fine), {});
    const auto blockOf = [&](const QString& latex) -> MathBlock* {
        for (auto* block : view.findChildren<MathBlock*>())
            if (block->latex() == latex) return block;
        return nullptr;
    };
    const auto inlineText = [&] {
        for (auto* text : view.findChildren<AnswerText*>())
            if (text->plainText().contains(QStringLiteral("넓은 식"))) return text->document().toPlainText();
        return QString();
    };
    ASSERT_TRUE(tessaloom::testing::settle(
        [&] {
            for (const QString& latex : {deep, tall, fine})
                if (!blockOf(latex) || blockOf(latex)->isPending()) return false;
            return inlineText().contains(QChar::ObjectReplacementCharacter);
        },
        120000));
    EXPECT_FALSE(blockOf(deep)->isTypeset());
    EXPECT_FALSE(blockOf(tall)->isTypeset());
    EXPECT_TRUE(blockOf(fine)->isTypeset());
    EXPECT_TRUE(inlineText().contains(QStringLiteral("$") + wide + QStringLiteral("$"))) << inlineText().toStdString();
    EXPECT_EQ(inlineText().count(QChar::ObjectReplacementCharacter), 1) << "y is typeset";
    keep(shown(view), QStringLiteral("answer-formulas-past-limits"));
    getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss - peakBefore, 400L * 1024) << "kilobytes more at the peak";
}

// Shown with its formulas set, one that cannot be set among them, an
// answer rests: nothing more is typeset or painted while it stays as it is.
TEST(AnswerView, anAnswerWithFormulasRestsOnceTheyAreSet) {
    const QString tag = QString::number(QDateTime::currentMSecsSinceEpoch());
    const QString block = QStringLiteral("b_{%1}").arg(tag);
    AnswerView view;
    view.resize(640, 400);
    view.apply(QStringLiteral("식 $a_{%1}$ 과 깨진 식 $\\frac{$\n\n$$%2$$").arg(tag, block), {});
    view.show();
    const auto inlineText = [&] {
        for (auto* text : view.findChildren<AnswerText*>())
            if (text->plainText().contains(QStringLiteral("깨진 식"))) return text->document().toPlainText();
        return QString();
    };
    ASSERT_TRUE(tessaloom::testing::settle(
        [&] {
            for (auto* b : view.findChildren<MathBlock*>())
                if (b->latex() == block && b->isTypeset()) return inlineText().contains(QChar::ObjectReplacementCharacter);
            return false;
        },
        120000));
    PaintCount paints(&view, true);
    EXPECT_TRUE(comesToRest([&] { return std::pair(paints.count(), ChatMath::typesetCount()); }))
        << paints.count() << " paints, " << ChatMath::typesetCount() << " formulas typeset";
}

TEST(AnswerView, citationChipOpensItsSourcesAndHandsOneOn) {
    AnswerView view;
    const std::vector<ChatSource> sources = {{"node:1", "첫 기록", "업무 · 10:00", "발췌 한 줄"},
                                             {"node:2", "둘째 기록", "", "발췌"},
                                             {"node:3", "셋째 기록", "", "발췌"}};
    view.apply(QStringLiteral("근거가 있어요 [node:1][node:2][node:3].\n\n없는 근거 [node:9]"), sources);
    const QImage image = shown(view);
    keep(image, QStringLiteral("answer-citations"));
    auto chips = view.findChildren<CitationChip*>();
    ASSERT_EQ(chips.size(), 1);
    CitationChip* chip = chips.front();
    EXPECT_EQ(chip->countText(), QStringLiteral("+2"));
    bool noteShown = false;
    for (auto* w : view.findChildren<QWidget*>()) noteShown |= w->accessibleName() == QStringLiteral("확인되지 않은 근거");
    EXPECT_TRUE(noteShown);

    std::optional<std::string> picked;
    bool popoverGoneFirst = false;
    QObject::connect(&view, &AnswerView::sourceChosen, [&](const ChatSource& s) {
        picked = s.id;
        popoverGoneFirst = !chip->isShowingSources();
    });
    chip->click();
    ASSERT_TRUE(chip->isShowingSources());
    keep(render(*chip->popover()), QStringLiteral("answer-citation-popover"));
    auto rows = chip->popover()->findChildren<QAbstractButton*>();
    ASSERT_EQ(rows.size(), 3);
    rows[1]->click();
    EXPECT_EQ(picked, "node:2");
    EXPECT_TRUE(popoverGoneFirst);
}

// An answer that cites one record several times (one file by its window
// and as a resource, two pages of one conversation) counts it once: the
// paragraph's chip names as many sources as the list under the answer.
TEST(AnswerView, theCitationChipCountsTheSourcesTheListShows) {
    ChatScreenState screen;
    ChatAnswerView view(screen, answerTextFactory());
    const std::string invite = (Paths::home() / "Documents/회의초대.txt").string();
    ConversationMessage answer("c", "assistant",
                               "회의 준비를 마쳤어요 [observation:1][node:2][message:m1:0][message:m1:400][node:3].",
                               "complete");
    answer.sources = {
        {"observation:1", "Mousepad · 회의초대.txt", invite, "초대 메일"},
        {"node:2", "자료 · 회의초대.txt", "file:~/Documents/회의초대.txt", "초대 메일"},
        {"message:m1:0", "대화 · 회의 준비", "", "앞부분"},
        {"message:m1:400", "대화 · 회의 준비", "", "뒷부분"},
        {"node:3", "업무 · 주간 보고", "", "보고서"},
    };
    view.apply(answer, {});
    view.resize(640, view.sizeHint().height());
    screen.toggleSources(answer.id);
    view.apply(answer, {});
    const auto chips = view.findChildren<CitationChip*>();
    ASSERT_EQ(chips.size(), 1);
    CitationChip* chip = chips.front();
    EXPECT_EQ(view.sourcesToggle()->accessibleName(), QStringLiteral("출처 3개"));
    ASSERT_EQ(view.sourceRows().size(), 3);
    EXPECT_EQ(chip->countText(), QStringLiteral("+2"));
    EXPECT_EQ(chip->accessibleName(), QStringLiteral("출처: 자료 · 회의초대.txt +2"));
    chip->click();
    ASSERT_TRUE(chip->isShowingSources());
    const auto rows = chip->popover()->findChildren<QAbstractButton*>();
    ASSERT_EQ(rows.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(rows[i]->accessibleName(), view.sourceRows()[i]->accessibleName()) << i;
    keep(render(view, {640, view.sizeHint().height()}), QStringLiteral("answer-repeated-citations"));
}

// Shows what the view was last given once a waiting showing is due.
void caughtUp(AnswerView& view) {
    ASSERT_TRUE(tessaloom::testing::settle([&] { return view.shownText() == view.text(); }));
}

TEST(AnswerView, aStreamedDeltaRebuildsOnlyTheLastPiece) {
    AnswerView view;
    QString text = QStringLiteral("첫 문단\n\n```sql\nselect 1\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n마지막");
    view.apply(text, {});
    const int pieces = view.pieceCount();
    view.apply(text + QStringLiteral(" 문단이 자라요"), {});
    caughtUp(view);
    EXPECT_EQ(view.rebuiltPieces(), 1);
    EXPECT_EQ(view.pieceCount(), pieces);
    // An unclosed fence leaves the rest in a code box; closing it turns it back.
    view.apply(text + QStringLiteral(" 문단이 자라요\n\n```py\nprint(1)"), {});
    caughtUp(view);
    EXPECT_EQ(view.pieceCount(), pieces + 1);
    EXPECT_EQ(view.rebuiltPieces(), 2);
}

// While an answer streams, deltas that arrive before the next showing is
// due wait for it, and it shows the latest text in one rebuild. A text that
// is not the shown one grown shows at once.
TEST(AnswerView, aGrowingAnswerIsShownAtMostEveryInterval) {
    AnswerView view;
    QString text = QStringLiteral("# 제목\n\n첫 문단");
    view.apply(text, {});
    EXPECT_EQ(view.shownText(), text);
    for (int i = 0; i < 40; ++i) {
        text += QStringLiteral("\n# 제목 %1").arg(i);
        view.apply(text, {});
        EXPECT_EQ(view.rebuiltPieces(), 0);
    }
    EXPECT_EQ(view.shownText(), QStringLiteral("# 제목\n\n첫 문단"));
    caughtUp(view);
    EXPECT_EQ(view.rebuiltPieces(), 1);
    EXPECT_TRUE(view.findChildren<AnswerText*>().back()->plainText().contains(QStringLiteral("제목 39")));

    view.apply(QStringLiteral("다른 답변"), {});
    EXPECT_EQ(view.shownText(), QStringLiteral("다른 답변"));
    const std::vector<ChatSource> sources = {{"node:1", "기록", "", ""}};
    view.apply(QStringLiteral("다른 답변 [node:1]"), sources);
    EXPECT_EQ(view.shownText(), QStringLiteral("다른 답변 [node:1]")) << "new sources show at once";
    EXPECT_EQ(view.findChildren<CitationChip*>().size(), 1);
}

TEST(AnswerView, mathSnapshotTypesetsItsFormulas) {
    const auto all = SnapshotCatalog::all();
    const auto shot = std::find_if(all.begin(), all.end(), [](const Snapshot& s) { return s.name == "CH-math"; });
    ASSERT_NE(shot, all.end());
    const auto view = shot->view();
    const QImage image = render(*view, *shot->size);
    keep(image, QStringLiteral("CH-math"));
    const auto answers = view->findChildren<AnswerView*>();
    ASSERT_EQ(answers.size(), 1);
    const auto blocks = view->findChildren<MathBlock*>();
    ASSERT_EQ(blocks.size(), 2);
    for (auto* block : blocks) EXPECT_TRUE(block->isTypeset()) << block->latex().toStdString();
}

TEST(AnswerView, aFormulaTypesetMeanwhileReplacesItsSource) {
    AnswerView view;
    const QString tex = QStringLiteral("\\\\int_0^{%1} t\\\\,dt").arg(QDateTime::currentMSecsSinceEpoch());
    view.apply(QStringLiteral("적분은 $") + tex + QStringLiteral("$ 입니다."), {});
    auto texts = view.findChildren<AnswerText*>();
    ASSERT_EQ(texts.size(), 1);
    EXPECT_TRUE(texts.front()->plainText().contains(tex));
    EXPECT_FALSE(texts.front()->document().toPlainText().contains(QChar::ObjectReplacementCharacter));
    ASSERT_TRUE(tessaloom::testing::settle(
        [&] {
            const auto now = view.findChildren<AnswerText*>();
            return now.size() == 1 && now.front()->document().toPlainText().contains(QChar::ObjectReplacementCharacter);
        },
        60000));
}

TEST(AnswerView, hostileAnswersRenderWithinTheirCaps) {
    struct Case {
        const char* name;
        QString text;
    };
    QString table = QStringLiteral("|"), rule = QStringLiteral("|"), row = QStringLiteral("|");
    for (int i = 0; i < 10000; ++i) {
        table += QStringLiteral("h|");
        rule += QStringLiteral("---|");
        row += QStringLiteral("c|");
    }
    QString nested, formulas, dollars(200000, u'$'), backslashes;
    for (int i = 0; i < 10000; ++i) nested += QString(i % 40, u' ') + QStringLiteral("- 항목\n");
    for (int i = 0; i < 5000; ++i) formulas += QStringLiteral("$y_{%1}$ ").arg(i);
    for (int i = 0; i < 100000; ++i) backslashes += QStringLiteral("\\\\");
    const Case cases[] = {
        {"unclosed fence", QStringLiteral("앞\n\n```py\n") + QString(300000, u'x')},
        {"nested list", nested},
        {"wide table", table + u'\n' + rule + u'\n' + row},
        {"one long line", QString(1000000, u'가')},
        {"formulas", formulas},
        {"dollar storm", dollars},
        {"backslash flood", backslashes},
    };
    for (const auto& c : cases) {
        AnswerView view;
        view.apply(c.text, {});
        const QImage image = render(view, QSize(640, 400));
        EXPECT_FALSE(image.isNull()) << c.name;
        // The cap bounds what is laid out, where a set formula is one
        // character; its source, as copied, may run longer.
        for (auto* text : view.findChildren<AnswerText*>())
            EXPECT_LE(text->document().toPlainText().size(), AnswerText::kMaxCharacters + 1) << c.name;
        // No table of thousands of cells: it shows as text.
        EXPECT_LE(view.findChildren<AnswerText*>().size(), 10) << c.name;
    }
    // The formulas these answers queued are set before the test ends: the
    // tests after it find the engine as free as a new one.
    typesetSoFar();
}

// 64 KB of one shape: pieces, blocks and display formulas stop at the
// answer's bounds, and what is past them shows as text.
TEST(AnswerView, floodsOfPiecesBlocksAndFormulasStopAtTheirBounds) {
    const auto repeated = [](const QString& piece) {
        QString out;
        while (out.size() < 65536) out += piece;
        return out;
    };
    struct Case {
        const char* name;
        QString text;
        QString restStartsWith;  // how the text past the bounds begins
    };
    const Case cases[] = {
        {"fences", repeated(QStringLiteral("```")), QStringLiteral("```")},
        {"paragraphs", repeated(QStringLiteral("문단\n\n")), QStringLiteral("문단\n\n문단")},
        {"headings", repeated(QStringLiteral("# 제목\n")), QStringLiteral("# 제목\n# 제목")},
        {"display formulas", repeated(QStringLiteral("$$x$$\n")), QStringLiteral("$$x$$")},
        {"small tables", repeated(QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n")), QStringLiteral("| a | b |")},
        {"quoted formulas", repeated(QStringLiteral("> $$y$$\n")), QStringLiteral("$$y$$")},
    };
    for (const auto& c : cases) {
        AnswerView view;
        view.apply(c.text, {});
        const QImage image = render(view, QSize(640, 400));
        EXPECT_FALSE(image.isNull()) << c.name;
        EXPECT_LE(view.pieceCount(), AnswerView::kMaxPieces) << c.name;
        EXPECT_LE(view.findChildren<MathBlock*>().size(), AnswerBlocks::kMaxDisplayFormulas) << c.name;
        const auto texts = view.findChildren<AnswerText*>();
        EXPECT_LE(texts.size(), AnswerBlocks::kMaxBlocks + AnswerView::kMaxPieces) << c.name;
        const bool restShown = std::any_of(texts.begin(), texts.end(), [&](AnswerText* t) {
            return t->plainText().startsWith(c.restStartsWith) && t->plainText().size() > 1000;
        });
        EXPECT_TRUE(restShown) << c.name;
    }
    typesetSoFar();  // what the formulas queued, as above
}

TEST(AnswerView, servesAsTheTranscriptsAnswerText) {
    const auto factory = answerTextFactory();
    std::vector<std::string> picked;
    QWidget* view = factory.make(nullptr, [&](const ChatSource& s) { picked.push_back(s.id); });
    std::unique_ptr<QWidget> owner(view);
    const std::vector<ChatSource> sources = {{"node:1", "첫 기록", "", ""}};
    factory.update(view, "첫 줄 [node:1]", sources);
    factory.update(view, "첫 줄 [node:1]\n\n둘째 문단", sources);
    auto* answer = qobject_cast<AnswerView*>(view);
    ASSERT_TRUE(answer);
    caughtUp(*answer);
    EXPECT_EQ(answer->rebuiltPieces(), 1);
    auto chips = answer->findChildren<CitationChip*>();
    ASSERT_EQ(chips.size(), 1);
    chips.front()->click();
    chips.front()->popover()->findChildren<QAbstractButton*>().front()->click();
    EXPECT_EQ(picked, std::vector<std::string>{"node:1"});
}

TEST(AnswerText, heightFollowsTextAddedAfterItWasMeasured) {
    const QFont font = answerFace("SUIT-Regular", 13);
    const QString first = QStringLiteral("보고서 표를 정리하고 다음 주 일정을 맞춥니다. ").repeated(4);
    const QString more = QStringLiteral("다음 문장을 이어서 씁니다. ").repeated(12);
    AnswerText grown(font, Brand::text, 9);
    grown.appendPlain(first);
    for (const int width : {600, 320}) grown.heightForWidth(width);
    grown.appendPlain(more);
    AnswerText whole(font, Brand::text, 9);
    whole.appendPlain(first + more);
    for (const int width : {600, 320, 600}) {
        EXPECT_EQ(grown.heightForWidth(width), whole.heightForWidth(width)) << width;
        EXPECT_EQ(grown.sizeHint(), whole.sizeHint()) << width;
    }
}

// Marks written against the reader: escaped backticks before and inside
// runs of backticks, a picture's words, and a fence after a bare CR. Each
// paragraph shows its words; none hangs or reads out of bounds.
TEST(AnswerView, markdownWrittenAgainstTheReaderKeepsItsWords) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"a\\``", "a``"},
        {"a\\``b``", "a``b``"},
        {"\\``x`", "`x"},
        {"`a\\`` b", "`a`` b"},
        {"C:\\``Program Files``\\``x``", "C:``Program Files\\x``"},
        {"\\`\\`\\``", "````"},
        {"사진 ![대체 글](https://example.com/a.png) 끝", "사진 대체 글 끝"},
        {"앞 줄\r~~~ 정보 낱말\r뒤", "앞 줄\n~~~ 정보 낱말\n뒤"},
        {"앞 줄\r\n~~~ 정보\r\n뒤", "앞 줄\n~~~ 정보\n뒤"},
    };
    for (const auto& c : cases) {
        AnswerView view;
        view.apply(QString::fromUtf8(c.text), {});
        const auto texts = view.findChildren<AnswerText*>();
        ASSERT_EQ(texts.size(), 1) << c.text;
        EXPECT_EQ(texts.front()->plainText(), QString::fromUtf8(c.shown)) << c.text;
    }
}

// Marks are read for so many characters per answer: an answer of many
// marked paragraphs (or list items), each under the per-text cap, shows its
// first marks read and its tail as written, and no word is lost either way.
TEST(AnswerView, marksPastTheAnswersBudgetShowAsWrittenWithEveryWord) {
    struct Case {
        const char* name;
        QString before, after;  // around each word
        QString between;        // between groups of words
    };
    const auto word = [](int i) { return QStringLiteral("낱말%1").arg(i, 5, 10, QChar(u'0')); };
    const Case cases[] = {
        {"paragraphs", QStringLiteral("*"), QStringLiteral("* "), QStringLiteral("\n\n")},
        {"list items", QStringLiteral("- `"), QStringLiteral("` 항목\n"), QStringLiteral("\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString text;
        int words = 0;
        while (text.size() < AnswerBlocks::kMaxMarkedCharacters * 2) {
            for (int i = 0; i < 100; ++i) text += c.before + word(words++) + c.after;
            text += c.between;
        }
        AnswerView view;
        view.apply(text, {});
        EXPECT_FALSE(render(view, QSize(640, 400)).isNull());
        QString shownText;
        for (auto* t : view.findChildren<AnswerText*>()) shownText += t->plainText() + u'\n';
        for (int i = 0; i < words; ++i)
            ASSERT_TRUE(shownText.contains(word(i))) << i;
        const auto asWritten = [&](int i) { return shownText.contains(c.before.right(1) + word(i)); };
        EXPECT_FALSE(asWritten(0)) << "the first marks are read";
        EXPECT_TRUE(asWritten(words - 1)) << "the tail shows its marks as written";
    }
}
