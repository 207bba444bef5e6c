#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"
#include "TessaloomApp/Views/Kit/Brand.hpp"
#include "TessaloomApp/Views/Chat/AnswerView.hpp"
#include "TessaloomApp/Views/Chat/MathText.hpp"
#include "TessaloomApp/Views/Chat/MathTypesetter.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace tessaloom::SnapshotCatalog {
namespace {

// Two matrices with Korean labels as a display formula, inline formulas in a
// Korean sentence, and a sum in "$$" on a line of its own.
QString sampleMathAnswer() {
    return QStringLiteral(
        "두 행렬을 비교하면 이렇습니다.\n"
        "\n"
        "\\[\n"
        "\\text{① }\\begin{pmatrix}1&0\\\\0&1\\end{pmatrix}\\qquad\\text{② }\\begin{pmatrix}1&1\\\\1&1\\end{pmatrix}\n"
        "\\]\n"
        "\n"
        "①은 항등행렬이라 $\\det = 1$ 이고, ②는 $\\det = 1\\cdot1 - 1\\cdot1 = 0$ 이라 역행렬이 없어요. "
        "넓이는 \\(\\text{넓이} = \\frac{1}{2}ab\\) 로 구해요.\n"
        "\n"
        "$$\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}$$");
}

// The snapshot is one picture: its formulas are typeset before the view is
// made, so that it shows them rather than their source.
void typesetFormulas(const QString& text) {
    for (const auto& segment : ChatMath::segments(text)) {
        if (segment.kind == ChatMath::Segment::Kind::inlineFormula)
            ChatMath::render(segment.value, false, 14.5, Brand::tabText);
        else if (segment.kind == ChatMath::Segment::Kind::block)
            ChatMath::render(segment.value, true, 17, Brand::tabText);
    }
}

Snapshot mathAnswer() {
    return entry("CH-math", QSize(688, 420), [](AppState&) {}, [](AppState&) -> QWidget* {
        const QString text = sampleMathAnswer();
        typesetFormulas(text);
        auto* page = new QWidget;
        page->setAutoFillBackground(true);
        QPalette p = page->palette();
        p.setColor(QPalette::Window, Qt::white);
        page->setPalette(p);
        auto* outer = new QVBoxLayout(page);
        outer->setContentsMargins(24, 24, 24, 24);
        auto* row = new QHBoxLayout;
        auto* answer = new AnswerView;
        answer->apply(text, {});
        answer->setFixedWidth(640);
        row->addStretch();
        row->addWidget(answer, 0, Qt::AlignTop);
        row->addStretch();
        outer->addLayout(row);
        outer->addStretch();
        return page;
    });
}

}  // namespace

std::vector<Snapshot> math() { return {mathAnswer()}; }

}  // namespace tessaloom::SnapshotCatalog
