#pragma once
#include <QWidget>

namespace tessaloom {

// The still backdrop of a conversation without messages: a pale vertical
// gradient with five faint coloured glows at the edges, all in proportion
// to the widget's size.
class ChatStartBackground : public QWidget {
    Q_OBJECT
public:
    explicit ChatStartBackground(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tessaloom
