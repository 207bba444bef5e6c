#pragma once
#include "TessaloomCore/Models/ChatRecords.hpp"

#include <QDialog>
#include <QUrl>

class QAbstractButton;
class QLabel;

namespace tessaloom {

class ChatDialogFrame;

// The sheet of one cited source: its title, where it lies and the passage,
// with a way to open it: a web address in the browser, an absolute path in
// the file manager. It opens nothing itself; it asks through its signals.
class ChatSourceSheet : public QDialog {
    Q_OBJECT
public:
    explicit ChatSourceSheet(const ChatSource& source, QWidget* parent = nullptr);

    const ChatSource& source() const { return source_; }
    ChatDialogFrame* frame() const { return frame_; }
    QLabel* locationLabel() const { return location_; }
    QLabel* excerptLabel() const { return excerpt_; }
    // "원문 열기" or "파일 관리자에서 보기"; null when the location is neither.
    QAbstractButton* openButton() const { return open_; }
    QAbstractButton* closeButton() const { return close_; }

signals:
    void openURLRequested(const QUrl& url);
    void revealRequested(const QString& path);

private:
    ChatSource source_;
    ChatDialogFrame* frame_;
    QLabel* location_ = nullptr;
    QLabel* excerpt_;
    QAbstractButton* open_ = nullptr;
    QAbstractButton* close_;
};

}  // namespace tessaloom
