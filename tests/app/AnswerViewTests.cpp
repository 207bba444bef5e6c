#include "TessaloomApp/Views/Chat/AnswerView.hpp"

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
