#pragma once
#include "TessaloomCore/Chat/LibraryStore.hpp"

#include <QAbstractButton>
#include <QString>

namespace tessaloom {

class LibraryState;

// "오늘", "어제", "그저께", or the month and day ("3월 5일") of `time`, counted
// in calendar days of the user's time zone from `now` (both seconds since
// 1970). A time after today is never "오늘": it gets its month and day.
namespace ChatDateText {
QString relative(double time, double now);
}

// One library item as a small card: a miniature page with the item's title
// and the first line of its text, and under it the title again with a
// relative date. Clicking anywhere on it opens the item.
class ChatResultCard : public QAbstractButton {
    Q_OBJECT
public:
    ChatResultCard(const LibraryState& library, ChatLibraryItem item, QWidget* parent = nullptr);

    const ChatLibraryItem& item() const { return item_; }
    // The first line of the item's text; empty until the card is shown and
    // when the file cannot be read.
    const QString& first() const { return first_; }
    void setItem(ChatLibraryItem item);

    QSize sizeHint() const override { return {192, 156}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void opened(const tessaloom::ChatLibraryItem& item);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void loadFirst();

    const LibraryState& library_;
    ChatLibraryItem item_;
    QString first_;
    QString loadedFor_;
};

}  // namespace tessaloom
