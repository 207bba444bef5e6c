// The composer's attachment row with 40 chips of files and folders: one
// size pass and one placement pass, as a resize of the card asks for them.
#include "TessaloomApp/Views/Chat/ChipFlow.hpp"
#include "TessaloomApp/Views/Chat/ComposerKit.hpp"

#include <QWidget>
#include <benchmark/benchmark.h>

using namespace tessaloom;

static void BM_ChipFlowLayout40(benchmark::State& state) {
    QWidget host;
    auto* flow = new ChatChipFlow(6, &host);
    for (int i = 0; i < 40; ++i) {
        const QString name = QStringLiteral("보고서_%1_%2.md").arg(i).arg(QString(i % 7, u'가'));
        flow->addWidget(new ComposerChip(ComposerChip::Style::attachment, QStringLiteral("doc"), name, name, [] {}, &host));
    }
    std::vector<QLayout*> chips;
    for (auto* chip : host.findChildren<ComposerChip*>()) chips.push_back(chip->layout());
    int width = 574;
    for (auto _ : state) {
        // Every chip measures itself afresh, as after a change of its text.
        for (QLayout* chip : chips) chip->invalidate();
        flow->invalidate();
        // Alternate widths so that no pass can reuse an earlier answer.
        width = width == 574 ? 573 : 574;
        const int height = flow->heightForWidth(width);
        flow->setGeometry(QRect(0, 0, width, height));
        benchmark::DoNotOptimize(height);
    }
}
BENCHMARK(BM_ChipFlowLayout40)->Unit(benchmark::kMicrosecond);
