// A long chat answer: 20,000 characters with 20 code blocks, 5 tables and
// 30 formulas, laid out at the transcript's width. First layout builds every
// piece (formulas come from the cache); a streamed delta rebuilds the last.
// Then answers written against the view: 64 KB of one shape each, and the
// inline marks of one paragraph at growing lengths.
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/AnswerMarkdown.hpp"
#include "TessaloomApp/Views/Chat/AnswerView.hpp"
#include "TessaloomApp/Views/Chat/MathText.hpp"
#include "TessaloomApp/Views/Chat/MathTypesetter.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include "FrameWatch.hpp"

#include <benchmark/benchmark.h>

using namespace tessaloom;

namespace {

QString longAnswer() {
    QString text;
    int formulas = 0;
    for (int section = 0; text.size() < 19000; ++section) {
        text += QStringLiteral("## 단계 %1\n\n").arg(section + 1);
        text += QStringLiteral("이번 단계에서는 **로그 수집**과 `grep` 결과를 비교하고, 변화량 $\\Delta_{%1} = x_{%1} - x_{%2}$ 를 구합니다. "
                               "측정값은 대체로 안정적이었고 [node:%1] 기록과 일치합니다.\n\n")
                    .arg(section + 1)
                    .arg(section);
        ++formulas;
        if (section % 4 == 0 && formulas < 30) {
            text += QStringLiteral("$$\\sum_{k=1}^{%1} k^2 = \\frac{%1(%1+1)(2 \\cdot %1+1)}{6}$$\n\n").arg(section + 2);
            ++formulas;
        }
        if (section < 20)
            text += QStringLiteral("```python\nfor i in range(%1):\n    print(i, i * i)  # 단계 %1\nresult = sum(range(%1))\n```\n\n").arg(section + 3);
        if (section % 4 == 1 && section < 20)
            text += QStringLiteral("| 항목 | 값 | 비고 |\n|---|---|---|\n| 시간 | %1분 | 측정 |\n| 횟수 | %2 | 추정 |\n| 비율 | 0.%1 | ~~초안~~ |\n\n")
                        .arg(section * 3)
                        .arg(section * 7);
        text += QStringLiteral("- 첫째 항목은 정리가 끝났어요\n- 둘째 항목은 *검토* 중이에요\n  - 세부 항목 %1\n1. 남은 일\n\n> 참고: 이 인용은 회색으로 보입니다.\n\n").arg(section);
    }
    return text;
}

void typesetAll(const QString& text) {
    for (const auto& s : ChatMath::segments(text)) {
        if (s.kind == ChatMath::Segment::Kind::inlineFormula) ChatMath::render(s.value, false, 14.5, Brand::tabText);
        if (s.kind == ChatMath::Segment::Kind::block) ChatMath::render(s.value, true, 17, Brand::tabText);
    }
}

void layOut(AnswerView& view, int width) {
    const int height = view.heightForWidth(width);
    view.resize(width, height);
    view.layout()->activate();
}

const std::vector<ChatSource> kSources = {{"node:1", "첫 기록", "", "발췌"}, {"node:2", "둘째 기록", "", "발췌"}};

}  // namespace

