#include "TessaloomApp/Views/Chat/AnswerTextFactory.hpp"

#include "TessaloomApp/Views/Chat/AnswerView.hpp"

namespace tessaloom {

ChatAnswerTextFactory answerTextFactory() {
    ChatAnswerTextFactory f;
    f.make = [](QWidget* parent, std::function<void(const ChatSource&)> onSource) -> QWidget* {
        auto* view = new AnswerView(parent);
        if (onSource) QObject::connect(view, &AnswerView::sourceChosen, view, std::move(onSource));
        return view;
    };
    f.update = [](QWidget* view, const std::string& text, const std::vector<ChatSource>& sources) {
        static_cast<AnswerView*>(view)->apply(QString::fromStdString(text), sources);
    };
    return f;
}

}  // namespace tessaloom
