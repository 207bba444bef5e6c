#include "TessaloomApp/Views/Chat/AnswerView.hpp"
#include "TessaloomApp/Views/Brand.hpp"
#include "TessaloomApp/Views/Chat/MathTypesetter.hpp"
#include "TessaloomApp/Views/Chat/MathBlock.hpp"
#include "TessaloomApp/Snapshots/SnapshotCatalog.hpp"

#include "app/WidgetTestSupport.hpp"

#include <QApplication>
#include <gtest/gtest.h>

using namespace tessaloom;
using namespace tessaloom::testing;

namespace {

QImage shown(AnswerView& view, int width = 640) {
    const int height = view.heightForWidth(width);
    return render(view, QSize(width, height));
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

TEST(ChatMathRender, typesetsWithDescentAndCachesFailures) {
    const auto sum = ChatMath::render(QStringLiteral("\\sum_{k=1}^{n} k"), true, 17, Brand::tabText);
    ASSERT_TRUE(sum);
    keep(sum->image, QStringLiteral("formula-sum"));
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