static void BM_AnswerFirstLayout(benchmark::State& state) {
    const QString text = longAnswer();
    typesetAll(text);
    state.counters["chars"] = static_cast<double>(text.size());
    for (auto _ : state) {
        auto view = std::make_unique<AnswerView>();
        view->apply(text, kSources);
        layOut(*view, 720);
        benchmark::DoNotOptimize(view->height());
        // Dropping a thousand widgets and their posted events is not part
        // of laying one out.
        state.PauseTiming();
        view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AnswerFirstLayout)->Unit(benchmark::kMillisecond);

// One delta of a few words arrives at the end of the answer.
static void BM_AnswerStreamedDelta(benchmark::State& state) {
    const QString text = longAnswer() + QStringLiteral("마지막 문단은 지금 자라는 중이에요");
    typesetAll(text);
    AnswerView view;
    QString shown = text;
    view.apply(shown, kSources);
    layOut(view, 720);
    int deltas = 0;
    for (auto _ : state) {
        if (++deltas % 200 == 0) {
            state.PauseTiming();
            shown = text;
            view.apply(shown, kSources);
            layOut(view, 720);
            state.ResumeTiming();
        }
        shown += QStringLiteral(" 그리고 조금 더");
        view.apply(shown, kSources);
        layOut(view, 720);
        state.PauseTiming();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        benchmark::DoNotOptimize(view.height());
    }
}
BENCHMARK(BM_AnswerStreamedDelta)->Unit(benchmark::kMillisecond);

// Four seconds of an answer streaming into a shown view, a delta a frame
// through the event loop, inside a scrolled area held at the answer's end as
// the transcript holds it: the longest frame the program's frame monitor saw.
static void BM_AnswerStreamingPresentedFrames(benchmark::State& state) {
    const QString text = longAnswer() + QStringLiteral("마지막 문단은 지금 자라는 중이에요");
    typesetAll(text);
    QScrollArea area;
    auto* view = new AnswerView;
    view->apply(text, kSources);
    layOut(*view, 720);
    area.setWidget(view);
    area.resize(740, 800);
    area.show();
    QCoreApplication::processEvents();
    double longest = 0;
    for (auto _ : state) {
        QString shown = text;
        const double ms = bench_frames::longestFrameWhile(area, 240, [&](int) {
            shown += QStringLiteral(" 그리고 조금 더");
            view->apply(shown, kSources);
            layOut(*view, 720);
            area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
        });
        longest = std::max(longest, ms);
        state.SetIterationTime(ms / 1e3);
    }
    state.counters["longest_presented_frame_ms"] = longest;
}
BENCHMARK(BM_AnswerStreamingPresentedFrames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

static void BM_AnswerApplyOnly(benchmark::State& state) {
    const QString text = longAnswer();
    typesetAll(text);
    for (auto _ : state) {
        auto view = std::make_unique<AnswerView>();
        view->apply(text, kSources);
        benchmark::DoNotOptimize(view->pieceCount());
        state.PauseTiming();
        view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AnswerApplyOnly)->Unit(benchmark::kMillisecond);

namespace {

QString repeated(const QString& piece, qsizetype characters) {
    QString out;
    while (out.size() < characters) out += piece;
    return out;
}

// Paragraphs of `piece`, each as long as a paragraph may be and still get
// its marks, making up `characters`.
QString markedParagraphs(const QString& piece, qsizetype characters) {
    const QString paragraph = repeated(piece, AnswerMarkdown::kMaxMarkedLength - piece.size()).left(
        AnswerMarkdown::kMaxMarkedLength - 2);
    return repeated(paragraph + QStringLiteral("\n\n"), characters);
}

}  // namespace

// 64 KB of fences, headings, display formulas, small tables, a quote of one
// line per formula, and paragraphs of emphasis or code spans each just
// under the marks' cap, each the whole answer.
static void BM_AnswerHostileFirstLayout(benchmark::State& state) {
    static const QString shapes[] = {repeated(QStringLiteral("```"), 65536), repeated(QStringLiteral("# a\n"), 65536),
                                     repeated(QStringLiteral("$$x$$\n"), 65536),
                                     repeated(QStringLiteral("| a | b |\n|---|---|\n| 1 | 2 |\n\n"), 65536),
                                     repeated(QStringLiteral("> $$y$$\n"), 65536),
                                     markedParagraphs(QStringLiteral("*a* "), 65536),
                                     markedParagraphs(QStringLiteral("`a` "), 65536)};
    const QString& text = shapes[state.range(0)];
    for (auto _ : state) {
        auto view = std::make_unique<AnswerView>();
        view->apply(text, {});
        layOut(*view, 720);
        benchmark::DoNotOptimize(view->height());
        state.PauseTiming();
        state.counters["widgets"] = static_cast<double>(view->findChildren<QWidget*>().size());
        view.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AnswerHostileFirstLayout)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// One paragraph of code spans, emphasis, links or escapes at a given length,
// up to the longest that still gets its marks.
static void BM_AnswerInlineMarks(benchmark::State& state) {
    static const QString pieces[] = {QStringLiteral("`a` "), QStringLiteral("*a* "), QStringLiteral("[a](https://a.kr) "),
                                     QStringLiteral("\\* ")};
    const QString text = repeated(pieces[state.range(0)], state.range(1)).left(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(AnswerMarkdown::runs(text));
    state.SetComplexityN(state.range(1));
}
BENCHMARK(BM_AnswerInlineMarks)
    ->ArgsProduct({{0, 1, 2, 3}, {250, 500, 1000, AnswerMarkdown::kMaxMarkedLength}})
    ->Unit(benchmark::kMillisecond);

// An answer of headings streams in, 64 characters every 16 ms for 16 KB:
// the processor time of the whole stream. The view shows the growing text
// at most every AnswerView::kGrowthInterval, so most frames cost nothing.
static void BM_AnswerStreamedHeadings(benchmark::State& state) {
    const QString text = repeated(QStringLiteral("# 제목\n"), 16384);
    int showings = 0;
    for (auto _ : state) {
        AnswerView view;
        QString last;
        for (qsizetype shown = 64; shown <= text.size(); shown += 64) {
            view.apply(text.left(shown), {});
            if (view.shownText() != last) ++showings;
            last = view.shownText();
            QEventLoop frame;
            QTimer::singleShot(16, &frame, &QEventLoop::quit);
            frame.exec();
        }
        benchmark::DoNotOptimize(view.pieceCount());
    }
    state.counters["showings"] = benchmark::Counter(showings, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AnswerStreamedHeadings)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(2);
