// A long chat answer: 20,000 characters with 20 code blocks, 5 tables and
// 30 formulas, laid out at the transcript's width. First layout builds every
// piece (formulas come from the cache); a streamed delta rebuilds the last.
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/AnswerView.hpp"
#include "TessaloomApp/Views/Chat/MathText.hpp"
#include "TessaloomApp/Views/Chat/MathTypesetter.hpp"

#include <QApplication>
#include <QLayout>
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
